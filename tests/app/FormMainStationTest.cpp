// The main window as a start or finish station: the "Zentrale" times as it always did;
// a finish window stops the first car on course whatever row is selected.

#include "app/FormMain.h"
#include "app/dialogs/StationDialog.h"
#include "race/StationBridge.h"
#include "station/StationSettings.h"
#include "support/AppFakes.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace protocol;

namespace {

class FormMainStation : public ::testing::Test {
protected:
    // A window whose settings file holds the given station settings.
    void Open(const station::StationSettings& values) {
        const QString file = dir.filePath(u"chronivo.ini"_s);
        {
            QSettings ini(file, QSettings::IniFormat);
            values.Write(ini);
        }
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.printers = &printers;
        services.sound = &sound;
        services.title = u"chronivo"_s;
        services.settingsFile = file;
        window = std::make_unique<app::FormMain>(services);
        window->resize(792, 700);
        window->show();
    }
    ProtocolModel& model() { return window->Protocol(); }
    int RowOf(const QString& nr) { return model().FindRow(Nr, nr); }
    void TypeCars(const QStringList& nrs) {
        model().SetRowCount(static_cast<int>(nrs.size()) + 2);
        for (int i = 0; i < nrs.size(); ++i) {
            model().SetCell(Nr, i + 1, nrs[i]);
        }
        window->SelectRow(1);
    }

    QTemporaryDir dir;
    testsupport::FakeTicks ticks{1000};
    testsupport::FakeDialogs dialogs;
    testsupport::FakePrinters printers;
    testsupport::FakeSound sound;
    app::FormMainServices services;
    std::unique_ptr<app::FormMain> window;
};

// A port nothing listens on: the link stays down, which is what a finish station cut
// off from the broker does.
int ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST_F(FormMainStation, TheCentralRoleKeepsTheStopOnTheSelectedRow) {
    Open({});
    EXPECT_EQ(window->findChild<race::StationBridge*>(), nullptr);
    EXPECT_FALSE(window->PanelStation->isVisible());
    EXPECT_TRUE(window->sbStation->isVisible());
    EXPECT_EQ(window->mStation->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_FALSE(window->mStationSwap->isEnabled());

    TypeCars({u"7"_s, u"9"_s});
    window->mStart->trigger();
    ticks.Advance(1000);
    window->mStart->trigger();
    ticks.Advance(20000);
    window->SelectRow(RowOf(u"9"_s));
    window->mStop->trigger();
    // The selected car stopped, the first one is still on course.
    EXPECT_EQ(model().Cell(Hidden, RowOf(u"9"_s)), u"19850"_s);
    EXPECT_TRUE(model().RowRunning(RowOf(u"7"_s)));
}

station::StationSettings FinishStation() {
    station::StationSettings values;
    values.role = station::StationRole::Ziel;
    values.eventId = u"bergrennen"_s;
    values.stationId = u"ziel"_s;
    values.brokerHost = u"127.0.0.1"_s;
    values.brokerPort = ClosedPort();
    return values;
}

station::Impulse StartImpulse(std::int64_t seq, int nr, qint64 wallMs) {
    station::Impulse start;
    start.eventId = u"bergrennen"_s;
    start.stationId = u"start"_s;
    start.role = station::StationRole::Start;
    start.seq = seq;
    start.kind = station::ImpulseKind::Start;
    start.tick = 5000;
    start.wallMs = wallMs;
    start.nr = nr;
    return start;
}

TEST_F(FormMainStation, AFinishWindowStopsTheFirstCarOnCourseWhateverIsSelected) {
    Open(FinishStation());
    auto* bridge = window->findChild<race::StationBridge*>();
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(window->PanelStation->isVisible());
    EXPECT_TRUE(window->PanelStation->text().startsWith(u"getrennt"_s))
        << window->PanelStation->text().toStdString();

    // Two cars started at the start station 20 s and 10 s ago.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bridge->Receive(StartImpulse(1, 7, now - 20000));
    bridge->Receive(StartImpulse(2, 9, now - 10000));
    ASSERT_GT(RowOf(u"7"_s), 0);
    ASSERT_GT(RowOf(u"9"_s), 0);
    EXPECT_TRUE(model().RowRunning(RowOf(u"7"_s)));
    EXPECT_TRUE(model().RowRunning(RowOf(u"9"_s)));

    window->SelectRow(RowOf(u"9"_s));
    ASSERT_TRUE(window->mStop->isEnabled());
    window->mStop->trigger();

    const int first = RowOf(u"7"_s);
    EXPECT_TRUE(model().RowRunning(RowOf(u"9"_s)));
    ASSERT_FALSE(model().RowRunning(first));
    const int ms = model().Cell(Hidden, first).toInt();
    EXPECT_GE(ms, 20000);
    EXPECT_LT(ms, 25000);
    // No offset measured yet: the time is marked.
    EXPECT_TRUE(race::StationBridge::Marked(model().Cell(Split, first)))
        << model().Cell(Split, first).toStdString();
    ASSERT_EQ(bridge->Pairing().Runs().size(), 2u);
    ASSERT_TRUE(bridge->Pairing().Runs()[0].finish);
    EXPECT_EQ(bridge->Pairing().Runs()[0].finish->stationId, u"ziel"_s);
    EXPECT_EQ(bridge->Pairing().Runs()[0].nr, 7);

    // The operator: that was car 9 overtaking. Car 9 gets the finish's time, car 7 is
    // on course again and no longer marked.
    ASSERT_TRUE(window->mStationGive->isEnabled());
    ASSERT_TRUE(bridge->GiveFinishTo(7, 9));
    EXPECT_TRUE(model().RowRunning(RowOf(u"7"_s)));
    EXPECT_FALSE(race::StationBridge::Marked(model().Cell(Split, RowOf(u"7"_s))));
    ASSERT_FALSE(model().RowRunning(RowOf(u"9"_s)));
    EXPECT_NEAR(model().Cell(Hidden, RowOf(u"9"_s)).toInt(), ms - 10000, 1);
    EXPECT_FALSE(bridge->GiveFinishTo(7, 9)) << "car 7 has no finish to give";
}

// The link was down: the car crosses the finish before its start has arrived. The stop
// is taken all the same and gives the car its time once the start is there.
TEST_F(FormMainStation, AFinishBeforeItsStartIsKeptUntilTheStartArrives) {
    Open(FinishStation());
    auto* bridge = window->findChild<race::StationBridge*>();
    ASSERT_NE(bridge, nullptr);
    ASSERT_FALSE(model().RowRunning(window->CurrentRow()));
    ASSERT_TRUE(window->mStop->isEnabled());
    std::vector<QString> notices;
    QObject::connect(bridge, &race::StationBridge::notice,
                     [&](const QString& text) { notices.push_back(text); });
    window->mStop->trigger();
    EXPECT_EQ(bridge->Pairing().HeldFinishes().size(), 1u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].contains(u"wartet auf den Start"_s));

    bridge->Receive(StartImpulse(1, 7, QDateTime::currentMSecsSinceEpoch() - 30000));
    EXPECT_TRUE(bridge->Pairing().HeldFinishes().empty());
    const int row = RowOf(u"7"_s);
    ASSERT_GT(row, 0);
    EXPECT_FALSE(model().RowRunning(row));
    EXPECT_NEAR(model().Cell(Hidden, row).toInt(), 30000, 1000);
}

TEST(StationDialog, ShowsAndReturnsTheSettingsAndRefusesIdsThatCannotBeTopics) {
    station::StationSettings values;
    values.role = station::StationRole::Start;
    values.eventId = u"berg-2026"_s;
    values.stationId = u"start_1"_s;
    values.brokerHost = u"localhost"_s;
    values.brokerPort = 8883;
    values.caFile = u"ca.crt"_s;
    values.user = u"start"_s;
    values.offsetToleranceMs = 2.5;
    app::StationDialog dialog(u"kein Schlüsselbund"_s);
    dialog.SetValues(values);
    const station::StationSettings back = dialog.Values();
    EXPECT_EQ(back.role, values.role);
    EXPECT_EQ(back.eventId, values.eventId);
    EXPECT_EQ(back.stationId, values.stationId);
    EXPECT_EQ(back.brokerHost, values.brokerHost);
    EXPECT_EQ(back.brokerPort, values.brokerPort);
    EXPECT_EQ(back.caFile, values.caFile);
    EXPECT_EQ(back.user, values.user);
    EXPECT_DOUBLE_EQ(back.offsetToleranceMs, values.offsetToleranceMs);
    // Without a keyring there is nowhere to keep a password.
    EXPECT_FALSE(dialog.password->isEnabled());

    QPushButton* ok = dialog.buttons->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isEnabled());
    for (const QString& bad : {u""_s, u"berg 2026"_s, u"berg/+"_s}) {
        dialog.eventId->setText(bad);
        EXPECT_FALSE(ok->isEnabled()) << bad.toStdString();
    }
    dialog.eventId->setText(u"berg"_s);
    EXPECT_TRUE(ok->isEnabled());
}

} // namespace

// On a finish station a stop is in the journal and sent once it is taken: Ctrl+Z would
// only hide it here until the next impulse brought it back. It is refused with the way to
// correct it; an edit of a name is still taken back.
TEST_F(FormMainStation, UndoDoesNotTakeBackAFinishTheStationHasSent) {
    Open(FinishStation());
    auto* bridge = window->findChild<race::StationBridge*>();
    ASSERT_NE(bridge, nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bridge->Receive(StartImpulse(1, 7, now - 20000));
    // An earlier step of the operator's: the history knows the race from here on.
    window->RunAsStep(u"Name"_s,
                      [&] { model().SetCell(protocol::Auto, RowOf(u"7"_s), u"Golf"_s); });
    window->mStop->trigger();
    const int row = RowOf(u"7"_s);
    ASSERT_FALSE(model().RowRunning(row));
    const QString time = model().Cell(Hidden, row);

    dialogs.errors.clear();
    window->mUndoClick();
    EXPECT_EQ(model().Cell(Hidden, RowOf(u"7"_s)), time) << "the finish stays";
    EXPECT_FALSE(model().RowRunning(RowOf(u"7"_s)));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(u"Zieldurchfahrt einer anderen Nr. geben"_s))
        << dialogs.errors[0].toStdString();

    window->RunAsStep(u"Name"_s, [&] { model().SetCell(protocol::Fahrer, row, u"Anna"_s); });
    dialogs.errors.clear();
    window->mUndoClick();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(model().Cell(protocol::Fahrer, RowOf(u"7"_s)), QString());
    EXPECT_EQ(model().Cell(Hidden, RowOf(u"7"_s)), time);
}
