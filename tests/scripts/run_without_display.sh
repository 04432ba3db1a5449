#!/usr/bin/env bash
# scripts/run without a display stops at once and says how to see the program, instead of
# starting it where nobody can see it.
set -uo pipefail
root="$1"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$root/scripts/run" 2>&1)
status=$?
if [ "$status" -ne 2 ]; then
  echo "expected exit status 2, got $status; output:"; echo "$out"; exit 1
fi
for words in "no display" "ssh -X" "scripts/build tarvok"; do
  if ! grep -qF "$words" <<<"$out"; then
    echo "the message does not say \"$words\":"; echo "$out"; exit 1
  fi
done
echo "ok"
