/*
 * Drives a real main window with scripted ticks, queued dialog answers and a fake sound, and
 * checks that each operator change is one undo step. Undo and redo must restore the protocol rows,
 * the clock state and the crash-safe copy together. SetUp wires the fakes into the services before
 * the window is built, and the crash store goes in a temporary folder. Helpers type into the grid,
 * run a short three-crew race, read back the crash copy and send Ctrl+Z or Ctrl+Y to the window.
 * Any Yes/No answer must be queued in the fake dialogs before the action that asks.
 */
#include "app/UndoHistory.h"
#include "app/widgets/ProtocolView.h"
#include "app/widgets/TimeDisplay.h"
#include "event/RaceCopyFile.h"
#include "protocol/CrashSafeStore.h"
#include "support/AppFakes.h"
#include "support/QtPrint.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace protocol;

namespace {

// A main window with scripted time and dialogs that keeps its crash-safe copy in a
// scratch folder.
class Undo : public ::testing::Test {
public:
    // The services are read when the window is constructed, so every field is set first. The
    // folder is checked first because the crash store path is built from it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.sound = &sound;
        services.title = u"chronivo"_s;
        services.crashStoreDir = dir.filePath(u"races"_s);
        window = std::make_unique<app::FormMain>(services);
        window->resize(792, 700);
        window->show();
        // The crash-copy checks need a store, so a window without one stops the test here.
        ASSERT_NE(window->CrashStore(), nullptr);
    }

    app::FormMain& w() { return *window; }
    ProtocolModel& model() { return window->Protocol(); }
    QString Cell(int col, int row) { return model().Cell(col, row); }

    // Rows are 1-based here while the model index is 0-based: row 1 writes index 0. Writing
    // through setData in EditRole reaches the model the way a finished cell edit does.
    void Type(int row, int col, const QString& text) {
        auto* m = w().SortGrid1->model();
        m->setData(m->index(row - 1, col), text, Qt::EditRole);
    }
    // Three crews; 11 and 12 started, 11 stopped after 4 s, 12 still running.
    void Race() {
        // After row r is typed the table is grown to r + 2 rows: 3 after row 1 and 4 after row 2,
        // so the next row to type already exists.
        for (int r = 1; r <= 3; ++r) {
            Type(r, Nr, QString::number(10 + r));
            Type(r, Fahrer, u"Fahrer %1"_s.arg(r));
            if (r < 3) {
                model().SetRowCount(r + 2);
            }
        }
        w().SelectRow(1);
        // The recorded start is 150 ms after the set tick: start at 10000 stores 10150, as the
        // Hidden checks below assert.
        ticks.Set(10000);
        w().mStartClick(); // 11: start tick 10150
        ticks.Set(12000);
        w().mStartClick(); // 12: start tick 12150
        // A start moves the selection on to the next row, so row 1 is selected again before the
        // stop.
        w().SelectRow(1);
        // Stop at 14150 minus start 10150 gives 4000 ms, shown as "4,00".
        ticks.Set(14150);
        w().mStopClick(); // 11: 4,00
        ASSERT_EQ(Cell(Zeit, 1), u"4,00"_s);
        // Lets queued work from the clicks run before the tests read the window.
        QCoreApplication::processEvents();
    }
    // What the crash-safe copy holds once the event is over.
    RaceSnapshot CrashCopy() {
        QCoreApplication::processEvents();
        // The copy is written on the store's own thread.
        w().CrashStore()->Flush();
        // On a failed read the empty snapshot lets the test go on to report mismatches instead of
        // crashing on an empty optional.
        const std::optional<RaceSnapshot> s =
            event::RaceCopyFile().Read(w().CrashStore()->CurrentFile());
        EXPECT_TRUE(s.has_value());
        return s.value_or(RaceSnapshot{});
    }
    // The key goes to the window itself, so these helpers test the shortcuts and not direct calls
    // to the slots.
    void CtrlZ() { QTest::keyClick(&w(), Qt::Key_Z, Qt::ControlModifier); }
    void CtrlY() { QTest::keyClick(&w(), Qt::Key_Y, Qt::ControlModifier); }
    void Activate() {
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    QString UndoStatus() { return w().StatusUndo->text(); }

    QTemporaryDir dir;
    testsupport::FakeTicks ticks{1000};
    testsupport::FakeDialogs dialogs;
    testsupport::FakeSound sound;
    app::FormMainServices services;
    std::unique_ptr<app::FormMain> window;
};

// The actions are added to the window itself, so their shortcuts fire without a menu bar. Activate
// is needed because the key clicks only reach an active window.
TEST_F(Undo, KeysWorkWithTheMenuBarHidden) {
    EXPECT_EQ(w().mUndo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(w().mRedo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_TRUE(w().actions().contains(w().mUndo));
    EXPECT_TRUE(w().actions().contains(w().mRedo));
    Activate();
    Type(1, Fahrer, u"Anna"_s);
    CtrlZ();
    EXPECT_EQ(Cell(Fahrer, 1), QString());
    CtrlY();
    EXPECT_EQ(Cell(Fahrer, 1), u"Anna"_s);
}

// A name being typed into a running car's row when its stop comes is a change of its
// own: taking back the stop keeps the name.
TEST_F(Undo, NameBeingTypedWhenTheStopComesIsItsOwnStep) {
    // Crew 12 started at 12150; the stop at 20150 gives 8000 ms, "8,00". The first undo takes back
    // only the stop and the second only the name, so the open edit was committed as a step before
    // the stop.
    Race();
    Activate();
    auto row = [this] { return model().FindRow(Nr, u"12"_s); };
    w().SelectRow(row());
    auto* grid = w().SortGrid1;
    const QModelIndex cell = grid->model()->index(row() - 1, Fahrer);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    ASSERT_TRUE(grid->Editing());
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(u"Neu"_s);

    ticks.Set(20150);
    w().mStopClick();
    // The stop is asserted to have committed the name that was still open in the editor.
    ASSERT_EQ(Cell(Zeit, row()), u"8,00"_s);
    EXPECT_EQ(Cell(Fahrer, row()), u"Neu"_s);
    w().mUndoClick();
    EXPECT_TRUE(model().RowRunning(row()));
    EXPECT_EQ(Cell(Fahrer, row()), u"Neu"_s);
    w().mUndoClick();
    EXPECT_EQ(Cell(Fahrer, row()), u"Fahrer 2"_s);
    EXPECT_TRUE(model().RowRunning(row()));
}

// An undone stop puts the car back on the course with its own start tick: its time
// runs on, and the redo gives back the very same time.
TEST_F(Undo, StopTakenBackRunsOnFromItsStartTick) {
    // Taking back the stop keeps start tick 10150, so at 20150 both panel readings show 20150 -
    // 10150 = 10000 ms.
    Race();
    const QList<QStringList> stopped = model().Rows();
    Activate();
    CtrlZ();
    EXPECT_EQ(UndoStatus(), u"Rückgängig: Stopp Nr. 11"_s);
    EXPECT_EQ(Cell(Zeit, 1), QString());
    EXPECT_EQ(Cell(Hidden, 1), u"10150"_s);
    EXPECT_EQ(w().CurrentRow(), 1);
    EXPECT_TRUE(w().bSTOP->isEnabled());
    EXPECT_FALSE(w().bSTART->isEnabled());
    EXPECT_TRUE(w().Clock->isActive());
    ticks.Set(20150);
    w().ClockTimer();
    EXPECT_EQ(w().PanelTimer->Shown(1), 10000);
    EXPECT_EQ(w().PanelTimer->Shown(0), 10000);
    const RaceSnapshot copy = CrashCopy();
    EXPECT_EQ(copy.rows.value(1).value(Zeit), QString());
    EXPECT_EQ(copy.rows.value(1).value(Hidden), u"10150"_s);

    // Much later: the redo does not take a new time.
    ticks.Set(90000);
    CtrlY();
    EXPECT_EQ(UndoStatus(), u"Wiederhergestellt: Stopp Nr. 11"_s);
    EXPECT_EQ(model().Rows(), stopped);
    EXPECT_EQ(Cell(Zeit, 1), u"4,00"_s);
    EXPECT_EQ(CrashCopy().rows, stopped);

    // Stopping it again now takes the time anew.
    CtrlZ();
    // A fresh stop at 90000 gives 90000 - 10150 = 79850 ms, shown as "1.19,85". It also clears the
    // undo status text.
    w().mStopClick();
    EXPECT_EQ(Cell(Zeit, 1), u"1.19,85"_s);
    EXPECT_EQ(UndoStatus(), QString());
}

TEST_F(Undo, StartTakenBackWaitsAgain) {
    Type(1, Nr, u"7"_s);
    const QList<QStringList> waiting = model().Rows();
    ticks.Set(10000);
    w().mStartClick();
    ASSERT_TRUE(w().bEnd->isEnabled());
    const QList<QStringList> started = model().Rows();

    // The optional must hold a value here; an empty one would mean no step was taken back.
    ASSERT_TRUE(w().Undo().Undo().has_value());
    EXPECT_EQ(model().Rows(), waiting);
    EXPECT_EQ(w().CurrentRow(), 1);
    EXPECT_TRUE(w().bSTART->isEnabled());
    EXPECT_FALSE(w().bEnd->isEnabled());
    EXPECT_FALSE(w().Clock->isActive());
    EXPECT_FALSE(w().Engine().RaceStarted());
    EXPECT_EQ(w().PanelTimer->Shown(0), 0);
    EXPECT_FALSE(CrashCopy().raceStarted);

    // The redo runs at 30000 but must bring back start tick 10150, not a new one. The selection
    // then moves on to row 2, as after the original start.
    ticks.Set(30000);
    ASSERT_TRUE(w().Undo().Redo().has_value());
    EXPECT_EQ(model().Rows(), started);
    EXPECT_EQ(Cell(Hidden, 1), u"10150"_s);
    EXPECT_TRUE(w().Engine().RaceStarted());
    EXPECT_EQ(w().Engine().RaceStartTick(), 10150);
    EXPECT_TRUE(w().bEnd->isEnabled());
    EXPECT_TRUE(w().Clock->isActive());
    EXPECT_EQ(w().CurrentRow(), 2);
    const RaceSnapshot copy = CrashCopy();
    EXPECT_TRUE(copy.raceStarted);
    EXPECT_EQ(copy.rows, started);
}

// Every kind of change comes back whole with one undo and goes again with one redo,
// and the crash-safe copy follows each step.
TEST_F(Undo, EveryChangeOfTheOperatorIsOneStep) {
    // Each case holds a label for the trace, the expected undo status text and the action that
    // changes the race.
    struct Case {
        const char* name;
        QString status;
        std::function<void(Undo&)> change;
    };
    const QString list = dir.filePath(u"liste.txt"_s);
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A tab-separated start list with CRLF endings, a header line and one crew 21.
        f.write("Nr.\tFahrer/Beifahrer\tAuto\tZeit\tSplit\tPlatz\t\r\n"
                "21\tNeu\tGolf\t \t \t \t\r\n");
    }
    const Case cases[] = {
        {"edit", u"Rückgängig: Eingabe Fahrer/Beifahrer, Zeile 2"_s,
         [](Undo& t) { t.Type(2, Fahrer, u"Versehen"_s); }},
        {"erase running row", u"Rückgängig: Zeile entfernen Nr. 12"_s,
         [](Undo& t) {
             t.w().SelectRow(2);
             t.w().Erase1->trigger();
         }},
        {"clear", u"Rückgängig: Protokoll löschen"_s,
         [](Undo& t) {
             // Clearing asks first, so the Yes answer is queued before the click.
             t.dialogs.answers.push_back(app::DlgYesNo::kYes);
             t.w().sbClsAll->click();
         }},
        {"load", u"Rückgängig: Laden liste.txt"_s, [&list](Undo& t) { t.w().LoadStartList(list); }},
        {"paste stop time", u"Rückgängig: Einsetzen aus F.Stopp Nr. 12"_s,
         [](Undo& t) {
             t.w().FStopp1Click();
             t.w().SelectRow(2);
             t.w().PastefromFStoppClick();
         }},
        {"end", u"Rückgängig: Ende"_s,
         [](Undo& t) {
             // Cars are on the course: ENDE asks first.
             t.dialogs.answers.push_back(app::DlgYesNo::kYes);
             t.w().bEnd->click();
         }},
    };
    // Every case starts from the same race, because each loop pass ends with an undo.
    Race();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QStringList> before = model().Rows();
        const bool clock = w().Clock->isActive();
        c.change(*this);
        QCoreApplication::processEvents();
        const QList<QStringList> after = model().Rows();
        const bool clockAfter = w().Clock->isActive();
        // A change that altered neither rows nor clock would make the undo checks prove nothing,
        // so the case stops here.
        ASSERT_TRUE(after != before || clock != clockAfter);

        ASSERT_TRUE(w().Undo().Stack().canUndo());
        w().mUndoClick();
        EXPECT_EQ(UndoStatus(), c.status);
        EXPECT_EQ(model().Rows(), before);
        EXPECT_EQ(w().Clock->isActive(), clock);
        EXPECT_EQ(CrashCopy().rows, before);
        // The running car is still timed from its own start.
        EXPECT_EQ(model().Cell(Hidden, model().FindRow(Nr, u"12"_s)), u"12150"_s);

        w().mRedoClick();
        EXPECT_EQ(model().Rows(), after);
        EXPECT_EQ(w().Clock->isActive(), clockAfter);
        EXPECT_EQ(CrashCopy().rows, after);
        w().mUndoClick();
    }
}

// Two answers are queued: ENDE asks because crew 12 is still running, and the reset asks as well.
// Afterwards the table has 2 rows and no race.
TEST_F(Undo, ResetTakenBackBringsTheRaceBack) {
    Race();
    const QList<QStringList> rows = model().Rows();
    dialogs.answers.push_back(app::DlgYesNo::kYes); // cars on the course: ENDE asks
    w().bEndClick();
    dialogs.answers.push_back(app::DlgYesNo::kYes);
    w().mResetClick();
    ASSERT_FALSE(w().Engine().RaceStarted());
    ASSERT_EQ(model().RowCount(), 2);

    // The undo must restore the rows, the race start 10150 and the ENDE state: the reset button
    // enabled and the clock stopped.
    w().mUndoClick();
    EXPECT_EQ(UndoStatus(), u"Rückgängig: Protokoll zurücksetzen"_s);
    EXPECT_EQ(model().Rows(), rows);
    EXPECT_TRUE(w().Engine().RaceStarted());
    EXPECT_EQ(w().Engine().RaceStartTick(), 10150);
    // As after "ENDE": the reset can be asked for again.
    EXPECT_TRUE(w().bRESET->isEnabled());
    EXPECT_FALSE(w().Clock->isActive());
    const RaceSnapshot copy = CrashCopy();
    EXPECT_EQ(copy.rows, rows);
    EXPECT_TRUE(copy.raceStarted);
    EXPECT_EQ(copy.raceStartTick, 10150);
}

// A clear answered No and a plain row selection must not add a step to the undo stack.
TEST_F(Undo, NothingHappenedNothingToTakeBack) {
    Race();
    const int steps = w().Undo().Stack().count();
    dialogs.answers.push_back(app::DlgYesNo::kNo);
    w().sbClsAllClick();
    w().SelectRow(3);
    EXPECT_EQ(w().Undo().Stack().count(), steps);
}

// In an open cell editor Ctrl+Z is the editor's own; the protocol stays.
TEST_F(Undo, CellEditorKeepsItsOwnUndo) {
    // Ctrl+Z inside the open editor must leave the model rows and the undo status untouched. The
    // following undo of the window must not change the rows either.
    Race();
    Activate();
    const QList<QStringList> rows = model().Rows();
    auto* grid = w().SortGrid1;
    w().SelectRow(3);
    grid->setCurrentIndex(model().index(2, Fahrer));
    grid->edit(model().index(2, Fahrer));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, u"xy"_s);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model().Rows(), rows);
    EXPECT_EQ(w().StatusUndo->text(), QString());
    w().mUndoClick();
    EXPECT_EQ(model().Rows(), rows);
}

} // namespace
