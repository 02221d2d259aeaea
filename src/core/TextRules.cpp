/*
 * Trims and tests cell text by code unit, treating everything up to U+0020 as blank, and parses
 * strict decimal 32-bit integers.
 */
#include "TextRules.h"

#include <limits>

namespace core {

QString TrimCell(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20) {
        ++begin;
    }
    while (end > begin && s.at(end - 1).unicode() <= 0x20) {
        --end;
    }
    return s.mid(begin, end - begin);
}

// True for an empty string too.
bool IsBlank(const QString& s) {
    for (const QChar c : s) {
        if (c.unicode() > 0x20) {
            return false;
        }
    }
    return true;
}

std::optional<std::int32_t> ParseInt32(const QString& s) {
    const QString t = TrimCell(s);
    if (t.isEmpty()) {
        return std::nullopt;
    }
    qsizetype i = 0;
    bool negative = false;
    if (t.at(0) == u'+' || t.at(0) == u'-') {
        negative = t.at(0) == u'-';
        i = 1;
    }
    // A sign alone, e.g. "-", gives no number.
    if (i == t.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        // Only ASCII digits count; "1 2" or "1.0" give no number.
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        // Stopping at 2^31 keeps the 64-bit sum from overflowing on long inputs while still
        // letting "-2147483648" through.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Here "+2147483648" fails, as its value exceeds the maximum.
    if (value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace core
