/*
 * Exercises the main window's file work: the F8 time-of-day list and its paste, the save and open
 * dialogs, start-list import from text and workbooks, the autosave, and the crash copy with its
 * restore question. Each test builds FormMain windows from one FormMainServices that SetUp points
 * at a fake tick source, scripted dialogs and a settable wall clock. A second window in the same
 * test therefore sees the same ticks, answers and crash store. RunRace leaves a mix of running and
 * finished rows to act on. Crash tests set crashStoreDir, and sometimes bootId, before the first
 * window, then drop a window without FormDestroy to leave what a killed program leaves.
 */
#include "app/FormMain.h"
#include "app/IDialogs.h"
#include "app/dialogs/DlgYesNo.h"
#include "app/widgets/TimeDisplay.h"
#include "core/IWallClock.h"
#include "event/RaceCopyFile.h"
#include "protocol/CrashSafeStore.h"
#include "protocol/ProtocolTextFile.h"
#include "reports/ExcelExport.h"
#include "reports/ReportFixtures.h"
#include "support/FakeTicks.h"
#include "support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using protocol::Hidden;
using protocol::Zeit;

namespace {

// Now returns whatever a test last put into now; until a test sets it, that is a default, null
// QDateTime.
class FakeWallClock : public core::IWallClock {
public:
    QDateTime Now() const override { return now; }
    QDateTime now;
};

// Answers every dialog as a test tells it and remembers what was asked.
class FakeDialogs : public app::IDialogs {
public:
    // Records the dialog's question text and returns answer unchanged, so a test can script yes,
    // no or any other code, such as 0 for a question left unanswered.
    int RunYesNo(app::DlgYesNo& dialog) override {
        questions.append(dialog.Question());
        return answer;
    }
    void ShowError(const QString& text) override { errors.append(text); }
    // Info messages land in errors as well, so a check that errors stays empty also fails on any
    // info text.
    void ShowInfo(const QString&, const QString& text) override { errors.append(text); }
    // Both file dialogs go through Answer, so a test checks the name, filters and entry shown in
    // the same way for saving and for opening.
    QString GetSaveFileName(QWidget*, const QString&, const QString& fileName,
                            const QStringList& filters, int* filterIndex) override {
        return Answer(fileName, filters, filterIndex);
    }
    QString GetOpenFileName(QWidget*, const QString&, const QString& fileName,
                            const QStringList& filters, int* filterIndex) override {
        return Answer(fileName, filters, filterIndex);
    }

    // Every question is answered yes unless a test sets otherwise.
    int answer = app::DlgYesNo::kYes;
    QStringList questions;
    QStringList errors;
    // The next file dialog's answer: a path (empty cancels) and the entry chosen.
    QString path;
    // Reported back as the chosen filter entry; the tests count entries from 1, as four filters
    // answered with 1 to 4 show.
    int chosen = 1;
    // What the last file dialog was shown with.
    QString shownName;
    QStringList shownFilters;
    int shownIndex = 0;

private:
    // Stores what the dialog was shown with, reading *filterIndex before changing it, so the
    // window must pass a valid pointer. The entry is overwritten only when path is non-empty, so a
    // cancel hands back the index unchanged together with an empty path.
    QString Answer(const QString& fileName, const QStringList& filters, int* filterIndex) {
        shownName = fileName;
        shownFilters = filters;
        shownIndex = *filterIndex;
        if (!path.isEmpty()) {
            *filterIndex = chosen;
        }
        return path;
    }
};

// A missing or unreadable file yields an empty array, so it simply compares unequal to any
// expected content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates an existing file, so this both creates inputs and overwrites an earlier
// save.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class FormMainFiles : public ::testing::Test {
protected:
    // Every pointer aims at a fixture member, which outlives each window MakeWindow returns. The
    // title also names the autosave: lauf.txt in the working directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.wallClock = &wallClock;
        services.title = u"lauf"_s;
    }

    // A fresh window on the same services each time; the restore tests build one, drop it and
    // build another to play a restart.
    std::unique_ptr<app::FormMain> MakeWindow() {
        return std::make_unique<app::FormMain>(services);
    }

    // Three cars started one after another, the second stopped.
    void RunRace(app::FormMain& w) {
        // Each start takes the next row, with 1000 ticks between starts; row 2 is then stopped
        // 60000 ticks later, so rows 1 and 3 stay on course.
        for (int i = 0; i < 3; ++i) {
            w.mStartClick();
            ticks.Advance(1000);
        }
        w.SelectRow(2);
        ticks.Advance(60000);
        w.mStopClick();
        // Delivers queued events before the test inspects the window.
        QCoreApplication::processEvents();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    testsupport::FakeTicks ticks{500000};
    FakeDialogs dialogs;
    FakeWallClock wallClock;
    app::FormMainServices services;
};

} // namespace

// F8 with no run going adds the wall clock's time of day as H:MM.SS,hh and makes it current.
// Hundredths are cut, not rounded: 14:00:00.999 shows ,99, and 9:05:03.070 gives 9:05.03,07.
TEST_F(FormMainFiles, F8AppendsTheTimeOfDayAndSelectsIt) {
    auto w = MakeWindow();
    const QDate day(2026, 5, 1);
    const QList<std::pair<QTime, QString>> cases = {
        {QTime(9, 5, 3, 70), u"9:05.03,07"_s},
        {QTime(14, 0, 0, 999), u"14:00.00,99"_s},
        {QTime(0, 0, 0, 0), u"0:00.00,00"_s},
        {QTime(0, 0, 0, 0), u"0:00.00,00"_s}, // the same hundredth twice: two entries
    };
    for (const auto& [time, text] : cases) {
        wallClock.now = QDateTime(day, time);
        w->FStopp1->trigger(); // F8, with no run going
        EXPECT_EQ(w->ListBoxStopp->currentItem()->text(), text);
    }
    // Four cases give four entries: the repeated midnight time was appended again rather than
    // merged, and the newest is current at row 3.
    EXPECT_EQ(w->ListBoxStopp->count(), 4);
    EXPECT_EQ(w->ListBoxStopp->currentRow(), 3);
    EXPECT_FALSE(w->ListBoxStopp->isVisible());
}

TEST_F(FormMainFiles, PasteWritesOnlyZeitOfTheCurrentRow) {
    auto w = MakeWindow();
    w->PastefromFStoppClick(); // nothing to paste yet
    EXPECT_EQ(w->Protocol().Cell(Zeit, 1), QString());

    w->mStartClick(); // row 1 runs, row 2 is current
    w->SelectRow(1);
    // Hidden holds row 1's start tick; the paste must leave it alone and fill only Zeit.
    const QString tick = w->Protocol().Cell(Hidden, 1);
    wallClock.now = QDateTime(QDate(2026, 5, 1), QTime(10, 11, 12, 130));
    // Records the time of day 10:11:12.130 as 10:11.12,13. The paste then copies it into Zeit of
    // the current row, and the entry stays in the list.
    w->FStopp1Click();
    w->PastefromFStoppClick();
    EXPECT_EQ(w->Protocol().Cell(Zeit, 1), u"10:11.12,13"_s);
    EXPECT_EQ(w->Protocol().Cell(Hidden, 1), tick);
    EXPECT_EQ(w->ListBoxStopp->count(), 1);
}

TEST_F(FormMainFiles, SaveDialogWritesTheTextFileAndRemembersTheEntry) {
    auto w = MakeWindow();
    RunRace(*w);
    // The remembered entry is what the dialog opens on: 1 here, checked through shownIndex.
    w->Settings().filterInd = 1;
    dialogs.path = Path(u"ergebnis.txt"_s);
    dialogs.chosen = 1;
    w->sbSaveClick();
    EXPECT_EQ(dialogs.shownIndex, 1);
    EXPECT_EQ(dialogs.shownFilters.size(), 4);
    EXPECT_FALSE(dialogs.shownName.endsWith(u".txt"_s)) << "the chosen type adds it";
    // The text entry writes exactly the bytes ProtocolTextBytes makes for the same protocol.
    EXPECT_EQ(ReadAll(dialogs.path), protocol::ProtocolTextBytes(w->Protocol()));
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // The next save starts from the chosen name; another entry is remembered.
    dialogs.path = Path(u"ergebnis.html"_s);
    dialogs.chosen = 4;
    w->sbSaveClick();
    // The name offered next is the last chosen path without its extension, and entry 4 becomes the
    // remembered one.
    EXPECT_EQ(dialogs.shownName, Path(u"ergebnis"_s));
    EXPECT_EQ(w->Settings().filterInd, 4);
    // The entry, not the extension, chooses the writer: a Word document under a .txt name.
    dialogs.path = Path(u"bericht.txt"_s);
    dialogs.chosen = 3;
    w->sbSaveClick();
    // The dialog opens on 4, the entry remembered from the save before.
    EXPECT_EQ(dialogs.shownIndex, 4);
    EXPECT_TRUE(ReadAll(dialogs.path).startsWith("PK")) << "a zip container, not text";

    dialogs.path.clear(); // cancelled
    w->sbSaveClick();
    // Cancelling leaves the entry remembered from the last completed save, 3.
    EXPECT_EQ(w->Settings().filterInd, 3);
}

TEST_F(FormMainFiles, FailedSaveShowsTheFileAndKeepsTheOldOne) {
    auto w = MakeWindow();
    RunRace(*w);
    // A 4000-character cell makes the text file larger than the 1024-byte limit set below, so that
    // write cannot finish.
    w->Protocol().SetCell(protocol::Fahrer, 1, QString(4000, u'x'));

    // A folder that cannot be created.
    WriteFile(Path(u"kein-ordner"_s), "x");
    // A plain file already holds the name kein-ordner, so the folder for this path cannot be made.
    dialogs.path = Path(u"kein-ordner/ergebnis.txt"_s);
    w->sbSaveClick();
    ASSERT_EQ(dialogs.errors.size(), 1);
    // The message is the fixed text followed by the full path the dialog returned.
    EXPECT_EQ(dialogs.errors[0], u"Der Schreibfehler der Datei: "_s + dialogs.path);

    // A full disk while writing over an earlier save.
    dialogs.path = Path(u"ergebnis.txt"_s);
    WriteFile(dialogs.path, "Vorlauf\r\n");
    {
        // FileSizeLimit holds only for this block; Active is asserted so the test stops where the
        // limit cannot be set.
        const testsupport::FileSizeLimit full(1024);
        ASSERT_TRUE(full.Active());
        w->sbSaveClick();
    }
    ASSERT_EQ(dialogs.errors.size(), 2);
    EXPECT_EQ(dialogs.errors[1], u"Der Schreibfehler der Datei: "_s + dialogs.path);
    // The failed save left the earlier file's bytes as they were, not a cut-off mix.
    EXPECT_EQ(ReadAll(dialogs.path), QByteArray("Vorlauf\r\n"));
}

TEST_F(FormMainFiles, LoadDialogReplacesTheProtocolAndEndsTheRaceClock) {
    auto w = MakeWindow();
    RunRace(*w);
    // RunRace left the race clock running, which the load must end.
    ASSERT_TRUE(w->Engine().RaceStarted());
    const QString list = Path(u"startliste.csv"_s);
    // A header plus two entries, separated by semicolons, with CRLF line ends.
    WriteFile(list, "Nr.;Fahrer;Auto\r\n7;Anna;Golf\r\n8;Bert;Polo\r\n");
    w->Settings().filterInd = 3; // a save entry the open dialog lacks
    dialogs.path = list;
    dialogs.chosen = 1;
    w->sbLoadClick();
    // The open dialog has only two entries, so the remembered 3 falls back to 1.
    EXPECT_EQ(dialogs.shownIndex, 1);
    EXPECT_EQ(dialogs.shownFilters.size(), 2);
    // Four rows: the header, the two list entries and one more row after them.
    EXPECT_EQ(w->Protocol().RowCount(), 4);
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 2), u"Bert"_s);
    EXPECT_FALSE(w->Engine().RaceStarted());
    // The load puts the cursor on row 1 and enables start for the first car.
    EXPECT_EQ(w->CurrentRow(), 1);
    EXPECT_TRUE(w->Engine().Controls().startEnabled);
    EXPECT_EQ(w->Settings().filterInd, 1);

    // The save dialog now offers the loaded list's name.
    dialogs.path.clear();
    w->sbSaveClick();
    // A successful load makes its file's name, without extension, the next save name.
    EXPECT_EQ(dialogs.shownName, Path(u"startliste"_s));

    // The file's content decides the reader, not the entry: text under the Excel entry.
    const QString other = Path(u"andere.txt"_s);
    WriteFile(other, "1;X\r\n");
    dialogs.path = other;
    dialogs.chosen = 2;
    w->sbLoadClick();
    // Read as text even though entry 2 was chosen, and entry 2 is still remembered.
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 1), u"X"_s);
    EXPECT_EQ(w->Settings().filterInd, 2);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
}

TEST_F(FormMainFiles, LoadWhileCarsAreOnCourseAsksFirst) {
    auto w = MakeWindow();
    RunRace(*w);
    // A snapshot of every row, to prove a declined question leaves the protocol untouched.
    const QList<QStringList> before = testsupport::ProtocolRows(w->Protocol());
    const QString list = Path(u"liste.txt"_s);
    WriteFile(list, "7;Anna\r\n");
    dialogs.path = list;
    // The two cars RunRace leaves on course make the window ask before loading.
    dialogs.answer = app::DlgYesNo::kNo;
    w->sbLoadClick();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0],
              u"2 Fahrzeuge sind noch auf der Strecke.\nTrotzdem eine Startliste laden?"_s);
    EXPECT_TRUE(dialogs.shownFilters.isEmpty()) << "no file dialog after a no";
    EXPECT_EQ(testsupport::ProtocolRows(w->Protocol()), before);

    dialogs.answer = app::DlgYesNo::kYes;
    // Yes lets the file dialog run, and the list replaces the race.
    w->sbLoadClick();
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 1), u"Anna"_s);
    // Nothing on course now: no question.
    w->sbLoadClick();
    // One question came from the no and one from the yes; this third load asked none.
    EXPECT_EQ(dialogs.questions.size(), 2);
}

TEST_F(FormMainFiles, AfterAnyLoadTheRaceClockShowsZeroUntilTheNextStart) {
    const QString text = Path(u"liste.txt"_s);
    WriteFile(text, "7;Anna\r\n8;Bert\r\n");
    const QString workbook = Path(u"liste.xlsx"_s);
    {
        // A header, one entry and an empty row, exported to a workbook that the load reads back.
        protocol::ProtocolModel list;
        testsupport::FillProtocol(list, {{u"Nr."_s}, {u"7"_s, u"Anna"_s}, {}});
        QString error;
        ASSERT_TRUE(reports::ExportExcel(list, u"Start"_s, workbook, &error));
    }
    // Both readers must end the race clock in the same way, each tried in a fresh window.
    for (const QString& file : {text, workbook}) {
        auto w = MakeWindow();
        RunRace(*w);
        w->ClockTimer();
        ASSERT_GT(w->PanelTimer->Shown(0), 0);
        w->LoadStartList(file);
        // 5000 ticks later the clock still shows 0, so the load stopped it rather than starting a
        // new race clock.
        ticks.Advance(5000);
        w->ClockTimer();
        EXPECT_EQ(w->PanelTimer->Shown(0), 0) << file.toStdString();
        // The next start begins a new race clock.
        w->mStartClick();
        ticks.Advance(2000);
        w->ClockTimer();
        // 2000 ticks after the new start the panel is expected within 10 of 1850, that is 1840 to
        // 1860.
        EXPECT_NEAR(w->PanelTimer->Shown(0), 2000 - 150, 10) << file.toStdString();
    }
}

TEST_F(FormMainFiles, ResultsWorkbookContinuesOnTheOpenRow) {
    const QString path = Path(u"ergebnis.xlsx"_s);
    protocol::ProtocolModel results;
    // Two finished rows with times and an open row: a results workbook, not a bare start list.
    testsupport::FillProtocol(results, {{u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s},
                                        {u"1"_s, u"Anna"_s, u"Golf"_s, u"58,10"_s},
                                        {u"2"_s, u"Bob"_s, u"Polo"_s, u"1.02,50"_s},
                                        {}});
    QString error;
    ASSERT_TRUE(reports::ExportExcel(results, u"Lauf"_s, path, &error));
    auto w = MakeWindow();
    w->LoadStartList(path);
    ASSERT_EQ(w->Protocol().RowCount(), 4);
    // The cursor lands on row 3, the first row without a time, and start is enabled for it.
    EXPECT_EQ(w->CurrentRow(), 3);
    EXPECT_TRUE(w->Engine().Controls().startEnabled);
    EXPECT_EQ(w->StatusPanel0->text(), u"3:2"_s);
    // F5 starts the open row; the winner's finished row keeps its time and place.
    w->mStartClick();
    EXPECT_EQ(w->Protocol().Cell(Zeit, 1), u"58,10"_s);
    EXPECT_EQ(w->Protocol().Cell(protocol::Platz, 1), u"1"_s);
    // A loaded time comes with no start tick; only the row just started gets one.
    EXPECT_TRUE(w->Protocol().Cell(Hidden, 1).isEmpty());
    EXPECT_FALSE(w->Protocol().Cell(Hidden, 3).isEmpty());
}

TEST_F(FormMainFiles, TheFileContentChoosesTheReaderOnEveryPath) {
    const QString disguised = Path(u"liste.txt"_s); // a workbook under a text name
    {
        protocol::ProtocolModel list;
        testsupport::FillProtocol(list, {{u"Nr."_s}, {u"7"_s, u"Anna"_s}, {u"8"_s, u"Bert"_s}, {}});
        QString error;
        ASSERT_TRUE(reports::ExportExcel(list, u"Start"_s, disguised, &error));
    }
    auto w = MakeWindow();
    dialogs.path = disguised;
    dialogs.chosen = 1; // "Textdatei"
    w->sbLoadClick();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    // Four rows, so the file was read as a workbook, not as text.
    ASSERT_EQ(w->Protocol().RowCount(), 4);
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 2), u"Bert"_s);

    // The cell is changed first so that the second load visibly rewrites it.
    w->Protocol().SetCell(protocol::Fahrer, 1, u"anders"_s);
    w->LoadStartList(disguised); // the command line
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 1), u"Anna"_s);
}

TEST_F(FormMainFiles, BinaryOrMissingFilesAreNamedAndKeepTheProtocol) {
    auto w = MakeWindow();
    RunRace(*w);
    // Yes passes the cars-on-course question, so each load reaches the read.
    dialogs.answer = app::DlgYesNo::kYes;
    const QList<QStringList> before = testsupport::ProtocolRows(w->Protocol());
    const QString binary = Path(u"bild.txt"_s);
    // Binary bytes under a .txt name.
    WriteFile(binary, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // A folder carrying a file's name: it exists but cannot be read as a file.
    QDir().mkpath(Path(u"ordner.txt"_s));
    struct Case {
        QString path;
        QString says;
    };
    const Case cases[] = {
        {binary, u"keine Textdatei"_s},
        {Path(u"fehlt.txt"_s), u"gibt es nicht"_s},
        {Path(u"ordner.txt"_s), u"kann nicht gelesen werden"_s},
    };
    for (const Case& c : cases) {
        // Each case runs both through the open dialog and through the direct LoadStartList path.
        for (const bool viaDialog : {true, false}) {
            dialogs.errors.clear();
            if (viaDialog) {
                dialogs.path = c.path;
                w->sbLoadClick();
            } else {
                w->LoadStartList(c.path);
            }
            // Exactly one message, and it names both the path and what was wrong with it.
            ASSERT_EQ(dialogs.errors.size(), 1) << c.path.toStdString();
            EXPECT_TRUE(dialogs.errors[0].contains(c.path) && dialogs.errors[0].contains(c.says))
                << dialogs.errors[0].toStdString();
            EXPECT_EQ(testsupport::ProtocolRows(w->Protocol()), before) << c.path.toStdString();
            // A failed read also leaves the race clock running.
            EXPECT_TRUE(w->Engine().RaceStarted());
        }
    }
}

TEST_F(FormMainFiles, FailedImportKeepsTheSaveDialogsEntryAndName) {
    auto w = MakeWindow();
    const QString list = Path(u"startliste.txt"_s);
    WriteFile(list, "7;Anna\r\n");
    dialogs.path = list;
    dialogs.chosen = 1;
    w->sbLoadClick();
    // This successful load sets the remembered entry and the next save name.
    ASSERT_EQ(w->Settings().filterInd, 1);

    const QString broken = Path(u"kaputt.xlsx"_s);
    WriteFile(broken, "PK\x03\x04 kaputt");
    dialogs.path = broken;
    dialogs.chosen = 2;
    // The broken workbook fails, and neither its entry 2 nor its name is taken over.
    w->sbLoadClick();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(w->Settings().filterInd, 1);
    dialogs.path.clear();
    w->sbSaveClick();
    EXPECT_EQ(dialogs.shownName, Path(u"startliste"_s));
    // Save still offers startliste and entry 1 from the last good load.
    EXPECT_EQ(dialogs.shownIndex, 1);
}

TEST_F(FormMainFiles, StartListFromTheCommandLine) {
    auto w = MakeWindow();
    const QString list = Path(u"liste.txt"_s);
    // A tab-separated line whose UTF-8 bytes must come out as the name checked below.
    WriteFile(list, "3\tDvo\xC5\x99\xC3\xA1k\tFabia\r\n");
    w->LoadStartList(list);
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 1), u"Dvořák"_s);
    // The header, the one entry and one more row.
    EXPECT_EQ(w->Protocol().RowCount(), 3);
    // A missing file leaves the earlier list in place.
    w->LoadStartList(Path(u"fehlt.txt"_s));
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 1), u"Dvořák"_s);
}

TEST_F(FormMainFiles, AutosaveWritesTitleTxtInTheWorkingDirectorySilently) {
    // The working directory is changed for this test and set back at the end; the window lives
    // inside the block, so it is gone before that.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        auto w = MakeWindow();
        RunRace(*w);
        w->AutosaveProtocol();
        // The autosave is <title>.txt, byte for byte the same as the text save.
        EXPECT_EQ(ReadAll(Path(u"lauf.txt"_s)), protocol::ProtocolTextBytes(w->Protocol()));
        // A name that cannot be written is skipped without a message.
        QFile::remove(Path(u"lauf.txt"_s));
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"lauf.txt"_s));
        w->AutosaveProtocol();
        EXPECT_TRUE(dialogs.errors.isEmpty());
    }
    QDir::setCurrent(before);
}

TEST_F(FormMainFiles, KilledRaceIsRestoredWithItsRunningRowsAndRaceClock) {
    // Every window in this test keeps its crash copy under races in the temporary folder.
    services.crashStoreDir = Path(u"races"_s);
    protocol::RaceSnapshot before;
    QString firstCopy;
    {
        auto w = MakeWindow();
        RunRace(*w);
        // Row 3 still runs, so the restore must bring back both the cursor and a running row.
        w->SelectRow(3); // a running row is current
        QCoreApplication::processEvents();
        for (int r = 0; r < w->Protocol().RowCount(); ++r) {
            before.rows.append(w->Protocol().Row(r));
        }
        before.raceStartTick = w->Engine().RaceStartTick();
        // The copy file this first window writes; its bytes are read once the window is gone.
        firstCopy = w->CrashStore()->CurrentFile();
        EXPECT_FALSE(w->OfferRestore()) << "a first start has nothing to restore";
        // The window goes without its orderly end; the marker is left as a kill leaves it.
    }
    // Kept to show later that restoring does not rewrite the file it read from.
    const QByteArray copy = ReadAll(firstCopy);

    // Time passes between the kill and the restart, so the restored car's time has to include it.
    ticks.Advance(5000);
    auto w = MakeWindow();
    // dialogs.answer is still yes, so the question is accepted.
    ASSERT_TRUE(w->OfferRestore());
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(dialogs.questions[0].startsWith(u"Das Programm wurde nicht ordentlich beendet. "
                                                "Letztes Protokoll wiederherstellen?"_s))
        << dialogs.questions[0].toStdString();
    ASSERT_EQ(w->Protocol().RowCount(), before.rows.size());
    for (int r = 0; r < before.rows.size(); ++r) {
        EXPECT_EQ(w->Protocol().Row(r), before.rows[r]) << "row " << r;
    }
    // The cursor, the button states, the race start tick and the running clock all come back as
    // they were.
    EXPECT_EQ(w->CurrentRow(), 3);
    EXPECT_TRUE(w->Engine().Controls().stopEnabled);
    EXPECT_FALSE(w->Engine().Controls().startEnabled);
    EXPECT_TRUE(w->Engine().RaceStarted());
    EXPECT_EQ(w->Engine().RaceStartTick(), before.raceStartTick);
    EXPECT_TRUE(w->Clock->isActive());

    // The car still on the course is timed from its start before the crash.
    const core::Tick start = before.rows[3][Hidden].toInt();
    // Stopping row 3, the current row, writes its elapsed ticks into Hidden: now minus the start
    // tick from before the crash.
    w->mStopClick();
    const int row = w->Protocol().FindRow(protocol::Nr, u"3"_s);
    EXPECT_EQ(w->Protocol().Cell(Hidden, row).toInt(), ticks.Now() - start);
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadAll(firstCopy), copy) << "the copy restored from stays as it was";
    // Work after the restore goes to a new copy file.
    EXPECT_NE(w->CrashStore()->CurrentFile(), firstCopy);

    // An orderly end removes the marker: the next start asks nothing.
    w->FormDestroy();
    w.reset();
    dialogs.questions.clear();
    auto again = MakeWindow();
    EXPECT_FALSE(again->OfferRestore());
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

TEST_F(FormMainFiles, AfterARebootRunningRowsWaitAgainAndTheOperatorIsTold) {
    services.crashStoreDir = Path(u"races"_s);
    // The id differs for the second window below, which the window must take for a reboot.
    services.bootId = u"boot-before"_s;
    protocol::RaceSnapshot before;
    {
        auto w = MakeWindow();
        RunRace(*w);
        for (int r = 0; r < w->Protocol().RowCount(); ++r) {
            before.rows.append(w->Protocol().Row(r));
        }
    }

    // The machine started again: its tick counter began anew.
    services.bootId = u"boot-after"_s;
    // Ticks restart low, as after a reboot, so start ticks from before cannot be measured against
    // now.
    ticks.Set(1234);
    auto w = MakeWindow();
    ASSERT_TRUE(w->OfferRestore());
    int running = 0;
    // Row 0 is the header; a row counts as running when it has a start tick in Hidden and no Zeit.
    for (int r = 1; r < before.rows.size(); ++r) {
        const QStringList& old = before.rows[r];
        const bool wasRunning = !old[Hidden].trimmed().isEmpty() && old[Zeit].trimmed().isEmpty();
        running += wasRunning ? 1 : 0;
        const QStringList now = w->Protocol().Row(r);
        // Finished runs keep their time values; a start tick from before the reboot goes.
        EXPECT_EQ(now[Hidden], wasRunning ? QString() : old[Hidden]) << "row " << r;
        EXPECT_EQ(now[Zeit], old[Zeit]) << "row " << r;
        EXPECT_EQ(now[protocol::Nr], old[protocol::Nr]) << "row " << r;
    }
    // RunRace left two running rows, so exactly two lose their start ticks.
    ASSERT_EQ(running, 2);
    EXPECT_FALSE(w->Engine().RaceStarted());
    // One message tells the operator about the reboot and names the affected cars by Nr.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(u"neu gestartet"_s));
    EXPECT_TRUE(dialogs.errors[0].contains(u"Nr. "_s));
}

TEST_F(FormMainFiles, DeclinedRestoreLeavesAnEmptyProtocol) {
    services.crashStoreDir = Path(u"races"_s);
    {
        auto w = MakeWindow();
        RunRace(*w);
    }
    dialogs.answer = app::DlgYesNo::kNo;
    auto w = MakeWindow();
    EXPECT_FALSE(w->OfferRestore());
    EXPECT_EQ(dialogs.questions.size(), 1);
    // Declining throws the old race away: the new window keeps its own empty protocol, a header
    // and one blank row.
    EXPECT_EQ(w->Protocol().RowCount(), 2);
    EXPECT_EQ(w->Protocol().Cell(protocol::Nr, 1), QString());
}

TEST_F(FormMainFiles, AutosaveOfALaterStartKeepsTheEarlierRaceInItsCopy) {
    services.crashStoreDir = Path(u"races"_s);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QString raceCopy;
    QStringList times;
    {
        auto w = MakeWindow();
        RunRace(*w);
        raceCopy = w->CrashStore()->CurrentFile();
        // Hidden of every row below the header, as the race left them.
        for (int r = 1; r < w->Protocol().RowCount(); ++r) {
            times.append(w->Protocol().Cell(Hidden, r));
        }
        w->FormDestroy();
    }
    {
        // Started and closed again at once: the autosave now holds the header only.
        auto w = MakeWindow();
        w->FormDestroy();
    }
    QDir::setCurrent(before);
    // The header-only text of an empty protocol, tab-separated, with a trailing tab.
    EXPECT_EQ(ReadAll(Path(u"lauf.txt"_s)),
              QByteArray("Nr.\tFahrer/Beifahrer\tAuto\tZeit\tSplit\tPlatz\t\r\n"));
    // The first race's copy still holds its Hidden values after the second, empty run.
    const auto copy = event::RaceCopyFile().Read(raceCopy);
    ASSERT_TRUE(copy);
    QStringList kept;
    for (int r = 1; r < copy->rows.size(); ++r) {
        kept.append(copy->rows[r][Hidden]);
    }
    EXPECT_EQ(kept, times);
    // Only one race file exists: the empty second run left none of its own.
    EXPECT_EQ(QDir(Path(u"races"_s)).entryList({u"race-*.chev"_s}, QDir::Files).size(), 1);
}

namespace {

// The orderly end writes the autosave into the working folder: a test's own folder.
class InFolder {
public:
    // Switches the working directory for its lifetime and switches back on destruction. Declared
    // before any window, it outlives them, so their orderly-end autosaves land in the test's
    // folder.
    explicit InFolder(const QString& path) : before_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~InFolder() { QDir::setCurrent(before_); }

private:
    QString before_;
};

// Every row, header included, for comparing whole protocols.
QList<QStringList> Rows(app::FormMain& w) {
    QList<QStringList> rows;
    for (int r = 0; r < w.Protocol().RowCount(); ++r) {
        rows.append(w.Protocol().Row(r));
    }
    return rows;
}

} // namespace

TEST_F(FormMainFiles, EveryWayOfEndingARaceKeepsItsCopyAsLastWritten) {
    services.crashStoreDir = Path(u"races"_s);
    const InFolder work(dir.path());
    const QString list = Path(u"liste.txt"_s);
    WriteFile(list, "8\tNeu\tPolo\r\n");
    const QString workbook = Path(u"liste.xlsx"_s);
    protocol::RaceSnapshot other;
    {
        // A separate run produces the start list, a workbook and a snapshot, which the cases below
        // load or restore over a live race.
        auto w = MakeWindow();
        w->LoadStartList(list);
        ASSERT_TRUE(w->SaveAsExcel(workbook));
        other.rows = Rows(*w);
        w->FormDestroy();
    }
    // Each case ends a running race in a different way.
    struct Case {
        const char* name;
        std::function<void(app::FormMain&)> end;
    };
    const Case cases[] = {
        {"00:00 after ENDE",
         [](app::FormMain& w) {
             w.bEndClick();
             w.mResetClick();
         }},
        {"Protokoll löschen", [](app::FormMain& w) { w.sbClsAllClick(); }},
        {"text load", [&](app::FormMain& w) { w.LoadStartList(list); }},
        {"workbook load", [&](app::FormMain& w) { ASSERT_TRUE(w.LoadExcel(workbook)); }},
        {"restore", [&](app::FormMain& w) { w.RestoreRace(other); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = MakeWindow();
        RunRace(*w);
        // Flushing first pins the file and rows the race had before it ends.
        w->CrashStore()->Flush();
        const QString copy = w->CrashStore()->CurrentFile();
        const QList<QStringList> before = Rows(*w);
        c.end(*w);
        QCoreApplication::processEvents();
        // Flushed again so the kept copy is read as the store last wrote it.
        w->CrashStore()->Flush();
        EXPECT_NE(Rows(*w), before) << "the protocol was replaced";
        const auto kept = event::RaceCopyFile().Read(copy);
        ASSERT_TRUE(kept);
        // The old file keeps the exact rows from before the end and is marked ended, while a new
        // file takes over.
        EXPECT_EQ(kept->rows, before) << "the race's file keeps its times";
        EXPECT_TRUE(kept->ended);
        EXPECT_NE(w->CrashStore()->CurrentFile(), copy) << "what follows is a new race";
        w->FormDestroy();
    }
}

TEST_F(FormMainFiles, RestoreQuestionNamesTheRaceAndADamagedNewerCopy) {
    services.crashStoreDir = Path(u"races"_s);
    QString id;
    {
        auto w = MakeWindow();
        RunRace(*w); // three cars, one finished
        w->CrashStore()->Flush();
        // The instance id goes into the file name below, tying the damaged copy to this killed
        // run.
        id = w->CrashStore()->InstanceId();
    }
    // The newest copy of the killed run is damaged.
    WriteFile(Path(u"races/race-9999999999-%1.chev"_s.arg(id)), "{\"format\":1,\"rows\":[[");
    // Answering no; the question text itself is what this test checks.
    dialogs.answer = app::DlgYesNo::kNo;
    auto w = MakeWindow();
    EXPECT_FALSE(w->OfferRestore());
    ASSERT_EQ(dialogs.questions.size(), 1);
    const QString q = dialogs.questions[0];
    EXPECT_TRUE(q.startsWith(u"Das Programm wurde nicht ordentlich beendet. Letztes Protokoll "
                             "wiederherstellen?"_s));
    // RunRace's race: three teams, two of them still on course.
    EXPECT_TRUE(q.contains(u"3 Teams, 2 auf der Strecke"_s)) << q.toStdString();
    // The race is dated in the system locale's short format, today's date since it ran just now.
    EXPECT_TRUE(q.contains(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)))
        << q.toStdString();
    EXPECT_TRUE(q.contains(u"neuere Sicherungskopie konnte nicht gelesen werden"_s))
        << q.toStdString();
}

TEST_F(FormMainFiles, UnansweredRestoreQuestionIsAskedAgainAtTheNextStart) {
    services.crashStoreDir = Path(u"races"_s);
    const InFolder work(dir.path());
    QList<QStringList> before;
    {
        auto w = MakeWindow();
        RunRace(*w);
        before = Rows(*w);
    }
    // The system ends the program while the question is open: no answer.
    dialogs.answer = 0;
    {
        auto w = MakeWindow();
        // An answer that is neither yes nor no restores nothing and keeps the marker, even through
        // FormDestroy.
        EXPECT_FALSE(w->OfferRestore());
        w->FormDestroy();
    }
    dialogs.answer = app::DlgYesNo::kYes;
    auto w = MakeWindow();
    EXPECT_TRUE(w->OfferRestore());
    // Both starts asked, and the second, answered yes, brings the rows back.
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_EQ(Rows(*w), before);
}

TEST_F(FormMainFiles, StartListAfterARestoredRaceOnlyWhenTheOperatorAgrees) {
    services.crashStoreDir = Path(u"races"_s);
    const InFolder work(dir.path());
    const QString list = Path(u"liste.txt"_s);
    WriteFile(list, "8\tNeu\tPolo\r\n");
    // Each answer gets its own killed race and restore before the list is loaded.
    for (const int answer : {app::DlgYesNo::kNo, app::DlgYesNo::kYes}) {
        SCOPED_TRACE(answer);
        {
            auto w = MakeWindow();
            RunRace(*w);
        }
        dialogs.questions.clear();
        // Yes is the answer for the restore question; the answer under test is set just before the
        // load.
        dialogs.answer = app::DlgYesNo::kYes;
        auto w = MakeWindow();
        ASSERT_TRUE(w->OfferRestore());
        const QList<QStringList> restored = Rows(*w);
        dialogs.answer = answer;
        w->LoadStartList(list);
        // The restore question comes first, then the load question, which names the list file.
        ASSERT_EQ(dialogs.questions.size(), 2);
        EXPECT_TRUE(dialogs.questions[1].contains(u"liste.txt"_s));
        if (answer == app::DlgYesNo::kYes) {
            EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 1), u"Neu"_s);
        } else {
            EXPECT_EQ(Rows(*w), restored);
        }
        w->FormDestroy();
    }
    // Without a restore, the list is loaded without a question.
    dialogs.questions.clear();
    auto w = MakeWindow();
    w->LoadStartList(list);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(w->Protocol().Cell(protocol::Fahrer, 1), u"Neu"_s);
}

TEST_F(FormMainFiles, FailingCopyShowsARedPanelUntilItIsWrittenAgain) {
    services.crashStoreDir = Path(u"races"_s);
    // A plain file named races keeps the copy folder from being made.
    WriteFile(Path(u"races"_s), "kein Ordner");
    auto w = MakeWindow();
    w->show();
    ASSERT_TRUE(w->PanelCopy);
    EXPECT_TRUE(w->PanelCopy->isVisible()) << "at once, before the first start";
    RunRace(*w);
    w->CrashStore()->Flush();
    EXPECT_TRUE(w->PanelCopy->isVisible());
    // The tooltip names the folder that could not be written.
    EXPECT_TRUE(w->PanelCopy->toolTip().contains(Path(u"races"_s)));

    // Removing the file lets the folder be made at the next write.
    ASSERT_TRUE(QFile::remove(Path(u"races"_s)));
    // An edit gives the store something new to write.
    w->Protocol().SetCell(protocol::Fahrer, 1, u"Berger"_s);
    QCoreApplication::processEvents();
    w->CrashStore()->Flush();
    EXPECT_FALSE(w->PanelCopy->isVisible());
    const auto disk = event::RaceCopyFile().Read(w->CrashStore()->CurrentFile());
    ASSERT_TRUE(disk);
    // Once the copy is written, the panel goes away and the file holds the current rows.
    EXPECT_EQ(disk->rows, Rows(*w));
}
