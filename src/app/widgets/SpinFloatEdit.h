#pragma once

#include <QDoubleSpinBox>

namespace app {

// A spin field for a decimal value with a fixed range: every value it is given and
// every value read back lies inside the range, and text that is not a number reads as
// the minimum. Shown left-aligned in fixed notation with the locale's separator.
class SpinFloatEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    SpinFloatEdit(double minimum, double maximum, double step, int decimals,
                  QWidget* parent = nullptr);

    // The value as the field's text stands now, clamped to the range.
    double Value() const;
    void SetValue(double value) { setValue(value); }
    // The field's text as the operator sees and types it.
    QString Text() const;
    void SetText(const QString& text);

protected:
    // What the operator typed becomes the value it reads as, when the field is left.
    void fixup(QString& text) const override;

private:
    double ReadAs(const QString& text) const;
};

} // namespace app
