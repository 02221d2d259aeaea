#pragma once

#include <QSpinBox>

namespace app {

// A spin field for a whole number with a fixed range: a value it is given and a value
// typed (once the field loses the focus) are clamped to the range, and text that is
// not a number reads as the minimum.
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    SpinEdit(int minimum, int maximum, QWidget* parent = nullptr);

    // The value as the field's text stands now, clamped to the range.
    int Value() const;
    void SetValue(int value) { setValue(value); }
    QString Text() const;
    void SetText(const QString& text);

protected:
    // What the operator typed becomes the value it reads as, when the field is left.
    void fixup(QString& text) const override;

private:
    int ReadAs(const QString& text) const;
};

} // namespace app
