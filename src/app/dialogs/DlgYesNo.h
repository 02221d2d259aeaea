#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace app {

// The one yes/no window that resetting, clearing and closing share. Whatever a caller
// changes (captions, focused button) stays until somebody changes it again.
class DlgYesNo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kYes = 6;
    static constexpr int kNo = 2;

    DlgYesNo(const QString& title, QWidget* parent);

    void SetQuestion(const QString& text);
    QString Question() const;
    void SetButtonCaptions(const QString& yes, const QString& no);

    QLabel* Label1;
    QLabel* Icon;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

public slots:
    void reject() override;
};

} // namespace app
