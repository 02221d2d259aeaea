// The main window's part of the start and finish stations: the "Stationen" button and
// key, the station's journal, link and bridge built from the settings, and the status
// bar's field with the link's state and the measured clock offset.

#include "FormMain.h"
#include "core/TextRules.h"
#include "dialogs/StationDialog.h"
#include "race/EventController.h"
#include "race/StationBridge.h"
#include "station/PasswordStore.h"
#include "station/StationClock.h"
#include "station/StationJournal.h"
#include "station/StationLink.h"
#include "station/StationSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

// Zero but in a test build that shifts the stations' clock.
std::int64_t& ClockShiftUs() {
    // The shift is kept in a function-local static, so SetStationClockShiftUs can set it before
    // any StationParts exists and every later StationParts builds its clock from ClockShiftUs().
    static std::int64_t shiftUs = 0;
    return shiftUs;
}

// What a linked station runs on; deleted as a whole when the settings change.
class StationParts : public QObject {
public:
    explicit StationParts(QObject* parent) : QObject(parent) {}
    // The bridge is a Qt child of these parts, so without this delete ~QObject would remove it
    // only after link and journal were already gone; the link goes before the journal because it
    // was built on it.
    ~StationParts() override {
        // The bridge first: it gives the stop back to the race.
        delete bridge;
        link.reset();
        journal.reset();
    }

    // Declared before the journal, link and bridge that are built with it, so it is destroyed
    // after all of them.
    station::SystemStationClock clock{ClockShiftUs()};
    std::unique_ptr<station::StationJournal> journal;
    std::unique_ptr<station::StationLink> link;
    race::StationBridge* bridge = nullptr;
    // A non-empty error makes UpdateStationPanel show it in red instead of the link state; it is
    // set when the journal cannot open or the link fails to start.
    QString error;
};

// The password is asked for once per start of the program where no keyring keeps it.
station::PasswordStore& Passwords() {
    // One store for the whole run, so a password obtained here survives ApplyStationSettings
    // deleting and rebuilding the station parts.
    static station::PasswordStore store;
    return store;
}

} // namespace

// Sets what ClockShiftUs returns; each StationParts constructed afterwards gives it to its clock.
void FormMain::SetStationClockShiftUs(std::int64_t shiftUs) {
    ClockShiftUs() = shiftUs;
}

// Builds the button, its menu and the status field first, because ApplyStationSettings at the end
// already uses mStationSwap, mStationGive and PanelStation.
void FormMain::BuildStations() {
    sbStation = new QToolButton(Panel1);
    sbStation->setObjectName(u"sbStation"_s);
    sbStation->setToolTip(u"Stationen: Start und Ziel an zwei Rechnern (F7)"_s);
    sbStation->setAutoRaise(true);
    sbStation->setCursor(Qt::PointingHandCursor);
    sbStation->setFixedHeight(38);
    sbStation->setText(u"Stationen"_s);
    if (auto* bar = qobject_cast<QHBoxLayout*>(Panel1->layout())) {
        // indexOf gives -1 when sbBoard is not in this layout; then, as with no board button at
        // all, the station button is appended at the end of the bar.
        const int board = sbBoard ? bar->indexOf(sbBoard) : -1;
        bar->insertWidget(board >= 0 ? board + 1 : bar->count(), sbStation);
    }
    connect(sbStation, &QToolButton::clicked, this, &FormMain::sbStationClick);
    mStation = new QAction(u"Stationen …"_s, this);
    mStation->setObjectName(u"mStation"_s);
    mStation->setShortcut(QKeySequence(Qt::Key_F7));
    connect(mStation, &QAction::triggered, this, &FormMain::sbStationClick);
    addAction(mStation);

    // Reads stationParts_ at each call instead of capturing a bridge, because ApplyStationSettings
    // deletes and rebuilds the parts; with no parts or no bridge it yields null and the actions do
    // nothing.
    const auto bridge = [this]() -> race::StationBridge* {
        auto* parts = static_cast<StationParts*>(stationParts_);
        return parts ? parts->bridge : nullptr;
    };
    mStationSwap = new QAction(u"Zieldurchfahrten zweier Nr. tauschen …"_s, this);
    mStationSwap->setObjectName(u"mStationSwap"_s);
    connect(mStationSwap, &QAction::triggered, this, [this, bridge] {
        const auto nrs = AskTwoNumbers(mStationSwap->text(), u"Die beiden Nr., z. B. „21 22“:"_s);
        // Nothing happens when the input is cancelled or malformed or there is no bridge; the
        // message appears only when SendSwap itself returns false.
        if (nrs && bridge() && !bridge()->SendSwap(nrs->first, nrs->second)) {
            StatusBar1->showMessage(u"Tausch nicht gesichert"_s, 10000);
        }
    });
    mStationGive = new QAction(u"Zieldurchfahrt einer anderen Nr. geben …"_s, this);
    mStationGive->setObjectName(u"mStationGive"_s);
    connect(mStationGive, &QAction::triggered, this, [this, bridge] {
        const auto nrs = AskTwoNumbers(
            mStationGive->text(), u"Die Zieldurchfahrt von Nr. … gehört Nr. …, z. B. „21 22“:"_s);
        if (nrs && bridge() && !bridge()->GiveFinishTo(nrs->first, nrs->second)) {
            StatusBar1->showMessage(
                u"Nr. %1 hat keine Zieldurchfahrt, die sich zuordnen lässt"_s.arg(nrs->first),
                10000);
        }
    });
    auto* menu = new QMenu(sbStation);
    menu->addAction(mStation);
    menu->addSeparator();
    menu->addAction(mStationSwap);
    menu->addAction(mStationGive);
    sbStation->setMenu(menu);
    // With MenuButtonPopup a click on the button still runs sbStationClick, while its arrow opens
    // the menu.
    sbStation->setPopupMode(QToolButton::MenuButtonPopup);

    PanelStation = new QLabel(StatusBar1);
    PanelStation->setObjectName(u"PanelStation"_s);
    PanelStation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusBar1->addPermanentWidget(PanelStation);
    PanelStation->hide();
    ApplyStationSettings();
}

bool FormMain::ApplyStationSettings() {
    // Deleting the old parts also drops their connections, including the finish role's
    // stopAlwaysOn; ApplyRunControls then recomputes the run controls, but only when a link
    // existed before.
    const bool wasLinked = stationParts_ != nullptr;
    delete stationParts_;
    stationParts_ = nullptr;
    if (wasLinked) {
        ApplyRunControls();
    }
    QSettings ini(settingsFile_, QSettings::IniFormat);
    const station::StationSettings values = station::StationSettings::Read(ini);
    // Swap and give are offered for every role but Zentrale; a Zentrale builds no parts, hides the
    // panel and counts as success.
    mStationSwap->setEnabled(values.role != station::StationRole::Zentrale);
    mStationGive->setEnabled(values.role != station::StationRole::Zentrale);
    if (values.role == station::StationRole::Zentrale) {
        PanelStation->hide();
        return true;
    }
    // The parts are stored before the journal is opened, so that on failure UpdateStationPanel
    // finds them and shows their error; such parts keep no link and no bridge.
    auto* parts = new StationParts(this);
    stationParts_ = parts;

    station::StationIdentity identity;
    identity.role = values.role;
    identity.eventId = values.eventId;
    identity.stationId = values.stationId;
    station::BrokerConfig broker;
    broker.host = values.brokerHost;
    broker.port = values.brokerPort;
    broker.caFile = values.caFile;
    broker.user = values.user;
    // A password is obtained only when a user name is set, keyed by user, host and port; a
    // cancelled prompt yields no value and the broker gets an empty password.
    if (!values.user.isEmpty()) {
        const auto password = Passwords().Obtain(
            station::PasswordStore::BrokerKey(values.user, values.brokerHost, values.brokerPort),
            [this](const QString& reason) -> std::optional<QString> {
                bool ok = false;
                const QString text = QInputDialog::getText(
                    this, u"Passwort für den Broker"_s,
                    u"%1\nDas Passwort gilt bis zum Ende des Programms."_s.arg(reason),
                    QLineEdit::Password, QString(), &ok);
                return ok ? std::optional<QString>(text) : std::nullopt;
            });
        broker.password = password.value_or(QString());
    }

    // The journal lies beside the settings file, e.g. "C:/x/race.ini" gives
    // "C:/x/race-stationen.db"; mkpath creates that folder when it is missing.
    const QFileInfo settings(settingsFile_);
    QDir().mkpath(settings.absolutePath());
    parts->journal = std::make_unique<station::StationJournal>(
        settings.absoluteDir().filePath(settings.completeBaseName() + u"-stationen.db"_s),
        identity.eventId);
    if (!parts->journal->IsOpen()) {
        parts->error = u"Stationsjournal: "_s + parts->journal->LastError();
        UpdateStationPanel();
        return false;
    }
    parts->link =
        std::make_unique<station::StationLink>(identity, *parts->journal, parts->clock, broker);
    parts->bridge = new race::StationBridge(*session_, parts->link.get(), parts->clock,
                                            values.offsetToleranceMs, parts);
    // Every state change of the bridge redraws the status field with the link state and offset.
    connect(parts->bridge, &race::StationBridge::stateChanged, this, &FormMain::UpdateStationPanel);
    connect(parts->bridge, &race::StationBridge::notice, this,
            [this](const QString& text) { StatusBar1->showMessage(text, 10000); });
    // With an event open, its journal records which station took which impulse.
    connect(parts->bridge, &race::StationBridge::impulseRecorded, event_,
            &race::EventController::JournalStationImpulse);
    if (values.role == station::StationRole::Ziel) {
        // At the finish a stop is never refused, whatever row is selected: it stops the
        // first car on course, and one whose start has not arrived yet is kept until
        // it has.
        const auto stopAlwaysOn = [this] {
            bSTOP->setEnabled(true);
            mStop->setEnabled(true);
        };
        // The connection's context is the parts, so it ends with them; it re-enables the stop each
        // time the session recomputes the run controls, and the direct call does so now.
        connect(session_, &race::RaceSession::runControlsChanged, parts, stopAlwaysOn);
        stopAlwaysOn();
    }
    // The bridge restores its state before the link starts; a failed start keeps parts and bridge,
    // shows the error in the panel and returns false.
    parts->bridge->Restore();
    QString error;
    const bool started = parts->link->Start(&error);
    if (!started) {
        parts->error = error;
        qWarning("Station: %s", qUtf8Printable(error));
    }
    UpdateStationPanel();
    return started;
}

// For a start station, makes sure a row ready to start is selected: the current one if it
// qualifies, otherwise the first such row from the top.
void FormMain::ResumeStationRace() {
    auto* parts = static_cast<StationParts*>(stationParts_);
    if (!parts || !parts->bridge) {
        return;
    }
    parts->bridge->Restore();
    if (parts->bridge->Role() != station::StationRole::Start) {
        return;
    }
    // A row qualifies from index 1 up to the model's end when it has a Nr and its Hidden cell is
    // blank; e.g. with row 2 hidden and row 3 numbered, row 3 is chosen.
    const auto waiting = [this](int row) {
        return row >= 1 && row < model_->RowCount() &&
               !core::IsBlank(model_->Cell(protocol::Nr, row)) &&
               core::IsBlank(model_->Cell(protocol::Hidden, row));
    };
    if (waiting(CurrentRow())) {
        return;
    }
    for (int row = 1; row < model_->RowCount(); ++row) {
        if (waiting(row)) {
            SelectRow(row);
            MarkWholeRow(row);
            return;
        }
    }
}

// An error takes precedence over the link text; otherwise the field shows link and offset and
// turns red while the link is not connected. It is hidden only when there are no parts.
void FormMain::UpdateStationPanel() {
    auto* parts = static_cast<StationParts*>(stationParts_);
    if (!parts) {
        PanelStation->hide();
        return;
    }
    QString text;
    bool bad = !parts->error.isEmpty();
    if (bad) {
        text = parts->error;
    } else if (parts->bridge) {
        text = parts->bridge->LinkText() + u"  ·  "_s + parts->bridge->OffsetText();
        bad = !parts->link->IsConnected();
    }
    PanelStation->setText(text);
    PanelStation->setToolTip(text);
    PanelStation->setStyleSheet(bad ? u"QLabel { background: red; color: white; padding: 0 6px; }"_s
                                    : QString());
    PanelStation->show();
}

// Splits on whitespace, commas and semicolons, so "21 22", "21,22" and "21; 22" all give (21, 22);
// cancel, one or three words, a non-number or "21 21" give no value.
std::optional<std::pair<int, int>> FormMain::AskTwoNumbers(const QString& title,
                                                           const QString& label) {
    bool ok = false;
    const QString text = QInputDialog::getText(this, title, label, QLineEdit::Normal, {}, &ok);
    const QStringList words = text.split(QRegularExpression(u"[\\s,;]+"_s), Qt::SkipEmptyParts);
    if (!ok || words.size() != 2) {
        return std::nullopt;
    }
    bool first = false;
    bool second = false;
    const int a = words[0].toInt(&first);
    const int b = words[1].toInt(&second);
    if (!first || !second || a == b) {
        return std::nullopt;
    }
    return std::make_pair(a, b);
}

// The dialog gets the keyring's failure reason only when no keyring is available; settings are
// written back only on OK, and the password goes to the keyring only when one exists, a user is
// set and a password was typed.
void FormMain::sbStationClick() {
    QString reason;
    const bool keyring = station::PasswordStore::KeyringAvailable(&reason);
    StationDialog dialog(keyring ? QString() : reason, this);
    {
        QSettings ini(settingsFile_, QSettings::IniFormat);
        dialog.SetValues(station::StationSettings::Read(ini));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const station::StationSettings values = dialog.Values();
    {
        // Ending this scope destroys the QSettings, which writes the values to the file before
        // ApplyStationSettings reads it again.
        QSettings ini(settingsFile_, QSettings::IniFormat);
        values.Write(ini);
    }
    if (keyring && !values.user.isEmpty() && !dialog.Password().isEmpty()) {
        const auto result = station::PasswordStore().Write(
            station::PasswordStore::BrokerKey(values.user, values.brokerHost, values.brokerPort),
            dialog.Password());
        if (result.status != station::PasswordStore::Status::Ok) {
            StatusBar1->showMessage(u"Passwort nicht gespeichert: "_s + result.reason, 10000);
        }
    }
    ApplyStationSettings();
}

} // namespace app
