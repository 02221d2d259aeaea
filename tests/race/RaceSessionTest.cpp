// The race without a window: triggers time the selected car, observers hear of every
// finish with the time the list holds, even when the ranking moved the row.

#include "race/RaceSession.h"
#include "race/ProtocolFiles.h"
#include "race/Standing.h"
#include "support/FakeTicks.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Crew {
    const char16_t* nr;
    const char16_t* name;
};

class RaceSessionTest : public ::testing::Test {
protected:
    RaceSessionTest() : session(Services()) {
        session.Protocol().WriteHeader();
        const Crew crews[] = {{u"7", u"Anna Berg"}, {u"12a", u"Jörg Öhler"}, {u"3", u"Kai Ulm"}};
        session.Protocol().SetRowCount(4);
        for (int i = 0; i < 3; ++i) {
            session.Protocol().SetCell(protocol::Nr, i + 1, QString::fromUtf16(crews[i].nr));
            session.Protocol().SetCell(protocol::Fahrer, i + 1, QString::fromUtf16(crews[i].name));
        }
        session.SelectRow(1);
    }
    race::RaceServices Services() {
        race::RaceServices s;
        s.ticks = &ticks;
        return s;
    }
    int RowOf(const QString& nr) const { return session.Protocol().FindRow(protocol::Nr, nr); }

    testsupport::FakeTicks ticks{50'000};
    race::RaceSession session;
};

TEST_F(RaceSessionTest, EveryObserverHearsEachFinishWithTheTimeTheListHolds) {
    QSignalSpy first(&session, &race::RaceSession::finished);
    QSignalSpy second(&session, &race::RaceSession::finished);
    // Three cars on the course, started 1 s apart; the start counts 150 ms after the key.
    for (int i = 0; i < 3; ++i) {
        session.TriggerStart(ticks.Now());
        ticks.Advance(1000);
    }
    ASSERT_EQ(session.Engine().RunningCount(), 3);

    // The third car (Nr. 3) is the fastest: 20.000 s; then Nr. 7 in 25.000 s.
    ticks.Set(50'000 + 2000 + 150 + 20'000);
    session.SelectRow(RowOf(u"3"_s));
    session.TriggerStop(ticks.Now());
    ticks.Set(50'000 + 150 + 25'000);
    session.SelectRow(RowOf(u"7"_s));
    session.TriggerStop(ticks.Now());

    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 2);
    const auto a = first.at(0).at(0).value<race::Finish>();
    const auto b = first.at(1).at(0).value<race::Finish>();
    EXPECT_EQ(a.nr, u"3"_s);
    EXPECT_EQ(a.crew, u"Kai Ulm"_s);
    EXPECT_EQ(a.ms, 20'000);
    EXPECT_EQ(a.place, u"1"_s);
    EXPECT_EQ(b.nr, u"7"_s);
    EXPECT_EQ(b.ms, 25'000);
    EXPECT_EQ(b.place, u"2"_s);
    // The ranked list holds the same times the observers were told.
    EXPECT_EQ(session.Protocol().Cell(protocol::Hidden, RowOf(u"3"_s)), u"20000"_s);
    EXPECT_EQ(session.Protocol().Cell(protocol::Hidden, RowOf(u"7"_s)), u"25000"_s);
    EXPECT_EQ(session.Engine().RunningCount(), 1);
}

TEST_F(RaceSessionTest, AStopThatTimesNothingTellsNobody) {
    QSignalSpy finished(&session, &race::RaceSession::finished);
    session.TriggerStart(ticks.Now());
    // Within the start delay: a slip on the keys, the car stays on the course.
    ticks.Advance(100);
    session.SelectRow(1);
    session.TriggerStop(ticks.Now());
    // On a row that waits: nothing to stop.
    session.SelectRow(2);
    session.TriggerStop(ticks.Now());
    EXPECT_EQ(finished.size(), 0);
    EXPECT_EQ(session.Engine().RunningCount(), 1);
}

TEST_F(RaceSessionTest, TheCountdownStartsTheNextWaitingCrewAndSwitchesOffWhenNoneWaits) {
    QSignalSpy switched(&session, &race::RaceSession::autoStartChanged);
    QSignalSpy notices(&session, &race::RaceSession::notice);
    session.SetAutoStartOn(true);
    for (int i = 0; i < 3; ++i) {
        session.TriggerAutoStart();
        ticks.Advance(1000);
    }
    EXPECT_EQ(session.Engine().RunningCount(), 3);
    EXPECT_TRUE(session.AutoStartChecked());
    // Only the empty last row is left: it is room for a crew, not a crew.
    session.TriggerAutoStart();
    EXPECT_FALSE(session.AutoStartChecked());
    EXPECT_EQ(session.Engine().RunningCount(), 3);
    ASSERT_GE(switched.size(), 2);
    EXPECT_FALSE(switched.last().at(0).toBool());
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last().at(0).toString(), u"AutoStart beendet: kein Fahrzeug wartet"_s);
}

} // namespace

namespace {

// The standing the board and the page read: cars on the course by their start, also
// across the wrap of the tick counter; finished rows as ranked; crews still waiting.
TEST(StandingTest, SortsTheCourseByStartAcrossTheTickWrapAndSeparatesTheRest) {
    protocol::ProtocolModel model;
    model.WriteHeader();
    model.SetRowCount(6);
    struct Row {
        const char16_t* nr;
        const char16_t* zeit;
        const char16_t* hidden;
    };
    const Row rows[] = {
        {u"1", u"", u"-2147483000"}, // started after the wrap: the newest
        {u"2", u"", u"2147483000"},  // started before the wrap: the oldest
        {u"3", u"1:01,23", u"61234"}, {u"4", u"", u""},
        {u"5", u"", u"kein Tick"}, // not a car the clock can follow
    };
    for (int i = 0; i < 5; ++i) {
        model.SetCell(protocol::Nr, i + 1, QString::fromUtf16(rows[i].nr));
        model.SetCell(protocol::Zeit, i + 1, QString::fromUtf16(rows[i].zeit));
        model.SetCell(protocol::Hidden, i + 1, QString::fromUtf16(rows[i].hidden));
    }
    const race::Standing s = race::ReadStanding(model);
    ASSERT_EQ(s.onCourse.size(), 2u);
    EXPECT_EQ(s.onCourse[0].nr, u"2"_s);
    EXPECT_EQ(s.onCourse[1].nr, u"1"_s);
    ASSERT_EQ(s.finished.size(), 1u);
    EXPECT_EQ(s.finished[0].ms, 61'234);
    ASSERT_EQ(s.waiting.size(), 1u);
    EXPECT_EQ(s.waiting[0].nr, u"4"_s);
}

} // namespace

// The protocol's files without a window: what comes back from each kind, and a file that
// cannot be loaded leaves the race as it was.
TEST_F(RaceSessionTest, ProtocolFilesRoundTripAndRefuseWhatTheyCannotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    session.TriggerStart(ticks.Now());
    ticks.Advance(21'340 + 150);
    session.SelectRow(RowOf(u"7"_s));
    session.TriggerStop(ticks.Now());
    const QList<QStringList> raced = session.Protocol().Rows();
    const race::ExportHeading heading{u"Bergrennen"_s, QString(), QDateTime::currentDateTime()};

    struct Case {
        const char* name;
        core::FileKind kind;
        // Saved under a name that hides the kind: the content decides the reader.
        const char16_t* file;
    };
    const Case cases[] = {{"text", core::FileKind::Text, u"liste.txt"},
                          {"workbook named as text", core::FileKind::Excel, u"liste2.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf16(c.file));
        QString error;
        ASSERT_TRUE(race::SaveProtocolFile(session, c.kind, path, heading, &error))
            << error.toStdString();
        session.Protocol().ClearData();
        const race::LoadOutcome loaded = race::LoadProtocolFile(session, path);
        ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
        const int row = RowOf(u"7"_s);
        ASSERT_GT(row, 0);
        EXPECT_EQ(session.Protocol().Cell(protocol::Fahrer, row), u"Anna Berg"_s);
        EXPECT_EQ(session.Protocol().Cell(protocol::Zeit, row), u"21,34"_s);
        EXPECT_EQ(session.CurrentRow(), RowOf(u"12a"_s)) << "the first car without a time";
    }

    const QList<QStringList> before = session.Protocol().Rows();
    QFile binary(dir.filePath(u"bild.txt"_s));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(QByteArray("Nr.\tFahrer\0\x01\x02", 13));
    binary.close();
    for (const QString& bad : {binary.fileName(), dir.filePath(u"fehlt.txt"_s), dir.path()}) {
        const race::LoadOutcome loaded = race::LoadProtocolFile(session, bad);
        EXPECT_FALSE(loaded.ok) << bad.toStdString();
        EXPECT_TRUE(loaded.error.endsWith(u"Das Protokoll bleibt, wie es war."_s))
            << loaded.error.toStdString();
        EXPECT_EQ(session.Protocol().Rows(), before);
    }
    QString error;
    EXPECT_FALSE(race::SaveProtocolFile(session, core::FileKind::Html,
                                        dir.filePath(u"fehlt/seite.html"_s), heading, &error));
    EXPECT_FALSE(error.isEmpty());
}
