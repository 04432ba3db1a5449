/*
 * Parses integer text without throwing: optional leading spaces, one sign, then decimal digits, or
 * hexadecimal ones after '$', 'x' or '0x'. Both public parsers share one routine that is given the
 * type's largest value; trailing text, a missing number or a value out of range gives no result,
 * which StrToIntDef0 turns into 0.
 */
#include "NumberText.h"

#include <limits>

namespace {

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The magnitude is checked against the type's range as it grows, so no text can overflow.
std::optional<int64_t> parse(const QString &text, int64_t maxPositive)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", is refused.
    if (i >= n)
        return std::nullopt;

    // The magnitude may reach maxPositive + 1 for a negative value.
    const uint64_t limit = static_cast<uint64_t>(maxPositive) + (negative ? 1u : 0u);
    uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = base == 16 ? hexDigit(text[i]) : (text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0' : -1);
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        // For int32, "-2147483648" reaches limit 2147483648 and passes, while "2147483648" exceeds
        // limit 2147483647 and fails.
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        return -static_cast<int64_t>(value - 1) - 1; // value - 1 always fits, also for the lowest value
    return static_cast<int64_t>(value);
}

} // namespace

std::optional<int32_t> ParseInt32(const QString &text)
{
    auto v = parse(text, std::numeric_limits<int32_t>::max());
    if (!v)
        return std::nullopt;
    // The range check in parse makes this narrowing exact.
    return static_cast<int32_t>(*v);
}

std::optional<int64_t> ParseInt64(const QString &text)
{
    return parse(text, std::numeric_limits<int64_t>::max());
}

int32_t StrToIntDef0(const QString &text)
{
    return ParseInt32(text).value_or(0);
}
