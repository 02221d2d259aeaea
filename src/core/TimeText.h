#pragma once

#include <QString>
#include <cstdint>

namespace core {

// Protocol time text of a time value in ms: "S,hh" up to "HH:MM.SS,hh", with the
// fraction given by the accuracy (2 hundredths, 1 tenths, 0 none). Every field is
// truncated; hours start again at 0 after 100 h. A negative value gets a leading "-"
// before the text of its absolute value.
QString FormatElapsed(std::int32_t value, int accuracy);

// Order of two time texts: shorter texts first, then character by character; a lone
// "-" after every time and a blank cell after everything. Negative: a before b.
int CompareTimeTexts(const QString& a, const QString& b);

// The first key of that order: 20 for a blank text, 19 for "-", else the length.
qsizetype TimeTextRank(const QString& s);

} // namespace core
