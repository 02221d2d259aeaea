#include "SpinFloatEdit.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace app {

SpinFloatEdit::SpinFloatEdit(double minimum, double maximum, double step, int decimals,
                             QWidget* parent)
    : QDoubleSpinBox(parent) {
    setDecimals(decimals);
    setRange(minimum, maximum);
    setSingleStep(step);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setGroupSeparatorShown(false);
    setKeyboardTracking(true);
    // A value typed beyond a bound becomes that bound, not the previous value.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

double SpinFloatEdit::Value() const {
    return ReadAs(lineEdit()->text());
}

void SpinFloatEdit::fixup(QString& text) const {
    text = textFromValue(ReadAs(text));
}

double SpinFloatEdit::ReadAs(const QString& typed) const {
    const QString text = typed.trimmed();
    bool ok = false;
    double v = locale().toDouble(text, &ok);
    if (!ok) {
        // The operator may type a point where the locale has a comma, or the reverse.
        v = QLocale::c().toDouble(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    }
    if (!ok || !std::isfinite(v)) {
        return minimum();
    }
    return std::clamp(v, minimum(), maximum());
}

QString SpinFloatEdit::Text() const {
    return lineEdit()->text();
}

void SpinFloatEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

} // namespace app
