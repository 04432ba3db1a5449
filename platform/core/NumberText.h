#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Converts a whole text to an integer the way the operator's entries are read everywhere:
// optional leading blanks, an optional sign, then decimal digits, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X". Nothing may follow. Out of range means no value.
std::optional<int32_t> ParseInt32(const QString &text);
std::optional<int64_t> ParseInt64(const QString &text);

// The lenient form used by the operator checks: anything that does not convert counts as 0.
int32_t StrToIntDef0(const QString &text);
