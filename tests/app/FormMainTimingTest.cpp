#include "app/widgets/ProtocolView.h"
#include "app/widgets/RunningRowDelegate.h"
#include "app/widgets/TimeDisplay.h"
#include "support/AppFakes.h"
#include "support/QtPrint.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace protocol;
using testsupport::FormMainFixture;

namespace {

class FormMainTiming : public ::testing::Test, public FormMainFixture {
protected:
    app::FormMain& w() { return *window; }
    ProtocolModel& model() { return window->Protocol(); }
    QString Cell(int col, int row) { return model().Cell(col, row); }

    void TypeCrew(int row, const QString& nr, const QString& crew, const QString& car) {
        if (model().RowCount() <= row) {
            model().SetRowCount(row + 1);
        }
        auto* m = window->SortGrid1->model();
        m->setData(m->index(row - 1, Nr), nr, Qt::EditRole);
        m->setData(m->index(row - 1, Fahrer), crew, Qt::EditRole);
        m->setData(m->index(row - 1, Auto), car, Qt::EditRole);
    }
    // The operator clicks a cell of the row.
    void Select(int row, int col = Zeit) {
        auto* grid = window->SortGrid1;
        const QModelIndex index = model().index(row - 1, col);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        ASSERT_EQ(window->CurrentRow(), row);
    }
    // Each hidden menu command is enabled exactly when its button is, and the button
    // colours follow the enabled states.
    void ExpectInvariants() {
        EXPECT_EQ(w().mStart->isEnabled(), w().bSTART->isEnabled());
        EXPECT_EQ(w().mStop->isEnabled(), w().bSTOP->isEnabled());
        EXPECT_EQ(w().mReset->isEnabled(), w().bRESET->isEnabled());
        const auto& c = w().Engine().Controls();
        EXPECT_EQ(c.startColour == timing::ButtonColour::Green, c.startEnabled);
        EXPECT_EQ(c.stopColour == timing::ButtonColour::Yellow, c.stopEnabled);
    }
    void F5() {
        w().mStart->trigger();
        ExpectInvariants();
    }
    void F9() {
        w().mStop->trigger();
        ExpectInvariants();
    }
};

TEST_F(FormMainTiming, StartUpState) {
    EXPECT_EQ(w().windowTitle(), u"chronivo 1.1");
    EXPECT_EQ(model().RowCount(), 2);
    EXPECT_EQ(model().Row(0), (QStringList{u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s,
                                           u"Split"_s, u"Platz"_s, u"*"_s}));
    EXPECT_TRUE(w().bSTART->isEnabled());
    EXPECT_FALSE(w().bSTOP->isEnabled());
    EXPECT_FALSE(w().bEnd->isEnabled());
    EXPECT_FALSE(w().bRESET->isEnabled());
    EXPECT_FALSE(w().Clock->isActive());
    EXPECT_TRUE(w().TimerDate->isActive());
    EXPECT_FALSE(w().PanelDate->text().isEmpty());
    EXPECT_FALSE(w().MainMenu1->isVisible());
    for (QToolButton* b :
         {w().sbSave, w().sbPrint, w().sbClsAll, w().sbWord, w().sbExcel, w().sbHTML}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_TRUE(w().sbLoad->isEnabled());
    EXPECT_TRUE(w().SortGrid1->isColumnHidden(Hidden));
    EXPECT_TRUE(model().Modified());
    ExpectInvariants();
}

TEST_F(FormMainTiming, ShortcutsOfTheHiddenMenu) {
    struct Item {
        QAction* action;
        QKeySequence key;
    };
    const Item items[] = {
        {w().mStart, QKeySequence(Qt::Key_F5)},
        {w().mStop, QKeySequence(Qt::Key_F9)},
        {w().FStopp1, QKeySequence(Qt::Key_F8)},
        {w().mReset, QKeySequence()},
        {w().LockLSStart1, QKeySequence(Qt::Key_F11)},
        {w().LockLSStopp1, QKeySequence(Qt::Key_F12)},
        {w().mHilfe, QKeySequence(Qt::Key_F1)},
        {w().mCFG, QKeySequence(Qt::Key_F2)},
        {w().Info1, QKeySequence(Qt::Key_F3)},
        {w().Hilfe1, QKeySequence(Qt::ALT | Qt::Key_I)},
        {w().Drucker1, QKeySequence(Qt::ALT | Qt::Key_D)},
    };
    for (const Item& i : items) {
        EXPECT_EQ(i.action->shortcut(), i.key) << i.action->objectName().toStdString();
        // Reachable with the menu bar hidden.
        EXPECT_TRUE(w().actions().contains(i.action)) << i.action->objectName().toStdString();
    }
}

TEST_F(FormMainTiming, F5KeyStartsWithTheMenuBarHidden) {
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    QTest::keyClick(&w(), Qt::Key_F5);
    EXPECT_FALSE(Cell(Hidden, 1).isEmpty());
    EXPECT_TRUE(w().Clock->isActive());
}

TEST_F(FormMainTiming, ThreeCarsOnTheCourse) {
    TypeCrew(1, u"11"_s, u"Anna / Ben"_s, u"Golf"_s);
    TypeCrew(2, u"12"_s, u"Carla / Dirk"_s, u"Polo"_s);
    TypeCrew(3, u"13"_s, u"Eva / Fritz"_s, u"Mini"_s);
    Select(1);

    ticks.Set(10000);
    F5(); // car 11: start tick 10150
    EXPECT_EQ(w().CurrentRow(), 2);
    EXPECT_EQ(Cell(Split, 1), u"0,00");
    EXPECT_EQ(Cell(Platz, 1), u"-");
    EXPECT_EQ(Cell(Hidden, 1), u"10150");
    EXPECT_TRUE(w().bEnd->isEnabled());
    EXPECT_EQ(w().Engine().Controls().endColour, timing::ButtonColour::Red);
    EXPECT_TRUE(w().Clock->isActive());
    EXPECT_EQ(sound.played, QStringList{u"START.wav"_s});

    ticks.Set(20000);
    F5(); // car 12: 20150
    EXPECT_EQ(Cell(Split, 2), u"10,00");
    ticks.Set(30000);
    F5(); // car 13: 30150, and a fresh open row is appended
    EXPECT_EQ(model().RowCount(), 5);
    EXPECT_EQ(Cell(Platz, 4), u"-");
    EXPECT_EQ(w().CurrentRow(), 4);
    EXPECT_FALSE(w().bSTOP->isEnabled());

    // The second car finishes first.
    Select(2);
    EXPECT_TRUE(w().bSTOP->isEnabled());
    ticks.Set(50000);
    F9();
    EXPECT_EQ(Cell(Nr, 1), u"12");
    EXPECT_EQ(Cell(Zeit, 1), u"29,85");
    EXPECT_EQ(Cell(Platz, 1), u"1");
    EXPECT_EQ(Cell(Split, 1), u"0,00");
    // The earliest car still on the course is selected next, and its split is gone.
    EXPECT_EQ(w().CurrentRow(), 2);
    EXPECT_EQ(Cell(Nr, 2), u"11");
    EXPECT_EQ(Cell(Split, 2), QString());
    EXPECT_TRUE(w().bSTOP->isEnabled());

    ticks.Set(55000);
    F9(); // car 11: 44,85
    ticks.Set(56000);
    F9(); // car 13: 25,85, the new leader
    EXPECT_EQ(Cell(Nr, 1), u"13");
    EXPECT_EQ(Cell(Nr, 2), u"12");
    EXPECT_EQ(Cell(Nr, 3), u"11");
    EXPECT_EQ(Cell(Zeit, 1), u"25,85");
    EXPECT_EQ(Cell(Zeit, 3), u"44,85");
    EXPECT_EQ(Cell(Split, 2), u"4,00");
    EXPECT_EQ(Cell(Split, 3), u"19,00");
    EXPECT_EQ(Cell(Platz, 3), u"3");
    EXPECT_EQ(Cell(Fahrer, 3), u"Anna / Ben");
    EXPECT_EQ(w().CurrentRow(), 4);
    EXPECT_TRUE(w().bSTART->isEnabled());
    EXPECT_EQ(w().StatusPanel0->text(), u"4:3");
    EXPECT_TRUE(w().sbSave->isEnabled());
    EXPECT_TRUE(w().sbPrint->isEnabled());
}

TEST_F(FormMainTiming, StopActsOnlyOnARunningSelectedRow) {
    Select(1);
    F5();
    // Row 2 (waiting) is selected: STOP is disabled and F9 changes nothing.
    EXPECT_FALSE(w().mStop->isEnabled());
    ticks.Advance(5000);
    F9();
    EXPECT_EQ(Cell(Zeit, 1), QString());
    // Calling the handler directly is refused as well.
    w().mStopClick();
    EXPECT_EQ(Cell(Zeit, 1), QString());
    Select(1);
    F9();
    EXPECT_EQ(Cell(Zeit, 1), u"4,85");
    // A finished row can neither be started nor stopped again.
    Select(1);
    EXPECT_FALSE(w().mStart->isEnabled());
    EXPECT_FALSE(w().mStop->isEnabled());
}

TEST_F(FormMainTiming, StartNumbering) {
    // Rows 1 to 4 hold these numbers; row 2 is started. A typed number is the crew's
    // and is kept as typed; a blank one gets the lowest number from the row index up
    // that no other row holds.
    struct Case {
        QStringList numbers;
        QString expected;
    };
    const Case cases[] = {
        {{u"5"_s, u"007"_s, u"1"_s, u"9"_s}, u"007"_s},
        {{u"5"_s, u"12a"_s, u"1"_s, u"9"_s}, u"12a"_s},
        {{u"5"_s, u"0"_s, u"1"_s, u"9"_s}, u"0"_s},
        {{u"5"_s, u" 12 "_s, u"1"_s, u"9"_s}, u" 12 "_s},
        {{u"5"_s, u"-4"_s, u"1"_s, u"9"_s}, u"-4"_s},
        {{u"5"_s, QString(), u"1"_s, u"9"_s}, u"2"_s},
        {{u"5"_s, u"  "_s, u"2"_s, u"3"_s}, u"4"_s},
        {{u"5"_s, QString(), u"2"_s, u"x"_s}, u"3"_s},
        {{u"3"_s, QString(), u" 2"_s, u"04"_s}, u"5"_s},
    };
    for (const Case& c : cases) {
        FormMainFixture f;
        ProtocolModel& p = f.window->Protocol();
        p.SetRowCount(6);
        for (int r = 1; r <= 4; ++r) {
            p.SetCell(Nr, r, c.numbers[r - 1]);
        }
        p.SetCell(Fahrer, 2, u"Crew"_s);
        f.window->SelectRow(2);
        f.window->mStart->trigger();
        ASSERT_FALSE(p.Cell(Hidden, 2).isEmpty());
        EXPECT_EQ(p.Cell(Nr, 2), c.expected) << c.numbers.join(u'|').toStdString();
        // The crew's name is kept whatever the number held.
        EXPECT_EQ(p.Cell(Fahrer, 2), u"Crew");
    }
}

TEST_F(FormMainTiming, BlankNumbersOfAnEmptyListCountUpWithTheRows) {
    for (int i = 0; i < 3; ++i) {
        F5();
    }
    EXPECT_EQ(Cell(Nr, 1), u"1");
    EXPECT_EQ(Cell(Nr, 2), u"2");
    EXPECT_EQ(Cell(Nr, 3), u"3");
}

TEST_F(FormMainTiming, RunAcrossTheTickWrap) {
    struct Case {
        core::Tick trigger;
        std::int32_t runMs;
        QString zeit;
    };
    const Case cases[] = {
        {2147483647 - 500, 2000, u"2,00"_s}, // signed wrap inside the run
        {-1000, 5000, u"5,00"_s},            // unsigned wrap (0xFFFFFC18 to small)
        {-100, 1234, u"1,23"_s},             // wrap inside the start delay
    };
    for (const Case& c : cases) {
        FormMainFixture f;
        f.ticks.Set(c.trigger);
        f.window->mStart->trigger();
        f.window->SortGrid1->setCurrentIndex(f.window->Protocol().index(0, Zeit));
        f.ticks.Set(core::TickAdd(c.trigger, 150 + c.runMs));
        f.window->ClockTimer();
        EXPECT_EQ(f.window->PanelTimer->Shown(1), c.runMs / 10 * 10);
        f.window->mStop->trigger();
        EXPECT_EQ(f.window->Protocol().Cell(Zeit, 1), c.zeit) << c.trigger;
        EXPECT_EQ(f.window->Protocol().Cell(Hidden, 1), QString::number(c.runMs));
    }
}

TEST_F(FormMainTiming, StopDuringAnotherCarsStartDelayKeepsItsOwnTime) {
    Select(1);
    ticks.Set(1000);
    F5(); // car 1 starts at 1150
    ticks.Set(5000);
    F5(); // car 2: triggered at 5000, start tick 5150
    EXPECT_EQ(Cell(Hidden, 2), u"5150");
    // Nothing waited: the next event is handled at once, 100 ms after the trigger.
    Select(1);
    ticks.Set(5100);
    F9();
    EXPECT_EQ(Cell(Zeit, 1), u"3,95");
    EXPECT_EQ(Cell(Hidden, 1), u"3950");
}

// A stop is taken only from a car on the course that has really started: a finished row
// keeps its time even when STOP was left enabled, and a stop within the start delay (a
// slip on the keys) leaves the car running.
TEST_F(FormMainTiming, StopNeverOverwritesAFinishAndNeverComesBeforeTheStart) {
    Select(1);
    ticks.Set(1000);
    F5(); // start tick 1150
    Select(1);
    ticks.Set(1100);
    F9();
    EXPECT_EQ(Cell(Zeit, 1), QString());
    EXPECT_EQ(Cell(Hidden, 1), u"1150");
    EXPECT_TRUE(model().RowRunning(1));

    ticks.Set(6150);
    Select(1);
    F9();
    ASSERT_EQ(Cell(Zeit, 1), u"5,00");
    const int row = model().FindRow(Nr, Cell(Nr, 1));
    // The engine is asked to stop the finished row again, as a stale button would.
    w().SelectRow(row);
    ticks.Set(90000);
    w().Engine().Stop(ticks.Now());
    EXPECT_EQ(Cell(Zeit, row), u"5,00");
    EXPECT_EQ(Cell(Hidden, row), u"5000");
}

TEST_F(FormMainTiming, DisplayShowsZeroWithinTheStartDelay) {
    Select(1);
    ticks.Set(1000);
    F5();
    Select(1);
    ticks.Set(1100);
    w().ClockTimer();
    EXPECT_EQ(w().PanelTimer->Shown(0), 0);
    EXPECT_EQ(w().PanelTimer->Shown(1), 0);
    ticks.Set(2400);
    w().ClockTimer();
    EXPECT_EQ(w().PanelTimer->Shown(0), 1250);
    EXPECT_EQ(w().PanelTimer->Shown(1), 1250);
}

TEST_F(FormMainTiming, EndThenSelectingARowEnablesStartAgain) {
    TypeCrew(2, u"2"_s, u"B"_s, QString());
    Select(1);
    ticks.Set(1000);
    F5();
    ticks.Set(3000);
    dialogs.answers = {app::DlgYesNo::kYes};
    w().bEnd->click();
    ExpectInvariants();
    EXPECT_FALSE(w().Clock->isActive());
    EXPECT_FALSE(w().bSTART->isEnabled());
    EXPECT_FALSE(w().bSTOP->isEnabled());
    EXPECT_FALSE(w().bEnd->isEnabled());
    EXPECT_TRUE(w().bRESET->isEnabled());
    EXPECT_EQ(w().Engine().Controls().resetColour, timing::ButtonColour::Black);

    Select(2);
    ExpectInvariants();
    EXPECT_TRUE(w().bSTART->isEnabled());
    ticks.Set(10000);
    F5();
    // The race clock goes on from the first start; ENDE stays disabled.
    EXPECT_TRUE(w().Clock->isActive());
    EXPECT_FALSE(w().bEnd->isEnabled());
    EXPECT_TRUE(w().bRESET->isEnabled());
    EXPECT_EQ(Cell(Split, 2), u"9,00");
}

TEST_F(FormMainTiming, ResetAnsweredNoThenYes) {
    Select(1);
    F5();
    dialogs.answers = {app::DlgYesNo::kYes};
    w().bEnd->click();
    dialogs.shown.clear();
    ASSERT_TRUE(w().bRESET->isEnabled());

    dialogs.answers = {app::DlgYesNo::kNo};
    w().mReset->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].question, u"Protokoll wird gelöscht?");
    EXPECT_EQ(dialogs.shown[0].yesCaption, u"OK");
    EXPECT_EQ(dialogs.shown[0].noCaption, u"Abbrechen");
    EXPECT_EQ(dialogs.shown[0].focused, u"CancelBtn");
    EXPECT_EQ(w().YesNoDialog()->OKBtn->text(), u"Ja");
    EXPECT_EQ(w().YesNoDialog()->CancelBtn->text(), u"Nein");
    EXPECT_FALSE(Cell(Hidden, 1).isEmpty());
    EXPECT_TRUE(w().bRESET->isEnabled());

    w().ListBoxStopp->addItem(u"9:05.03,07"_s);
    dialogs.answers = {app::DlgYesNo::kYes};
    w().bRESET->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    ExpectInvariants();
    EXPECT_EQ(model().RowCount(), 2);
    EXPECT_EQ(Cell(Hidden, 1), QString());
    EXPECT_EQ(Cell(Nr, 0), u"Nr.");
    EXPECT_TRUE(w().bSTART->isEnabled());
    EXPECT_FALSE(w().bRESET->isEnabled());
    EXPECT_FALSE(w().Engine().RaceStarted());
    EXPECT_EQ(w().ListBoxStopp->count(), 0);
    EXPECT_EQ(w().CurrentRow(), 1);
    EXPECT_EQ(w().YesNoDialog()->OKBtn->text(), u"Ja");

    // After a reset the next start is the first of a new race again.
    ticks.Set(90000);
    F5();
    EXPECT_EQ(Cell(Split, 1), u"0,00");
    EXPECT_TRUE(w().bEnd->isEnabled());
}

TEST_F(FormMainTiming, EndAsksOnlyWithCarsOnTheCourseAndNamesTheirNumber) {
    for (int i = 0; i < 3; ++i) {
        F5();
    }
    // Two of the three still run.
    Select(2);
    ticks.Advance(4000);
    F9();
    ASSERT_EQ(w().Engine().RunningCount(), 2);

    dialogs.answers = {app::DlgYesNo::kNo};
    w().bEnd->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].question, u"2 Fahrzeuge sind noch auf der Strecke. Rennen beenden?");
    EXPECT_EQ(dialogs.shown[0].focused, u"CancelBtn");
    // No leaves the race as it was.
    EXPECT_TRUE(w().Clock->isActive());
    EXPECT_TRUE(w().bEnd->isEnabled());
    EXPECT_FALSE(w().bRESET->isEnabled());
    EXPECT_TRUE(w().bSTOP->isEnabled());

    // With every car in, ENDE ends at once. Each stop selects the next car on course.
    F9();
    F9();
    ASSERT_EQ(w().Engine().RunningCount(), 0);
    w().bEnd->click();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_FALSE(w().Clock->isActive());
    EXPECT_TRUE(w().bRESET->isEnabled());
}

// Enter, keypad Enter and Space on a focused run button all do the same.
TEST_F(FormMainTiming, EnterOnAFocusedRunButtonActsAsSpaceDoes) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},
        {Qt::Key_Space, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        FormMainFixture f;
        app::FormMain& win = *f.window;
        win.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
        win.mStart->trigger();
        win.SelectRow(1);
        f.ticks.Advance(2000);
        win.mStop->trigger();
        // ENDE (no car on the course: no question).
        win.bEnd->setFocus();
        QTest::keyClick(win.bEnd, c.key, c.modifiers);
        EXPECT_TRUE(f.dialogs.shown.empty()) << c.key;
        ASSERT_TRUE(win.bRESET->isEnabled()) << c.key;
        ASSERT_TRUE(win.bRESET->hasFocus()) << "ENDE gives 00:00 the focus";
        // "00:00" asks its question.
        f.dialogs.answers = {app::DlgYesNo::kNo};
        QTest::keyClick(win.bRESET, c.key, c.modifiers);
        ASSERT_EQ(f.dialogs.shown.size(), 1u) << c.key;
        EXPECT_EQ(f.dialogs.shown[0].question, u"Protokoll wird gelöscht?");
        // START has no keyboard action of its own: F5 starts.
        win.SelectRow(2);
        ASSERT_TRUE(win.bSTART->isEnabled());
        win.bSTART->setFocus();
        QTest::keyClick(win.bSTART, c.key, c.modifiers);
        EXPECT_TRUE(win.Protocol().Cell(Hidden, 2).isEmpty()) << c.key;
    }
}

TEST_F(FormMainTiming, CarsOnTheCourseAreMarkedAndShowTheirRunningTime) {
    TypeCrew(1, u"1"_s, u"A"_s, QString());
    TypeCrew(2, u"2"_s, u"B"_s, QString());
    TypeCrew(3, u"3"_s, u"C"_s, QString());
    ticks.Set(10000);
    F5(); // row 1 starts at 10150
    ticks.Set(11000);
    F5(); // row 2 at 11150
    Select(1);
    ticks.Set(12000);
    F9();
    // Ranked: row 1 the finished car, row 2 the one started at 11150, row 3 waits.
    ASSERT_EQ(Cell(Hidden, 2), u"11150");
    ticks.Set(14560);
    w().ClockTimer();
    app::ProtocolView* grid = w().SortGrid1;
    EXPECT_EQ(grid->RunningCellsRepainted(), 1) << "only the running row's Zeit cell";

    auto painted = [&](int row, int col) {
        return grid->RunningRows()->StyleFor(model().index(row - 1, col));
    };
    const QStyleOptionViewItem running = painted(2, Zeit);
    EXPECT_EQ(running.text, u"3,41");
    EXPECT_EQ(running.backgroundBrush.color(), app::RunningRowDelegate::kRunningBackground);
    EXPECT_EQ(painted(2, Fahrer).backgroundBrush.color(),
              app::RunningRowDelegate::kRunningBackground);
    // The protocol itself keeps the cell empty.
    EXPECT_EQ(Cell(Zeit, 2), QString());
    EXPECT_EQ(model().data(model().index(1, Zeit), Qt::DisplayRole).toString(), QString());
    // Finished and waiting rows look as before.
    EXPECT_EQ(painted(1, Zeit).text, u"1,85");
    EXPECT_EQ(painted(1, Fahrer).backgroundBrush.style(), Qt::NoBrush);
    EXPECT_EQ(painted(3, Zeit).text, QString());
    EXPECT_EQ(painted(3, Zeit).backgroundBrush.style(), Qt::NoBrush);

    // The next tick draws the time on.
    ticks.Set(15000);
    w().ClockTimer();
    EXPECT_EQ(painted(2, Zeit).text, u"3,85");
}

TEST_F(FormMainTiming, AnyMouseButtonPressedOnStartStarts) {
    QTest::mousePress(w().bSTART, Qt::RightButton);
    EXPECT_FALSE(Cell(Hidden, 1).isEmpty());
    // The press acted; the release adds nothing.
    QTest::mouseRelease(w().bSTART, Qt::RightButton);
    EXPECT_EQ(model().RowCount(), 3);
    // STOPP acts on the press too, once a running row is selected.
    Select(1);
    ticks.Advance(2000);
    QTest::mousePress(w().bSTOP, Qt::MiddleButton);
    EXPECT_EQ(Cell(Zeit, 1), u"1,85");
}

TEST_F(FormMainTiming, NonIntegerStartTickReportsAnError) {
    model().SetCell(Hidden, 1, u"abc"_s);
    Select(1);
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(w().bSTOP->isEnabled());
    // The row is not waiting: a start must not overwrite what its hidden cell holds.
    w().Engine().Start(ticks.Now());
    EXPECT_EQ(Cell(Hidden, 1), u"abc");
    EXPECT_EQ(Cell(Platz, 1), QString());
}

TEST_F(FormMainTiming, CloseAsksAndNoKeepsTheWindow) {
    Select(1);
    F5();
    dialogs.answers = {app::DlgYesNo::kNo};
    EXPECT_FALSE(w().close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].question, u"1 Fahrzeug ist noch auf der Strecke. Beenden?");
    EXPECT_EQ(dialogs.shown[0].yesCaption, u"Ja");
    EXPECT_TRUE(w().isVisible());
    EXPECT_TRUE(w().Clock->isActive());

    // With every car in, the question is the plain one.
    Select(1);
    ticks.Advance(2000);
    F9();
    dialogs.answers = {app::DlgYesNo::kNo};
    EXPECT_FALSE(w().close());
    EXPECT_EQ(dialogs.shown.back().question, u"Beenden?");
}

TEST_F(FormMainTiming, EraseAndClear) {
    TypeCrew(1, u"1"_s, u"A"_s, QString());
    TypeCrew(2, u"2"_s, u"B"_s, QString());
    TypeCrew(3, u"3"_s, u"C"_s, QString());
    Select(2);
    // A right click on another row opens the menu without moving the current row.
    const QRect r3 = w().SortGrid1->visualRect(model().index(2, Fahrer));
    QTest::mousePress(w().SortGrid1->viewport(), Qt::RightButton, {}, r3.center());
    EXPECT_EQ(w().CurrentRow(), 2);
    w().Erase1->trigger();
    EXPECT_EQ(model().RowCount(), 3);
    EXPECT_EQ(Cell(Fahrer, 1), u"A");
    EXPECT_EQ(Cell(Fahrer, 2), u"C");
    EXPECT_EQ(w().CurrentRow(), 2);

    dialogs.answers = {app::DlgYesNo::kYes};
    w().sbClsAll->click();
    EXPECT_EQ(dialogs.shown.back().question, u"Protokoll löschen?");
    EXPECT_EQ(model().RowCount(), 2);
    EXPECT_EQ(Cell(Fahrer, 1), QString());
    EXPECT_TRUE(model().Modified());
    EXPECT_FALSE(w().sbClsAll->isEnabled());
}

TEST_F(FormMainTiming, PrintButtonNeedsAPrinter) {
    printers.present = false;
    TypeCrew(2, u"2"_s, u"B"_s, QString());
    w().UpdateProtocolButtons();
    EXPECT_TRUE(w().sbSave->isEnabled());
    EXPECT_FALSE(w().sbPrint->isEnabled());
}

TEST_F(FormMainTiming, HeaderClicksSortOnceRankingHasRun) {
    TypeCrew(1, u"2"_s, u"Bert"_s, QString());
    TypeCrew(2, u"1"_s, u"Anna"_s, QString());
    QHeaderView* header = w().SortGrid1->horizontalHeader();
    auto clickHeader = [&](int col, Qt::MouseButton button = Qt::LeftButton) {
        const int x = header->sectionViewportPosition(col) + header->sectionSize(col) / 2;
        QTest::mouseClick(header->viewport(), button, {}, QPoint(x, header->height() / 2));
    };
    clickHeader(Fahrer);
    EXPECT_EQ(Cell(Fahrer, 1), u"Bert"); // no sorting before the first ranking

    Select(1);
    F5();
    Select(1);
    ticks.Advance(3000);
    EXPECT_FALSE(header->isSortIndicatorShown()) << "no mark before the first ranking";
    F9();
    // The ranking sorted by "Zeit", ascending, and the mark says so.
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), Zeit);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(Fahrer);
    EXPECT_EQ(Cell(Fahrer, 1), u"Anna");
    EXPECT_EQ(header->sortIndicatorSection(), Fahrer);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(Fahrer);
    EXPECT_EQ(Cell(Fahrer, 1), u"Bert");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(Nr, Qt::RightButton);
    EXPECT_EQ(Cell(Nr, 1), u"2");
    EXPECT_EQ(header->sortIndicatorSection(), Nr);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // The next ranking sorts by time again, and the mark follows.
    Select(2);
    F5();
    Select(2);
    ticks.Advance(2000);
    F9();
    EXPECT_EQ(header->sortIndicatorSection(), Zeit);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(FormMainTiming, OnlyTheNameColumnsAreEditable) {
    auto* m = w().SortGrid1->model();
    for (int c = 0; c < kColumnCount; ++c) {
        EXPECT_EQ(m->flags(m->index(0, c)).testFlag(Qt::ItemIsEditable), c <= Auto) << c;
        EXPECT_EQ(m->setData(m->index(0, c), u"x"_s, Qt::EditRole), c <= Auto) << c;
    }
    // Selecting a name cell switches to cell selection with editing, a time cell back
    // to whole rows without it.
    Select(1, Fahrer);
    EXPECT_NE(w().SortGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w().SortGrid1->selectionBehavior(), QAbstractItemView::SelectItems);
    Select(1, Split);
    EXPECT_EQ(w().SortGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w().SortGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(FormMainTiming, TheLogoGrowsWithTheWindowKeepingItsProportions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(dir.filePath(u"rally.jpg"_s)));
    FormMainFixture f;
    f.services.executablePath = dir.filePath(u"rally"_s);
    f.window = std::make_unique<app::FormMain>(f.services);
    f.window->resize(792, 472);
    f.window->show();
    QApplication::processEvents();
    const QSize small = f.window->ImageLogo->pixmap().size();
    ASSERT_FALSE(small.isEmpty());
    EXPECT_NEAR(small.width(), 2 * small.height(), 2);

    f.window->resize(1400, 900);
    QApplication::processEvents();
    const QSize large = f.window->ImageLogo->pixmap().size();
    EXPECT_GT(large.width(), small.width() * 3 / 2);
    EXPECT_NEAR(large.width(), 2 * large.height(), 2);
    // It stays inside its area.
    const QWidget* area = f.window->ImageLogo->parentWidget();
    EXPECT_TRUE(area->rect().contains(f.window->ImageLogo->geometry()));
}

TEST_F(FormMainTiming, FahrerColumnTakesTheRestOfTheWidth) {
    w().resize(1000, 600);
    QApplication::processEvents();
    const int client = w().SortGrid1->viewport()->width();
    EXPECT_EQ(w().SortGrid1->columnWidth(Fahrer), client - 402);
    EXPECT_EQ(w().SortGrid1->columnWidth(Nr), 52);
    EXPECT_EQ(w().SortGrid1->columnWidth(Zeit), 98);
}

} // namespace
