/*
 * An integer spin box whose reported value and fixup both come from the text read as a number,
 * clamped to the range.
 */
#include "SpinEdit.h"

#include <QLineEdit>
#include <algorithm>

namespace app {

SpinEdit::SpinEdit(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int SpinEdit::Value() const {
    return ReadAs(lineEdit()->text());
}

void SpinEdit::fixup(QString& text) const {
    text = textFromValue(ReadAs(text));
}

int SpinEdit::ReadAs(const QString& text) const {
    bool ok = false;
    // Parsed at 64 bits so an overlong number clamps: in range 0..999, "99999" reads as 999 and
    // "x" as 0.
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok) {
        return minimum();
    }
    return static_cast<int>(std::clamp<qlonglong>(v, minimum(), maximum()));
}

QString SpinEdit::Text() const {
    return lineEdit()->text();
}

void SpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

} // namespace app
