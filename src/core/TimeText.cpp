#include "TimeText.h"

#include "TextRules.h"

#include <array>
#include <cstdint>

namespace core {

namespace {

void AppendTwoDigits(QString& out, std::int64_t field) {
    out.append(QChar(u'0' + static_cast<char16_t>(field / 10)));
    out.append(QChar(u'0' + static_cast<char16_t>(field % 10)));
}

} // namespace

QString FormatElapsed(std::int32_t value, int accuracy) {
    // Widen first: the absolute value of INT32_MIN does not fit into 32 bits.
    std::int64_t v = value;
    const bool negative = v < 0;
    if (negative) {
        v = -v;
    }
    const std::int64_t hh = (v / 10) % 100;
    const std::int64_t t = (v / 100) % 10;
    const std::int64_t ss = (v / 1000) % 60;
    const std::int64_t mm = (v / 60000) % 60;
    const std::int64_t hours = (v / 3600000) % 100;

    QString full;
    full.reserve(11);
    AppendTwoDigits(full, hours);
    full.append(u':');
    AppendTwoDigits(full, mm);
    full.append(u'.');
    AppendTwoDigits(full, ss);
    if (accuracy == 2) {
        full.append(u',');
        AppendTwoDigits(full, hh);
    } else if (accuracy == 1) {
        full.append(u',');
        full.append(QChar(u'0' + static_cast<char16_t>(t)));
    } else if (accuracy != 0) {
        // A stored accuracy outside 0..2 can only come from an edited settings file;
        // it is shown like the default.
        full.append(u',');
        AppendTwoDigits(full, hh);
    }

    // Drop leading zeros and separators up to the first significant digit, but never
    // more than "HH:MM.S": the units of the seconds always remain.
    qsizetype cut = 0;
    while (cut < 7) {
        const QChar c = full.at(cut);
        if (c >= u'1' && c <= u'9') {
            break;
        }
        ++cut;
    }
    QString text = full.mid(cut);
    if (negative) {
        text.prepend(u'-');
    }
    return text;
}

qsizetype TimeTextRank(const QString& s) {
    if (IsBlank(s)) {
        return 20;
    }
    if (s == u"-") {
        return 19;
    }
    return s.size();
}

int CompareTimeTexts(const QString& a, const QString& b) {
    const qsizetype ka = TimeTextRank(a);
    const qsizetype kb = TimeTextRank(b);
    if (ka != kb) {
        return ka < kb ? -1 : 1;
    }
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a.at(i).unicode();
        const char16_t cb = b.at(i).unicode();
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace core
