/*
 * Edits the station settings: the role, the event and station names, the broker's address, port
 * and CA file, the user, the password and the allowed clock offset. SetValues loads every field
 * except the password and then runs RoleChanged. RoleChanged enables the connection fields only
 * for roles other than Zentrale and then calls Check. Check shows the first problem in red and
 * disables OK until it is gone. Values reads the fields back trimmed, while Password returns the
 * typed text separately and untrimmed.
 */
#include "StationDialog.h"

#include "station/Impulse.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using station::StationRole;

namespace app {

StationDialog::StationDialog(const QString& keyringReason, QWidget* parent) : QDialog(parent) {
    setObjectName(u"StationDialog"_s);
    setWindowTitle(u"Stationen"_s);

    role = new QComboBox(this);
    role->setObjectName(u"role"_s);
    // Item data is the StationRole as int; SetValues finds the item by it and Values casts it
    // back.
    for (const StationRole r : {StationRole::Zentrale, StationRole::Start, StationRole::Ziel}) {
        role->addItem(station::RoleName(r), static_cast<int>(r));
    }
    eventId = new QLineEdit(this);
    eventId->setObjectName(u"eventId"_s);
    stationId = new QLineEdit(this);
    stationId->setObjectName(u"stationId"_s);
    host = new QLineEdit(this);
    host->setObjectName(u"host"_s);
    host->setPlaceholderText(u"Adresse des Ziel-PCs"_s);
    port = new QSpinBox(this);
    port->setObjectName(u"port"_s);
    port->setRange(1, 65535);
    caFile = new QLineEdit(this);
    caFile->setObjectName(u"caFile"_s);
    // An empty field is returned as an empty caFile; the placeholder tells the operator that this
    // means an unencrypted connection.
    caFile->setPlaceholderText(u"ohne: unverschlüsselt"_s);
    caBrowse = new QPushButton(u"…"_s, this);
    caBrowse->setObjectName(u"caBrowse"_s);
    user = new QLineEdit(this);
    user->setObjectName(u"user"_s);
    password = new QLineEdit(this);
    password->setObjectName(u"password"_s);
    password->setEchoMode(QLineEdit::Password);
    passwordNote = new QLabel(this);
    passwordNote->setObjectName(u"passwordNote"_s);
    passwordNote->setWordWrap(true);
    // An empty reason means a keyring is at hand: the field stays editable, and its placeholder
    // tells the operator that leaving it empty keeps the password unchanged.
    if (keyringReason.isEmpty()) {
        password->setPlaceholderText(u"unverändert"_s);
        passwordNote->setText(u"Das Passwort wird im Schlüsselbund gespeichert."_s);
    } else {
        // Without a keyring nothing can keep it: the program asks at each start.
        password->setEnabled(false);
        passwordNote->setText(u"Kein Schlüsselbund (%1): das Programm fragt das Passwort "
                              "bei jedem Start einmal ab."_s.arg(keyringReason));
    }
    tolerance = new QDoubleSpinBox(this);
    tolerance->setObjectName(u"tolerance"_s);
    // The tolerance is in milliseconds with one decimal place, from 0.1 to 1000; the spin box
    // clamps values outside that range.
    tolerance->setRange(0.1, 1000);
    tolerance->setDecimals(1);
    tolerance->setSuffix(u" ms"_s);
    problem = new QLabel(this);
    problem->setObjectName(u"problem"_s);
    problem->setStyleSheet(u"QLabel { color: red; }"_s);
    problem->setWordWrap(true);

    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFile);
    caRow->addWidget(caBrowse);
    auto* form = new QFormLayout;
    form->addRow(u"Rolle"_s, role);
    form->addRow(u"Veranstaltung"_s, eventId);
    form->addRow(u"Station"_s, stationId);
    form->addRow(u"Broker"_s, host);
    form->addRow(u"Port"_s, port);
    form->addRow(u"CA-Datei (TLS)"_s, caRow);
    form->addRow(u"Benutzer"_s, user);
    form->addRow(u"Passwort"_s, password);
    form->addRow(QString(), passwordNote);
    form->addRow(u"Toleranz Uhrenabstand"_s, tolerance);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(role, &QComboBox::currentIndexChanged, this, &StationDialog::RoleChanged);
    // Edits to the ids and the host are what Check looks at, so they run it again.
    for (QLineEdit* edit : {eventId, stationId, host}) {
        connect(edit, &QLineEdit::textChanged, this, &StationDialog::Check);
    }
    connect(caBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, u"CA-Datei"_s, caFile->text(),
                                                          u"Zertifikate (*.crt *.pem);;Alle (*)"_s);
        // A cancelled file dialog returns an empty name, which leaves the current path in place.
        if (!file.isEmpty()) {
            caFile->setText(file);
        }
    });
    // Loads default settings so the role, the enabled fields and the OK state are set up before
    // the caller's values arrive.
    SetValues({});
}

void StationDialog::SetValues(const station::StationSettings& values) {
    role->setCurrentIndex(role->findData(static_cast<int>(values.role)));
    eventId->setText(values.eventId);
    stationId->setText(values.stationId);
    host->setText(values.brokerHost);
    port->setValue(values.brokerPort);
    caFile->setText(values.caFile);
    user->setText(values.user);
    tolerance->setValue(values.offsetToleranceMs);
    // Called directly because currentIndexChanged does not fire when the loaded role equals the
    // current one.
    RoleChanged();
}

station::StationSettings StationDialog::Values() const {
    station::StationSettings values;
    values.role = static_cast<StationRole>(role->currentData().toInt());
    values.eventId = eventId->text().trimmed();
    values.stationId = stationId->text().trimmed();
    values.brokerHost = host->text().trimmed();
    values.brokerPort = port->value();
    values.caFile = caFile->text().trimmed();
    values.user = user->text().trimmed();
    values.offsetToleranceMs = tolerance->value();
    return values;
}

QString StationDialog::Password() const {
    return password->text();
}

void StationDialog::RoleChanged() {
    // Zentrale works without the connection fields; every other role needs them.
    const bool linked = role->currentData().toInt() != static_cast<int>(StationRole::Zentrale);
    for (QWidget* w : std::initializer_list<QWidget*>{eventId, stationId, host, port, caFile,
                                                      caBrowse, user, tolerance}) {
        w->setEnabled(linked);
    }
    // A station with no name of its own goes by its role.
    if (linked && stationId->text().trimmed().isEmpty()) {
        // For example, Start with an empty station field gets "start"; a name already typed is
        // kept.
        stationId->setText(role->currentText().toLower());
    }
    Check();
}

void StationDialog::Check() {
    QString text;
    // For Zentrale no field is checked and text stays empty, so OK is always enabled.
    if (role->currentData().toInt() != static_cast<int>(StationRole::Zentrale)) {
        // The ids are checked before the host, so only the first problem found is shown.
        if (!station::IsValidId(eventId->text().trimmed()) ||
            !station::IsValidId(stationId->text().trimmed())) {
            text = u"Veranstaltung und Station: nur Buchstaben, Ziffern, '-' und '_'."_s;
        } else if (host->text().trimmed().isEmpty()) {
            text = u"Die Adresse des Brokers fehlt."_s;
        }
    }
    problem->setText(text);
    problem->setVisible(!text.isEmpty());
    buttons->button(QDialogButtonBox::Ok)->setEnabled(text.isEmpty());
}

} // namespace app
