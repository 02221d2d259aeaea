/*
 * Tests the scoreboard window: screen choice as tables of cases, placement on two screens in a
 * child process, the lines and pixels of each section, the clock, which parts repaint, that input
 * changes nothing, the layout across screen sizes, and the remembered screen in the settings.
 * SampleRace supplies the data; the ShownBoard fixture shows it at 1280x720 and waits until the
 * window is exposed. Flush is called after SetData, Tick or screen changes so that updates are
 * delivered before anything is checked. LitPixels and PaintRegions check drawing, and ClockDigits
 * reads the clock's visible Digit children in order.
 */
#include "app/scoreboard/Scoreboard.h"
#include "app/scoreboard/ScreenChoice.h"
#include "app/widgets/Digit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegion>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using app::Scoreboard;
using app::ScoreboardData;

namespace {

// A hill-climb in its second run: a car on course, one just finished.
ScoreboardData SampleRace() {
    // The selected car runs from tick 5000 with no stopped time, which the clock tests build their
    // ticks on.
    ScoreboardData d;
    d.title = u"Bergrennen Hohenstein"_s;
    d.runName = u"2. Lauf"_s;
    d.selected = {u"14"_s, u"Jonas Wagner"_s, u"Opel Kadett GSi"_s, true, 5000, 0};
    // The finisher ranks second with a gap, which the board shows as the line "Platz 2", "+0,64".
    d.lastFinisher = {u"9"_s,    u"Eva Lind / Jan Roth"_s, u"Renault Clio RS"_s, u"1:02,87"_s, 2,
                      u"+0,64"_s};
    const QStringList crews = {u"Anna Berg"_s,  u"Eva Lind / Jan Roth"_s, u"Tom Weiß"_s,
                               u"Max Brandt"_s, u"Nina Koch"_s,           u"Lea Vogt"_s};
    // Six ranking rows: rank i+1, number i+3, time "1:0" plus 2+i plus ",23", no gap for the
    // leader, "+i,00" after; i = 0 gives rank 1, number "3", "1:02,23" and an empty gap.
    for (int i = 0; i < crews.size(); ++i) {
        d.top10.append({i + 1, QString::number(i + 3), crews[i], u"VW Golf GTI"_s, u"F2"_s,
                        u"1:0"_s + QString::number(2 + i) + u",23"_s,
                        i == 0 ? QString() : u"+"_s + QString::number(i) + u",00"_s});
    }
    d.nextStarters = {{u"15"_s, u"Paul Kurz"_s, u"BMW 318is"_s},
                      {u"16"_s, u"Ida Sommer"_s, u"Mini Cooper S"_s}};
    return d;
}

// SampleRace has no overall results, so without this the Overall section stays empty and takes no
// space.
ScoreboardData WithOverall(ScoreboardData d) {
    d.overall = {{1, u"3"_s, u"Anna Berg"_s, u"F2"_s, u"2:04,11"_s},
                 {2, u"9"_s, u"Eva Lind / Jan Roth"_s, u"F2"_s, u"2:05,02"_s}};
    return d;
}

// Posted events such as update requests are sent first, then pending events are processed, so the
// resulting paints happen before the checks.
void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Spins the event loop in 10 ms slices for up to 5 s until the native window exists and is
// exposed, and reports whether it got there.
bool WaitExposed(QWidget& w) {
    QElapsedTimer waited;
    waited.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    Flush();
    return w.windowHandle() && w.windowHandle()->isExposed();
}

// Pixels in r that are not the black background.
int LitPixels(const QImage& image, const QRect& r) {
    int lit = 0;
    // Clipping keeps pixel() inside the image when a rect reaches past its edge; an empty rect
    // counts zero.
    const QRect clipped = r.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            // A gray above 40 counts as lit, so very dark edge pixels count as background.
            lit += qGray(image.pixel(x, y)) > 40 ? 1 : 0;
        }
    }
    return lit;
}

// The visible digits of the clock from left to right.
QString ClockDigits(const Scoreboard& board) {
    // Sorting by x gives reading order; hidden digits are skipped, so the text holds only what the
    // viewer sees.
    auto digits = board.findChildren<app::Digit*>();
    std::sort(digits.begin(), digits.end(),
              [](const app::Digit* a, const app::Digit* b) { return a->x() < b->x(); });
    QString text;
    for (const app::Digit* d : digits) {
        if (!d->isHidden()) {
            text += QString::number(d->Value());
        }
    }
    return text;
}

// Collects the regions a widget is asked to paint.
class PaintRegions : public QObject {
public:
    QRegion painted;
    int paints = 0;

protected:
    // Returns false so the widget still paints; the filter only records.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// Showing and waiting for exposure makes grabs and paint events come from a real window.
class ShownBoard : public ::testing::Test {
protected:
    void SetUp() override {
        board_.resize(1280, 720);
        board_.SetData(SampleRace());
        board_.show();
        ASSERT_TRUE(WaitExposed(board_));
    }
    Scoreboard board_;
};

} // namespace

// The remembered screen wins when present, else the first screen that is not the primary, else the
// primary, and -1 with no screens; with primary 7 out of range for two screens, index 0 counts as
// primary and 1 is chosen.
TEST(ScreenChoice, PicksRememberedElseSecondElsePrimary) {
    struct Case {
        const char* what;
        QStringList screens;
        int primary;
        QString remembered;
        int expected;
    };
    const std::vector<Case> cases = {
        {"no screen at all", {}, 0, u"HDMI-1"_s, -1},
        {"one screen", {u"eDP-1"_s}, 0, {}, 0},
        {"second screen when there is one", {u"eDP-1"_s, u"HDMI-1"_s}, 0, {}, 1},
        {"the primary may come second", {u"HDMI-1"_s, u"eDP-1"_s}, 1, {}, 0},
        {"remembered screen, even the primary", {u"eDP-1"_s, u"HDMI-1"_s}, 0, u"eDP-1"_s, 0},
        {"remembered third screen", {u"eDP-1"_s, u"HDMI-1"_s, u"DP-2"_s}, 0, u"DP-2"_s, 2},
        {"remembered screen gone, second left", {u"eDP-1"_s, u"DP-2"_s}, 0, u"HDMI-1"_s, 1},
        {"remembered screen gone, primary alone", {u"eDP-1"_s}, 0, u"HDMI-1"_s, 0},
        {"primary out of range counts as the first", {u"eDP-1"_s, u"HDMI-1"_s}, 7, {}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::ChooseScreen(c.screens, c.primary, c.remembered), c.expected) << c.what;
    }
}

// A move is remembered only when the board's current screen differs from where it was placed and
// is still in the list; an empty current screen never counts.
TEST(ScreenChoice, OnlyTheOperatorsMoveIsRemembered) {
    struct Case {
        const char* what;
        QStringList screens;
        QString placedOn;
        QString now;
        bool remembered;
    };
    const QStringList both = {u"eDP-1"_s, u"HDMI-1"_s};
    const std::vector<Case> cases = {
        {"dragged to the other screen", both, u"eDP-1"_s, u"HDMI-1"_s, true},
        {"still where it was placed", both, u"HDMI-1"_s, u"HDMI-1"_s, false},
        {"its screen went, the system moved it", {u"eDP-1"_s}, u"HDMI-1"_s, u"eDP-1"_s, false},
        {"arrived on a screen already gone", both, u"eDP-1"_s, u"DP-3"_s, false},
        {"no screen", both, u"eDP-1"_s, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::OperatorMovedBoard(c.screens, c.placedOn, c.now), c.remembered) << c.what;
    }
}

// Runs the given test again in a process of its own whose offscreen platform has two
// screens, a laptop's and a TV's; true in that process.
static bool InTwoScreenProcess(const char* filter) {
    // The variable marks the child, which returns true and runs the test body itself.
    if (qEnvironmentVariableIsSet("CHRONIVO_TWO_SCREEN_CHILD")) {
        return true;
    }
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Two screens side by side for the offscreen platform, the second beginning where the first
    // ends at x 1366.
    file.write(R"({"screens": [
        {"name": "eDP-1", "x": 0, "y": 0, "width": 1366, "height": 768,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "HDMI-1", "x": 1366, "y": 0, "width": 1920, "height": 1080,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"CHRONIVO_TWO_SCREEN_CHILD"_s, u"1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen:configfile="_s + config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this same test binary with a filter so the child runs only the named test.
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter="_s + QString::fromLatin1(filter)});
    EXPECT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Checking the summary line keeps a child whose filter matched nothing from counting as a
    // pass.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // In the parent the body is not run; the child's outcome was already checked through EXPECT.
    return false;
}

TEST(ScoreboardScreens, GoesToTheSecondScreenUnlessAnotherIsRemembered) {
    if (!InTwoScreenProcess("ScoreboardScreens.GoesToTheSecondScreenUnlessAnotherIsRemembered")) {
        return;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen* primary = QGuiApplication::primaryScreen();
    // Whichever of the two is not the primary.
    QScreen* second = screens[0] == primary ? screens[1] : screens[0];

    Scoreboard board;
    board.PlaceOnScreen();
    ASSERT_TRUE(WaitExposed(board));
    EXPECT_EQ(board.screen(), second);
    EXPECT_EQ(board.geometry(), second->geometry());
    EXPECT_TRUE(board.isFullScreen());
    // The message says placing is not an operator choice, so nothing may be remembered here.
    EXPECT_TRUE(board.RememberedScreen().isEmpty()) << "placing is not a choice to remember";

    // Setting the remembered screen moves the board as soon as events are flushed, keeping it at
    // that screen's full geometry.
    board.SetRememberedScreen(primary->name());
    Flush();
    EXPECT_EQ(board.screen(), primary);
    EXPECT_EQ(board.geometry(), primary->geometry());
    EXPECT_EQ(board.RememberedScreen(), primary->name());
}

TEST(Scoreboard, IsAPlainBlackWindowThatTakesNoInput) {
    Scoreboard board;
    EXPECT_EQ(board.objectName(), u"Scoreboard"_s);
    EXPECT_EQ(board.windowTitle(), u"Anzeigetafel"_s);
    EXPECT_TRUE(board.isWindow());
    EXPECT_EQ(board.cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(board.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(board.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    for (const QWidget* child : board.findChildren<QWidget*>()) {
        EXPECT_NE(qobject_cast<const app::Digit*>(child), nullptr)
            << "only digits: " << child->metaObject()->className();
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
    }
    board.resize(1280, 720);
    // grab renders the widget even though it was never shown; a pixel near the bottom-left corner
    // must be plain black.
    const QImage empty = board.grab().toImage();
    EXPECT_EQ(empty.pixelColor(5, empty.height() - 5), QColor(Qt::black));
}

TEST_F(ShownBoard, ShowsEverySectionOfTheRace) {
    // SectionLines gives each section's rows as string lists; value() yields an empty list for a
    // row that is not there.
    EXPECT_EQ(board_.SectionLines(Scoreboard::Title).value(0),
              QStringList({u"Bergrennen Hohenstein"_s, u"2. Lauf"_s}));
    EXPECT_EQ(board_.SectionLines(Scoreboard::Selected).value(1),
              QStringList({u"14"_s, u"Jonas Wagner"_s, u"Opel Kadett GSi"_s}));
    const auto& finisher = board_.SectionLines(Scoreboard::LastFinisher);
    ASSERT_EQ(finisher.size(), 5);
    EXPECT_EQ(finisher[1], QStringList({u"9"_s, u"Eva Lind / Jan Roth"_s}));
    EXPECT_EQ(finisher[3].value(0), u"1:02,87"_s);
    // The finisher's rank is shown as "Platz 2" together with its gap.
    EXPECT_EQ(finisher[4], QStringList({u"Platz 2"_s, u"+0,64"_s}));
    const auto& top = board_.SectionLines(Scoreboard::Top10);
    ASSERT_EQ(top.size(), 2 + 6); // caption, header, six crews
    EXPECT_EQ(top[2], QStringList({u"1."_s, u"3"_s, u"Anna Berg"_s, u"VW Golf GTI"_s, u"F2"_s,
                                   u"1:02,23"_s, QString()}));
    EXPECT_EQ(board_.SectionLines(Scoreboard::NextStarters).size(), 3);
    // With no overall data the section has neither lines nor space on the board.
    EXPECT_TRUE(board_.SectionLines(Scoreboard::Overall).isEmpty());
    EXPECT_TRUE(board_.SectionRect(Scoreboard::Overall).isEmpty());

    const QImage shot = board_.grab().toImage();
    // More than 50 lit pixels in each section's rect shows text was drawn there, the clock
    // included.
    for (const auto s : {Scoreboard::Title, Scoreboard::Selected, Scoreboard::Clock,
                         Scoreboard::LastFinisher, Scoreboard::Top10, Scoreboard::NextStarters}) {
        EXPECT_GT(LitPixels(shot, board_.SectionRect(s)), 50) << "section " << s;
    }

    board_.SetData(WithOverall(SampleRace()));
    Flush();
    ASSERT_FALSE(board_.SectionRect(Scoreboard::Overall).isEmpty());
    // Index 3 is the second overall row: two leading lines come before the first.
    EXPECT_EQ(board_.SectionLines(Scoreboard::Overall).value(3),
              QStringList({u"2."_s, u"9"_s, u"Eva Lind / Jan Roth"_s, u"F2"_s, u"2:05,02"_s}));
    EXPECT_GT(LitPixels(board_.grab().toImage(), board_.SectionRect(Scoreboard::Overall)), 50);
}

TEST_F(ShownBoard, LongListsAreCutToWhatTheBoardHolds) {
    // Twenty more rows each on top of six ranks and two starters: the ranking is cut at ten rows
    // after its two leading lines, the starters at three after one.
    ScoreboardData d = SampleRace();
    for (int i = 0; i < 20; ++i) {
        d.top10.append({7 + i, QString::number(40 + i), u"Fahrer"_s, u"Auto"_s, u"F1"_s,
                        u"2:00,00"_s, u"+1,00"_s});
        d.nextStarters.append({QString::number(60 + i), u"Fahrer"_s, u"Auto"_s});
    }
    board_.SetData(d);
    EXPECT_EQ(board_.SectionLines(Scoreboard::Top10).size(), 2 + 10);
    EXPECT_EQ(board_.SectionLines(Scoreboard::Top10).last().value(0), u"10."_s);
    EXPECT_EQ(board_.SectionLines(Scoreboard::NextStarters).size(), 1 + 3);
}

TEST(Scoreboard, ClockFollowsTheSelectedCar) {
    struct Case {
        const char* what;
        bool running;
        core::Tick start;
        core::Tick now;
        std::int32_t elapsed;
        std::int32_t shown;
        QString digits;
    };
    // Starting 500 ticks before the type's maximum, TickAdd wraps past it, and the clock must
    // still show the true difference.
    const core::Tick late = std::numeric_limits<core::Tick>::max() - 500;
    // Times show as H MM SS hundredths, cut down not rounded: 61234 ms is 0:01:01.23, giving 61230
    // and "0010123"; 3725670 ms gives "1020567"; a tick before the start shows zero; a stopped car
    // shows its elapsed time whatever the tick.
    const std::vector<Case> cases = {
        {"running", true, 5000, 5000 + 61234, 0, 61230, u"0010123"_s},
        {"running across the wrap", true, late, core::TickAdd(late, 3725670), 0, 3725670,
         u"1020567"_s},
        {"tick before the start", true, 5000, 4000, 0, 0, u"0000000"_s},
        {"stopped shows its time", false, 5000, 900000, 83456, 83450, u"0012345"_s},
    };
    for (const Case& c : cases) {
        Scoreboard board;
        ScoreboardData d = SampleRace();
        d.selected.running = c.running;
        d.selected.startTick = c.start;
        d.selected.elapsedMs = c.elapsed;
        board.SetData(d);
        board.Tick(c.now);
        EXPECT_EQ(board.ShownClock(), c.shown) << c.what;
        EXPECT_EQ(ClockDigits(board), c.digits) << c.what;
    }
}

// Accuracy 2, 1 and 0 keep hundredths, tenths or no fraction; 83456 ms then reads "0012345",
// "001234" or "00123".
TEST(Scoreboard, AccuracyHidesFractionDigits) {
    struct Case {
        int accuracy;
        QString digits;
    };
    for (const Case& c : std::vector<Case>{{2, u"0012345"_s}, {1, u"001234"_s}, {0, u"00123"_s}}) {
        Scoreboard board;
        ScoreboardData d = SampleRace();
        d.accuracy = c.accuracy;
        d.selected.running = false;
        d.selected.elapsedMs = 83456;
        board.SetData(d);
        EXPECT_EQ(ClockDigits(board), c.digits) << c.accuracy;
    }
}

TEST_F(ShownBoard, TickRepaintsOnlyTheClock) {
    // The first tick sets a baseline; the second moves 83456 to 83466, changing only the
    // hundredths from 45 to 46.
    board_.Tick(5000 + 83456);
    Flush();
    const QImage before = board_.grab().toImage();
    PaintRegions board;
    // The filter sits on the board alone, so paints of its Digit children are not counted.
    board_.installEventFilter(&board);
    board_.Tick(5000 + 83466);
    Flush();
    EXPECT_EQ(board.paints, 0) << "the board's own text is not repainted on a tick";
    board_.removeEventFilter(&board);
    const QImage after = board_.grab().toImage();

    const QRect clock = board_.SectionRect(Scoreboard::Clock);
    int changedInClock = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            // Every pixel that differs must lie in the clock's rect.
            if (before.pixel(x, y) != after.pixel(x, y)) {
                ASSERT_TRUE(clock.contains(x, y)) << x << "," << y;
                ++changedInClock;
            }
        }
    }
    EXPECT_GT(changedInClock, 0);

    // A car that is not running keeps its time whatever the tick says.
    ScoreboardData stopped = board_.Data();
    stopped.selected.running = false;
    stopped.selected.elapsedMs = 70000;
    board_.SetData(stopped);
    board_.Tick(5000 + 99999);
    EXPECT_EQ(board_.ShownClock(), 70000);
}

TEST_F(ShownBoard, NewDataRepaintsOnlyTheSectionsThatChanged) {
    PaintRegions painted;
    board_.installEventFilter(&painted);

    // Equal data must cause no paint at all.
    board_.SetData(board_.Data());
    Flush();
    EXPECT_EQ(painted.paints, 0) << "the same data again";

    ScoreboardData d = board_.Data();
    d.nextStarters.removeFirst();
    board_.SetData(d);
    Flush();
    EXPECT_GT(painted.paints, 0);
    // Subtracting the section's rect leaves nothing, so every painted area lies within
    // NextStarters.
    EXPECT_EQ(painted.painted.subtracted(board_.SectionRect(Scoreboard::NextStarters)), QRegion());

    // A finish: the finisher and the ranking change, the titles and starters do not.
    painted.painted = QRegion();
    // A new finisher and a new leader change only the LastFinisher and Top10 sections.
    d.lastFinisher = {u"14"_s, u"Jonas Wagner"_s, u"Opel Kadett GSi"_s, u"1:01,90"_s, 1, {}};
    d.top10.prepend(
        {1, u"14"_s, u"Jonas Wagner"_s, u"Opel Kadett GSi"_s, u"F2"_s, u"1:01,90"_s, {}});
    board_.SetData(d);
    Flush();
    const QRegion expected = QRegion(board_.SectionRect(Scoreboard::LastFinisher)) +
                             board_.SectionRect(Scoreboard::Top10);
    EXPECT_FALSE(painted.painted.isEmpty());
    EXPECT_EQ(painted.painted.subtracted(expected), QRegion());
    EXPECT_EQ(board_.SectionLines(Scoreboard::LastFinisher)[3].value(0), u"1:01,90"_s);
}

TEST_F(ShownBoard, ClicksAndKeysChangeNothingButDoubleClickTogglesFullScreen) {
    const ScoreboardData before = board_.Data();
    const auto lines = board_.SectionLines(Scoreboard::Top10);
    // Left and right clicks on a grid every 120 by 90 pixels, then keys including Escape, must
    // leave the data, the ranking lines and the window's visibility unchanged.
    for (int y = 10; y < board_.height(); y += 90) {
        for (int x = 10; x < board_.width(); x += 120) {
            QTest::mouseClick(&board_, Qt::LeftButton, {}, QPoint(x, y));
            QTest::mouseClick(&board_, Qt::RightButton, {}, QPoint(x, y));
        }
    }
    for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Delete}) {
        QTest::keyClick(&board_, static_cast<Qt::Key>(key));
    }
    Flush();
    EXPECT_EQ(board_.Data(), before);
    EXPECT_EQ(board_.SectionLines(Scoreboard::Top10), lines);
    EXPECT_TRUE(board_.isVisible());

    ASSERT_FALSE(board_.isFullScreen());
    // Each left double click toggles full screen.
    QTest::mouseDClick(&board_, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_TRUE(board_.isFullScreen());
    QTest::mouseDClick(&board_, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(board_.isFullScreen());
}

// For each size, with and without overall data: every non-empty section lies inside the board and
// overlaps no other, only Overall may be empty and only without its data, and each digit sits
// inside the clock, overlaps no other digit and is at least the given share of the height tall.
TEST(Scoreboard, LayoutFitsEveryScreenSize) {
    // The clock is the board's biggest thing: at least this part of the height (on 4:3
    // screens its width limits it).
    struct Case {
        QSize size;
        double clockShare;
    };
    const std::vector<Case> cases = {{{1920, 1080}, 0.2},
                                     {{1280, 720}, 0.2},
                                     {{3840, 2160}, 0.2},
                                     {{1024, 768}, 0.15},
                                     {{800, 600}, 0.15}};
    for (const bool overall : {false, true}) {
        for (const auto& [size, clockShare] : cases) {
            Scoreboard board;
            board.SetData(overall ? WithOverall(SampleRace()) : SampleRace());
            board.resize(size);
            // A hidden widget takes its new size when it is first drawn.
            board.grab();
            const std::string what = std::to_string(size.width()) + "x" +
                                     std::to_string(size.height()) + (overall ? " overall" : "");
            std::vector<QRect> rects;
            for (int s = 0; s < Scoreboard::SectionCount; ++s) {
                const QRect r = board.SectionRect(static_cast<Scoreboard::Section>(s));
                if (r.isEmpty()) {
                    EXPECT_TRUE(s == Scoreboard::Overall && !overall) << what << " section " << s;
                    continue;
                }
                EXPECT_TRUE(board.rect().contains(r)) << what << " section " << s;
                for (const QRect& other : rects) {
                    EXPECT_FALSE(r.intersects(other)) << what << " section " << s;
                }
                rects.push_back(r);
            }
            const QRect clock = board.SectionRect(Scoreboard::Clock);
            std::vector<QRect> digits;
            for (const app::Digit* d : board.findChildren<app::Digit*>()) {
                EXPECT_TRUE(clock.contains(d->geometry())) << what;
                for (const QRect& other : digits) {
                    EXPECT_FALSE(d->geometry().intersects(other)) << what;
                }
                digits.push_back(d->geometry());
                EXPECT_GE(d->height(), clockShare * size.height()) << what;
            }
        }
    }
}

// The settings file is written before the board reads it, so the remembered screen comes from the
// file.
TEST(Scoreboard, RemembersItsScreenInTheSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(u"board.ini"_s);
    const QString key = u"Anzeigetafel/Bildschirm"_s;
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(key, u"HDMI-9"_s);
    }
    Scoreboard board;
    // SetScreenSetting reads the remembered screen from the given file and key.
    board.SetScreenSetting(file, key);
    EXPECT_EQ(board.RememberedScreen(), u"HDMI-9"_s);

    // That screen is not connected: the board goes to the only one there is, and the
    // remembered screen stays for when it returns.
    board.PlaceOnScreen();
    ASSERT_TRUE(WaitExposed(board));
    EXPECT_EQ(board.screen(), QGuiApplication::primaryScreen());
    EXPECT_TRUE(board.isFullScreen());
    EXPECT_EQ(board.RememberedScreen(), u"HDMI-9"_s);
    // Falling back to another screen leaves the stored value untouched.
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(key).toString(), u"HDMI-9"_s);

    const QString here = QGuiApplication::primaryScreen()->name();
    // Choosing a screen writes it to the settings file at once.
    board.SetRememberedScreen(here);
    Flush();
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(key).toString(), here);
    EXPECT_EQ(board.screen(), QGuiApplication::primaryScreen());
}
