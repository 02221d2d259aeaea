#pragma once

#include "station/StationSettings.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace app {

// "Stationen": what this PC does in a race spread over two PCs (everything, only the
// start or only the finish) and how it reaches the broker. The password goes to the
// desktop's keyring, never into the settings file.
class StationDialog : public QDialog {
    Q_OBJECT
public:
    // `keyringReason` is empty when a keyring runs; otherwise it says why there is none.
    explicit StationDialog(const QString& keyringReason, QWidget* parent = nullptr);

    void SetValues(const station::StationSettings& values);
    station::StationSettings Values() const;
    // The password typed; empty when the operator left it alone.
    QString Password() const;

    QComboBox* role;
    QLineEdit* eventId;
    QLineEdit* stationId;
    QLineEdit* host;
    QSpinBox* port;
    QLineEdit* caFile;
    QPushButton* caBrowse;
    QLineEdit* user;
    QLineEdit* password;
    QLabel* passwordNote;
    QDoubleSpinBox* tolerance;
    QLabel* problem;
    QDialogButtonBox* buttons;

private:
    void RoleChanged();
    void Check();
};

} // namespace app
