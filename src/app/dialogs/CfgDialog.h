#pragma once

#include "web/QrCode.h"

#include <QDialog>
#include <QList>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace app {

class SpinEdit;
class SpinFloatEdit;

// The settings window: display accuracy, light-barrier port and logic, start lock
// time and the two auto-start times. The main window fills it before showing it and
// takes the answer; the dialog itself keeps nothing.
class CfgDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    // portMask: bit n-1 set for a present COM n, the highest number in the upper 16 bits.
    CfgDialog(std::uint32_t portMask, QWidget* parent);

    // Fills the port list: "Keine", then the ports present in the mask. Runs once when
    // the dialog is created; the list is not rebuilt while the program runs.
    void FormCreate(std::uint32_t portMask);
    // The items after "Keine" for the ports present in the mask.
    static QStringList PortItems(std::uint32_t portMask);
    // The port number an item of the port list stands for: the digits after "COM"
    // (the item may name the device after them); 0 when there are none.
    static int PortNumberOf(const QString& item);
    // The index of the item for port n, or -1.
    int IndexOfPort(int port) const;

    // The light-barrier logic in force when the dialog is shown; a negative one keeps
    // the port list disabled.
    void SetStoredAlg(std::int32_t alg) { storedAlg_ = alg; }

    QComboBox* cbDigits;
    QComboBox* cbPort;
    QComboBox* cbAlg;
    SpinFloatEdit* seWait;
    SpinEdit* seAutoStart;
    SpinFloatEdit* seFertigTime;
    // The live results on the venue's network: on or off, the port, the address the
    // page's link and QR code name.
    QCheckBox* cbWeb;
    SpinEdit* seWebPort;
    QComboBox* cbWebAddress;
    QLabel* ImageQr;
    QLabel* LabWebUrl;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The addresses offered for the page's link; the one stored is picked with
    // SelectWebAddress (the first when it is gone).
    void SetWebAddresses(const QList<web::LanAddress>& addresses);
    void SelectWebAddress(const QString& address);
    QString WebAddress() const;
    // The page's address as it stands in the dialog; empty while switched off.
    QString WebUrl() const;

signals:
    // The operator picked another accuracy: decimal places 0, 1 or 2.
    void AccuracyPicked(int accuracy);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitToFont();
    void FormShow();
    void cbDigitsChange(int index);
    void cbPortChange(int index);
    void UpdateWebLink();

    std::int32_t storedAlg_ = 0;
};

} // namespace app
