// The event around a race without a window: every start, stop and correction of the
// protocol lands in the run's entries and the journal of the event file, runs are added
// and revisited, penalties and status are kept, results are published.

#include "race/EventController.h"
#include "core/TextRules.h"
#include "event/Scoring.h"
#include "race/RaceSession.h"
#include "support/FakeTicks.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using event::JournalKind;

namespace {

std::vector<event::Crew> ThreeCrews() {
    return {{u"7"_s, u"Anna Berg/Ben Kurz"_s, u"Golf"_s, u"A"_s},
            {u"12a"_s, u"Jörg Öhler"_s, u"Polo"_s, u"B"_s},
            {u"3"_s, u"Kai Ulm"_s, u"Corsa"_s, u"A"_s}};
}

class EventControllerTest : public ::testing::Test {
protected:
    EventControllerTest() : session(Services()), controller(session) {
        session.Protocol().WriteHeader();
        controller.SetUser(u"zeitnahme"_s);
    }
    race::RaceServices Services() {
        race::RaceServices s;
        s.ticks = &ticks;
        return s;
    }
    QString PathOf(const QString& name) const { return dir.filePath(name); }
    void NewEvent(const std::vector<event::Crew>& crews = ThreeCrews()) {
        QString error;
        ASSERT_TRUE(controller.NewEvent(
            PathOf(u"slalom.chev"_s),
            {u"Slalom Görlitz"_s, QDate(2026, 7, 4), u"Görlitz"_s, u"AC Görlitz"_s}, event::Rules(),
            crews, &error))
            << error.toStdString();
    }
    int RowOf(const QString& nr) const { return session.Protocol().FindRow(protocol::Nr, nr); }
    void Start(const QString& nr) {
        session.SelectRow(RowOf(nr));
        session.TriggerStart(ticks.Now());
        controller.Mirror();
    }
    void Stop(const QString& nr) {
        session.SelectRow(RowOf(nr));
        session.TriggerStop(ticks.Now());
        controller.Mirror();
    }
    // Starts a crew and stops it after `ms` (the start counts 150 ms after the key).
    void Drive(const QString& nr, std::int32_t ms) {
        Start(nr);
        ticks.Advance(150 + ms);
        Stop(nr);
        ticks.Advance(5000);
    }
    std::vector<JournalKind> Kinds() const {
        std::vector<JournalKind> kinds;
        for (const event::JournalEntry& line : controller.Journal()) {
            if (line.kind != JournalKind::Other) {
                kinds.push_back(line.kind);
            }
        }
        return kinds;
    }

    QTemporaryDir dir;
    testsupport::FakeTicks ticks{50'000};
    race::RaceSession session;
    race::EventController controller;
};

// A run's grid is its start list; a start and a stop end up as the entry and two journal
// lines in the file, with the time the grid holds to the ms.
TEST_F(EventControllerTest, StartAndStopAreCommittedWithTheGridsTime) {
    NewEvent();
    QString error;
    ASSERT_TRUE(controller.AddRun(event::RunKind::Training, &error)) << error.toStdString();
    const protocol::ProtocolModel& grid = session.Protocol();
    ASSERT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Row(2).mid(0, 3), (QStringList{u"12a"_s, u"Jörg Öhler"_s, u"Polo"_s}));

    Start(u"12a"_s);
    const core::Tick startTick = *core::ParseInt32(grid.Cell(protocol::Hidden, RowOf(u"12a"_s)));
    ticks.Advance(150 + 61'237);
    Stop(u"12a"_s);
    controller.Flush();

    const int row = RowOf(u"12a"_s);
    ASSERT_EQ(grid.Cell(protocol::Hidden, row), u"61237"_s);
    const auto entry = controller.Entry(u"12a"_s);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->rawMs, 61'237);
    EXPECT_EQ(entry->startTick, startTick);
    EXPECT_EQ(entry->finishTick, core::TickAdd(startTick, 61'237));
    EXPECT_TRUE(entry->startWall.isValid());
    EXPECT_TRUE(entry->finishWall.isValid());
    EXPECT_EQ(Kinds(), (std::vector<JournalKind>{JournalKind::Start, JournalKind::Stop}));
    const event::JournalEntry& stop = controller.Journal().back();
    EXPECT_EQ(stop.nr, u"12a"_s);
    EXPECT_EQ(stop.who, u"zeitnahme"_s);
    EXPECT_EQ(stop.run, 0);
    EXPECT_EQ(stop.newValue, u"1.01,23"_s);
    EXPECT_GT(stop.wallMs, 0);

    // What the file holds is what the controller shows.
    const event::EventFileContent inMemory = controller.File().Content();
    controller.Close();
    QString readError;
    const auto read = event::EventFile::Read(PathOf(u"slalom.chev"_s), &readError);
    ASSERT_TRUE(read) << readError.toStdString();
    EXPECT_EQ(*read, inMemory);
    EXPECT_EQ(read->event.runs.at(0).entries.at(1).rawMs, 61'237);
}

// Undo, redo and a time put in by hand are journaled as what they are, in order, and the
// entry follows the grid each time.
TEST_F(EventControllerTest, UndoRedoAndCorrectionsFollowTheGrid) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    Drive(u"7"_s, 42'000);
    const QList<QStringList> finished = session.Protocol().Rows();

    // Taken back: the car is on the course again.
    controller.SetCause(race::EventController::Cause::Undo);
    QList<QStringList> running = finished;
    const int row = RowOf(u"7"_s);
    running[row][protocol::Zeit] = QString();
    running[row][protocol::Hidden] = QString::number(50'000);
    session.Protocol().ReplaceRows(running);
    controller.Mirror();
    EXPECT_FALSE(controller.Entry(u"7"_s)->rawMs);

    controller.SetCause(race::EventController::Cause::Redo);
    session.Protocol().ReplaceRows(finished);
    controller.Mirror();
    EXPECT_EQ(controller.Entry(u"7"_s)->rawMs, 42'000);

    // A stop time pasted over the measured one is a correction.
    session.Protocol().SetCell(protocol::Zeit, row, u"41,50"_s);
    session.Protocol().SetCell(protocol::Hidden, row, u"41500"_s);
    controller.Flush();
    EXPECT_EQ(controller.Entry(u"7"_s)->rawMs, 41'500);
    EXPECT_EQ(Kinds(),
              (std::vector<JournalKind>{JournalKind::Start, JournalKind::Stop, JournalKind::Undo,
                                        JournalKind::Redo, JournalKind::Correction}));
    EXPECT_EQ(controller.Journal().back().oldValue, u"42,00"_s);
    EXPECT_EQ(controller.Journal().back().newValue, u"41,50"_s);

    // A second row with the same number is timed: the operator hears of it once.
    QSignalSpy warnings(&controller, &race::EventController::warning);
    const int last = session.Protocol().RowCount();
    session.Protocol().SetRowCount(last + 1);
    session.Protocol().SetCell(protocol::Nr, last, u"3"_s);
    controller.Flush();
    EXPECT_TRUE(warnings.isEmpty());
    session.SelectRow(last);
    session.TriggerStart(ticks.Now());
    controller.Flush();
    ticks.Advance(2000);
    session.Protocol().SetCell(protocol::Zeit, RowOf(u"12a"_s), u"9,00"_s);
    controller.Flush();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0][0].toString().contains(u"Nr. 3"_s));
    session.Protocol().DeleteRow(last);

    // A row deleted from the grid takes its time out of the run; the journal keeps it.
    session.Protocol().DeleteRow(row);
    controller.Flush();
    EXPECT_FALSE(controller.Entry(u"7"_s)->rawMs);
    EXPECT_EQ(controller.Journal().back().oldValue, u"41,50"_s);
}

// The start list goes over into every run in its order; earlier runs come back with their
// times and can be corrected, but not while a car is on the course.
TEST_F(EventControllerTest, RunsCarryTheStartListAndEarlierRunsComeBack) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Training, nullptr));
    Drive(u"3"_s, 30'000);
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    EXPECT_EQ(controller.Runs(), (QStringList{u"Training"_s, u"1. Lauf"_s, u"2. Lauf"_s}));
    EXPECT_EQ(controller.CurrentRun(), 2);
    // A fresh run: the start list, no times.
    EXPECT_EQ(session.Protocol().Cell(protocol::Nr, 1), u"7"_s);
    EXPECT_TRUE(session.Protocol().Cell(protocol::Zeit, RowOf(u"3"_s)).isEmpty());

    Start(u"7"_s);
    QString error;
    EXPECT_FALSE(controller.SelectRun(0, &error));
    EXPECT_TRUE(error.contains(u"Strecke"_s)) << error.toStdString();
    EXPECT_FALSE(controller.AddRun(event::RunKind::Scored, &error));
    EXPECT_EQ(controller.CurrentRun(), 2);
    ticks.Advance(150 + 50'000);
    Stop(u"7"_s);

    ASSERT_TRUE(controller.SelectRun(0, &error)) << error.toStdString();
    const int row = RowOf(u"3"_s);
    EXPECT_EQ(session.Protocol().Cell(protocol::Zeit, row), u"30,00"_s);
    EXPECT_EQ(session.Protocol().Cell(protocol::Platz, row).trimmed(), u"1"_s);
    // Showing a run changes nothing in it.
    const std::size_t lines = controller.Journal().size();
    controller.Flush();
    EXPECT_EQ(controller.Journal().size(), lines);
    // A correction there goes into that run only.
    session.Protocol().SetCell(protocol::Zeit, row, u"31,00"_s);
    session.Protocol().SetCell(protocol::Hidden, row, u"31000"_s);
    controller.Flush();
    const event::Event& e = controller.CurrentEvent();
    EXPECT_EQ(e.runs[0].entries[2].rawMs, 31'000);
    EXPECT_EQ(e.runs[2].entries[0].rawMs, 50'000);
    EXPECT_FALSE(e.runs[2].entries[2].rawMs);
    EXPECT_EQ(controller.Journal().back().run, 0);

    // Opened again, the event shows its last run.
    controller.Close();
    ASSERT_TRUE(controller.OpenEvent(PathOf(u"slalom.chev"_s), &error)) << error.toStdString();
    EXPECT_EQ(controller.CurrentRun(), 2);
    EXPECT_EQ(session.Protocol().Cell(protocol::Zeit, RowOf(u"7"_s)), u"50,00"_s);
}

// Penalties need a start; status is kept per run; both are journaled with old and new.
TEST_F(EventControllerTest, PenaltiesAndStatus) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    Drive(u"7"_s, 40'000);
    Start(u"12a"_s);

    QString error;
    EXPECT_FALSE(controller.SetPenalties(u"3"_s, {1, 0}, &error));
    EXPECT_TRUE(error.contains(u"nicht gestartet"_s)) << error.toStdString();
    EXPECT_FALSE(controller.SetPenalties(u"99"_s, {1, 0}, &error));
    EXPECT_FALSE(controller.SetPenalties(u"7"_s, {-1, 0}, &error));
    EXPECT_TRUE(controller.Entry(u"3"_s)->penaltyCounts.empty());

    ASSERT_TRUE(controller.SetPenalties(u"7"_s, {2, 1}, &error)) << error.toStdString();
    // A car on the course can already be given a penalty it earned on the way.
    ASSERT_TRUE(controller.SetPenalties(u"12a"_s, {1}, &error)) << error.toStdString();
    ASSERT_TRUE(controller.SetStatus(u"12a"_s, event::RunStatus::Ausgefallen, &error));
    EXPECT_FALSE(controller.SetStatus(u"7"_s, event::RunStatus::NichtGestartet, &error));
    ASSERT_TRUE(controller.SetStatus(u"3"_s, event::RunStatus::NichtGestartet, &error));
    controller.Flush();

    EXPECT_EQ(controller.Entry(u"7"_s)->penaltyCounts, (std::vector<int>{2, 1}));
    EXPECT_EQ(controller.Entry(u"12a"_s)->penaltyCounts, (std::vector<int>{1, 0}));
    EXPECT_EQ(controller.Entry(u"12a"_s)->status, event::RunStatus::Ausgefallen);
    // The time of a later stop does not take the penalty or status away.
    ticks.Advance(150 + 70'000);
    Stop(u"12a"_s);
    EXPECT_EQ(controller.Entry(u"12a"_s)->penaltyCounts, (std::vector<int>{1, 0}));
    EXPECT_EQ(controller.Entry(u"12a"_s)->status, event::RunStatus::Ausgefallen);

    const auto& journal = controller.Journal();
    const auto penalty = std::find_if(journal.begin(), journal.end(), [](const auto& l) {
        return l.kind == JournalKind::Penalty && l.nr == u"7"_s;
    });
    ASSERT_NE(penalty, journal.end());
    EXPECT_EQ(penalty->newValue, u"2 × Pylone, 1 × Tor/Aufgabe"_s);
    const auto status = std::find_if(journal.begin(), journal.end(), [](const auto& l) {
        return l.kind == JournalKind::Status && l.nr == u"12a"_s;
    });
    ASSERT_NE(status, journal.end());
    EXPECT_EQ(status->newValue, u"ausgefallen"_s);

    // The result counts them: 40 s + 2 × 3 s + 15 s.
    const QString html = controller.ResultHtml(0);
    EXPECT_TRUE(html.contains(u"1.01,00 (40,00 + 21 s)"_s)) << html.toStdString();
    EXPECT_TRUE(html.contains(u"ausgefallen"_s));
}

// A new run's race clock begins with its own first start, not with the first start of the
// run before: the first car's start is at 0 in "Split".
TEST_F(EventControllerTest, ANewRunsRaceClockBeginsWithItsFirstStart) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    Drive(u"7"_s, 50'000);
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    ticks.Advance(60'000);
    Start(u"3"_s);
    const std::optional<core::Tick> start = controller.Entry(u"3"_s)->startTick;
    ASSERT_TRUE(start);
    EXPECT_EQ(session.Engine().RaceStartTick(), *start);
    EXPECT_EQ(session.Protocol().Cell(protocol::Split, RowOf(u"3"_s)), u"0,00"_s);
}

// A crew set to "nicht gestartet" that comes to the line late and runs is in the run: its
// time counts, and the journal says the status went.
TEST_F(EventControllerTest, ACrewNotStartedThatStartsAfterAllIsTimed) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    QString error;
    ASSERT_TRUE(controller.SetStatus(u"3"_s, event::RunStatus::NichtGestartet, &error));
    Drive(u"7"_s, 50'000);
    Drive(u"3"_s, 45'000);
    controller.Flush();

    EXPECT_EQ(controller.Entry(u"3"_s)->status, event::RunStatus::Ok);
    EXPECT_EQ(controller.Entry(u"3"_s)->rawMs, 45'000);
    const event::Result result = event::RunResult(controller.CurrentEvent(), 0, QString());
    ASSERT_FALSE(result.rows.empty());
    EXPECT_EQ(result.rows.front().nr, u"3"_s);
    EXPECT_EQ(result.rows.front().place, 1);
    const auto& journal = controller.Journal();
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [](const event::JournalEntry& l) {
        return l.kind == JournalKind::Status && l.nr == u"3"_s &&
               l.oldValue == u"nicht gestartet"_s;
    }));
}

// Start lists that would make two crews one, or a crew without a number, are refused;
// blank and new classes have a defined place.
TEST_F(EventControllerTest, BadStartLists) {
    struct Case {
        const char* name;
        std::vector<event::Crew> crews;
        const char16_t* says;
    };
    const Case cases[] = {
        {"duplicate",
         {{u"7"_s, u"A"_s, {}, {}}, {u"8"_s, u"B"_s, {}, {}}, {u" 7"_s, u"C"_s, {}, {}}},
         u"7"},
        {"blank nr", {{u"7"_s, u"A"_s, {}, {}}, {u"  "_s, u"B"_s, {}, {}}}, u"Zeile 2"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(controller.NewEvent(PathOf(u"bad.chev"_s), {u"X"_s, {}, {}, {}},
                                         event::Rules(), c.crews, &error))
            << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf16(c.says))) << c.name << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(PathOf(u"bad.chev"_s))) << c.name;
    }

    NewEvent();
    QString error;
    QString note;
    EXPECT_FALSE(controller.SetCrews({{u"1"_s, {}, {}, {}}, {u"1"_s, {}, {}, {}}}, &error));
    EXPECT_EQ(controller.CurrentEvent().crews.size(), 3u);
    ASSERT_TRUE(controller.SetCrews({{u"1"_s, u"A"_s, {}, u"A"_s},
                                     {u"2"_s, u"B"_s, {}, u"Historisch"_s},
                                     {u"3"_s, u"C"_s, {}, u" "_s}},
                                    &error, &note));
    EXPECT_TRUE(note.contains(u"Historisch"_s)) << note.toStdString();
    EXPECT_TRUE(note.contains(u"ohne Klasse"_s)) << note.toStdString();
    std::vector<QString> classes;
    for (const event::ClassDef& c : controller.CurrentEvent().classes) {
        classes.push_back(c.name);
    }
    EXPECT_EQ(classes, (std::vector<QString>{u"A"_s, u"B"_s, u"Historisch"_s}));
    EXPECT_TRUE(controller.CurrentEvent().crews[2].className.isEmpty());
}

// A change after publication is kept beside the published result and said on the page
// until the result is published again.
TEST_F(EventControllerTest, CorrectionAfterPublication) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    Drive(u"7"_s, 40'000);
    Drive(u"3"_s, 41'000);
    ASSERT_TRUE(controller.Publish(false, nullptr));
    EXPECT_FALSE(controller.ChangedAfterPublication());
    EXPECT_FALSE(controller.OverallResultHtml().contains(u"geändert"_s));

    ASSERT_TRUE(controller.SetPenalties(u"7"_s, {1, 0}, nullptr));
    EXPECT_TRUE(controller.ChangedAfterPublication());
    EXPECT_TRUE(controller.OverallResultHtml().contains(u"geändert nach Veröffentlichung"_s));
    // The page written for the browser says so too.
    QString error;
    ASSERT_TRUE(controller.ExportHtml(PathOf(u"gesamt.html"_s), std::nullopt, &error))
        << error.toStdString();
    QFile page(PathOf(u"gesamt.html"_s));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(page.readAll()).contains(u"geändert nach Veröffentlichung"_s));

    ASSERT_TRUE(controller.Publish(true, nullptr));
    controller.Flush();
    EXPECT_FALSE(controller.ChangedAfterPublication());
    const QString html = controller.OverallResultHtml();
    EXPECT_FALSE(html.contains(u"geändert"_s));
    EXPECT_TRUE(html.contains(u"offiziell"_s));
    // Both publications and the change between them stay in the journal.
    std::vector<JournalKind> kinds = Kinds();
    kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                               [](JournalKind k) {
                                   return k == JournalKind::Start || k == JournalKind::Stop;
                               }),
                kinds.end());
    EXPECT_EQ(kinds, (std::vector<JournalKind>{JournalKind::Publication, JournalKind::Penalty,
                                               JournalKind::Publication}));
}

// The stick is full: the operator hears of it, timing goes on, and "Speichern unter"
// takes every time to a new file.
TEST_F(EventControllerTest, WriteFailureIsReportedAndSaveAsRecovers) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    Drive(u"7"_s, 40'000);
    controller.Flush();
    QSignalSpy health(&controller, &race::EventController::writeHealthChanged);
    {
        // No file may grow: the stick is full.
        testsupport::FileSizeLimit limit(1);
        ASSERT_TRUE(limit.Active());
        Drive(u"3"_s, 41'000);
        controller.Flush();
    }
    ASSERT_FALSE(health.isEmpty());
    EXPECT_FALSE(health.last().at(0).toBool());
    EXPECT_TRUE(health.last().at(1).toString().contains(u"Speichern unter"_s));
    EXPECT_FALSE(controller.WriteHealthy());
    EXPECT_EQ(controller.Entry(u"3"_s)->rawMs, 41'000);

    QString error;
    ASSERT_TRUE(controller.SaveAs(PathOf(u"elsewhere.chev"_s), &error)) << error.toStdString();
    EXPECT_TRUE(controller.WriteHealthy());
    EXPECT_TRUE(health.last().at(0).toBool());
    Drive(u"12a"_s, 42'000);
    controller.Close();
    const auto read = event::EventFile::Read(PathOf(u"elsewhere.chev"_s));
    ASSERT_TRUE(read);
    const auto& entries = read->event.runs.at(0).entries;
    EXPECT_EQ(entries[0].rawMs, 40'000);
    EXPECT_EQ(entries[1].rawMs, 42'000);
    EXPECT_EQ(entries[2].rawMs, 41'000);
}

// After a crash the restored protocol has cars on the course; opening the event keeps
// those of its run without a time, so their stop still times them, and takes over a
// start or a stop the file had missed.
TEST_F(EventControllerTest, CarsOnTheCourseOfARestoredRaceStayThere) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    Start(u"7"_s);
    ticks.Advance(1000);
    Start(u"3"_s);
    ticks.Advance(1000);
    // Nr. 12a starts just before the crash: the restored list has it, the file does not.
    session.SelectRow(RowOf(u"12a"_s));
    session.TriggerStart(ticks.Now());
    const QString start12a = session.Protocol().Cell(protocol::Hidden, RowOf(u"12a"_s));
    controller.Close();
    // The restore after a reboot sent Nr. 3 back to waiting: its tick means nothing now.
    session.Protocol().SetCell(protocol::Hidden, RowOf(u"3"_s), QString());

    QString error;
    EXPECT_FALSE(controller.OpenEvent(PathOf(u"slalom.chev"_s), &error));
    ASSERT_TRUE(controller.OpenEvent(PathOf(u"slalom.chev"_s), &error, true))
        << error.toStdString();
    EXPECT_TRUE(session.Protocol().RowRunning(RowOf(u"7"_s)));
    EXPECT_FALSE(session.Protocol().RowRunning(RowOf(u"3"_s)));
    // The missed start is taken over with its tick and journaled.
    EXPECT_TRUE(session.Protocol().RowRunning(RowOf(u"12a"_s)));
    EXPECT_EQ(controller.Entry(u"12a"_s)->startTick, core::ParseInt32(start12a));
    EXPECT_EQ(controller.Journal().back().kind, JournalKind::Start);
    EXPECT_EQ(controller.Journal().back().nr, u"12a"_s);
    const std::size_t lines = controller.Journal().size();
    ticks.Advance(150 + 40'000);
    Stop(u"7"_s);
    controller.Flush();
    EXPECT_EQ(controller.Entry(u"7"_s)->rawMs, 42'000);
    ASSERT_EQ(controller.Journal().size(), lines + 1);
    EXPECT_EQ(controller.Journal().back().kind, JournalKind::Stop);

    // Nr. 12a stops just before the next crash: the restored list has its time, the file
    // only its start.
    controller.Close();
    ticks.Advance(5000);
    session.SelectRow(RowOf(u"12a"_s));
    session.TriggerStop(ticks.Now());
    const std::int32_t time12a =
        *core::ParseInt32(session.Protocol().Cell(protocol::Hidden, RowOf(u"12a"_s)));
    ASSERT_TRUE(controller.OpenEvent(PathOf(u"slalom.chev"_s), &error, true))
        << error.toStdString();
    controller.Flush();
    EXPECT_EQ(controller.Entry(u"12a"_s)->rawMs, time12a);
    EXPECT_EQ(controller.Journal().back().kind, JournalKind::Stop);
    EXPECT_EQ(controller.Journal().back().nr, u"12a"_s);
    EXPECT_EQ(controller.Entry(u"7"_s)->rawMs, 42'000);

    // A car on the course that the event does not have keeps the event closed.
    controller.Close();
    session.Protocol().SetCell(protocol::Nr, RowOf(u"3"_s), u"99"_s);
    session.SelectRow(RowOf(u"99"_s));
    session.TriggerStart(ticks.Now());
    EXPECT_FALSE(controller.OpenEvent(PathOf(u"slalom.chev"_s), &error, true));
    EXPECT_TRUE(error.contains(u"Strecke"_s)) << error.toStdString();
    EXPECT_FALSE(controller.IsOpen());
    EXPECT_TRUE(session.Protocol().RowRunning(RowOf(u"99"_s)));
}

// The list restored after a crash came from another race (one without an event): it is
// not the run's. None of its times goes into the run, and the run's car on the course
// stays on it.
TEST_F(EventControllerTest, ARestoredListOfAnotherRaceGivesTheRunNothing) {
    NewEvent();
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, nullptr));
    Drive(u"7"_s, 20'000);
    Start(u"3"_s);
    controller.Flush();
    const std::optional<core::Tick> start3 = controller.Entry(u"3"_s)->startTick;
    ASSERT_TRUE(start3);
    const std::size_t lines = controller.Journal().size();
    controller.Close();

    const QStringList titles(protocol::ProtocolColumnTitles().begin(),
                             protocol::ProtocolColumnTitles().end());
    session.Protocol().ReplaceRows({titles,
                                    {u"12a"_s, u""_s, u""_s, u"17,57"_s, u""_s, u"1"_s, u"17578"_s},
                                    {u"7"_s, u""_s, u""_s, u"17,90"_s, u""_s, u"2"_s, u"17908"_s},
                                    {u"3"_s, u""_s, u""_s, u""_s, u""_s, u"-"_s, u""_s}});
    QString error;
    ASSERT_TRUE(controller.OpenEvent(PathOf(u"slalom.chev"_s), &error, true))
        << error.toStdString();
    controller.Flush();
    EXPECT_EQ(controller.Entry(u"7"_s)->rawMs, 20'000);
    EXPECT_FALSE(controller.Entry(u"12a"_s)->rawMs);
    EXPECT_EQ(controller.Entry(u"3"_s)->startTick, start3);
    EXPECT_TRUE(session.Protocol().RowRunning(RowOf(u"3"_s)));
    EXPECT_EQ(session.Protocol().Cell(protocol::Hidden, RowOf(u"3"_s)), QString::number(*start3));
    EXPECT_EQ(session.Protocol().Cell(protocol::Zeit, RowOf(u"7"_s)), u"20,00"_s);
    EXPECT_EQ(controller.Journal().size(), lines);
}

} // namespace

// The stations' impulses go into the event's journal once each, with the stamps of the
// station that took them: its own and a peer's, a correction, and again after a restart
// (the bridge replays the station journal) or a resent copy.
TEST_F(EventControllerTest, StationImpulsesAreJournaledOnceWithTheirStationsStamps) {
    NewEvent();
    QString error;
    ASSERT_TRUE(controller.AddRun(event::RunKind::Scored, &error)) << error.toStdString();
    const auto impulse = [](const char16_t* station, std::int64_t seq, station::ImpulseKind kind,
                            std::optional<int> nr) {
        station::Impulse i;
        i.eventId = u"bergrennen"_s;
        i.stationId = QString::fromUtf16(station);
        i.seq = seq;
        i.kind = kind;
        i.tick = 1000 * seq;
        i.wallMs = 1'780'000'000'000 + 1000 * seq;
        i.nr = nr;
        return i;
    };
    station::Impulse swap = impulse(u"ziel", 2, station::ImpulseKind::Correction, 7);
    swap.op = station::CorrectionOp::Swap;
    swap.otherNr = 3;
    const std::vector<station::Impulse> impulses = {
        impulse(u"start", 1, station::ImpulseKind::Start, 7),
        impulse(u"ziel", 1, station::ImpulseKind::Stop, std::nullopt), swap};
    for (int pass = 0; pass < 2; ++pass) {
        for (const station::Impulse& i : impulses) {
            controller.JournalStationImpulse(i);
        }
        if (pass == 0) {
            // Closed and opened again: the journal in the file keeps them from doubling.
            controller.Flush();
            controller.Close();
            ASSERT_TRUE(controller.OpenEvent(PathOf(u"slalom.chev"_s), &error))
                << error.toStdString();
        }
    }
    controller.Flush();
    std::vector<const event::JournalEntry*> lines;
    for (const event::JournalEntry& line : controller.Journal()) {
        if (!line.stationId.isEmpty()) {
            lines.push_back(&line);
        }
    }
    ASSERT_EQ(lines.size(), impulses.size());
    struct Expected {
        JournalKind kind;
        const char16_t* station;
        std::uint64_t seq;
        const char16_t* nr;
        const char16_t* value;
    };
    const Expected expected[] = {
        {JournalKind::Impulse, u"start", 1, u"7", u"Start"},
        {JournalKind::Impulse, u"ziel", 1, u"", u"Ziel"},
        {JournalKind::Correction, u"ziel", 2, u"7", u"Tausch mit Nr. 3"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i]->kind, expected[i].kind);
        EXPECT_EQ(lines[i]->stationId, QString::fromUtf16(expected[i].station));
        EXPECT_EQ(lines[i]->stationSeq, expected[i].seq);
        EXPECT_EQ(lines[i]->nr, QString::fromUtf16(expected[i].nr));
        EXPECT_EQ(lines[i]->newValue, QString::fromUtf16(expected[i].value));
        EXPECT_EQ(lines[i]->wallMs, impulses[i].wallMs) << "the station's own wall clock";
        EXPECT_EQ(lines[i]->tick, impulses[i].tick);
        EXPECT_EQ(lines[i]->run, 0);
    }
}
