// A whole event through the real main window: a start list imported, a practice run and
// two scored runs of ten crews timed with the keys' handlers, penalties and a crew that
// dropped out set through the dialog, the overall result per class shown, published and
// exported, and read back by independent programs.

#include "app/FormMain.h"
#include "app/dialogs/CfgDialog.h"
#include "app/dialogs/DlgYesNo.h"
#include "app/dialogs/EventHeaderDialog.h"
#include "app/dialogs/PenaltyDialog.h"
#include "app/dialogs/StartListImportDialog.h"
#include "app/widgets/ProtocolView.h"
#include "core/IWallClock.h"
#include "core/TextRules.h"
#include "core/TimeText.h"
#include "race/EventController.h"
#include "reports/IDesktop.h"
#include "support/AppFakes.h"
#include "support/ExternalTools.h"
#include "support/FileSizeLimit.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <deque>
#include <gtest/gtest.h>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers the file dialogs from a list, in order.
class EventDialogs : public testsupport::FakeDialogs {
public:
    QString GetSaveFileName(QWidget*, const QString&, const QString&, const QStringList&,
                            int*) override {
        return Next();
    }
    QString GetOpenFileName(QWidget*, const QString&, const QString&, const QStringList&,
                            int*) override {
        return Next();
    }
    QString Next() {
        if (paths.empty()) {
            return {};
        }
        const QString p = paths.front();
        paths.pop_front();
        return p;
    }
    std::deque<QString> paths;
    std::function<int(app::CfgDialog&)> onCfg;
    int RunCfgDialog(app::CfgDialog& d) override { return onCfg ? onCfg(d) : 0; }
    // What happens while a question is open (the operator thinks).
    std::function<void()> whileAsked;
    int RunYesNo(app::DlgYesNo& dialog) override {
        if (whileAsked) {
            whileAsked();
        }
        return FakeDialogs::RunYesNo(dialog);
    }
};

struct RecordingDesktop : reports::IDesktop {
    bool Open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// One crew through the event: its class, its raw times in the two scored runs, penalties
// per run ("Pylone", "Tor/Aufgabe") and whether it dropped out of the second run.
struct CrewCase {
    const char16_t* nr;
    const char16_t* driver;
    const char16_t* className;
    std::int32_t run1;
    std::vector<int> pen1;
    std::int32_t run2;
    std::vector<int> pen2;
    bool dnf2 = false;
};

const std::vector<CrewCase>& Crews() {
    static const std::vector<CrewCase> crews = {
        {u"1", u"Anna Berg", u"A", 41'230, {}, 40'870, {}},
        {u"2", u"Ben Kurz", u"A", 39'990, {1, 0}, 40'010, {}},
        {u"3", u"Carla Dörr", u"B", 45'000, {}, 44'500, {0, 1}},
        {u"4", u"Dirk Ebert", u"B", 44'010, {2, 0}, 43'990, {}},
        {u"5", u"Eva Fuchs", u"A", 42'500, {}, 39'000, {}, true},
        {u"6", u"Falk Gräf", u"B", 46'120, {}, 45'880, {}},
        {u"7", u"Gina Hahn", u"A", 40'400, {}, 40'600, {1, 0}},
        {u"8", u"Hugo Iske", u"B", 47'770, {}, 47'000, {}},
        {u"9", u"Ines Jung", u"A", 43'210, {}, 42'100, {}},
        {u"10", u"Jan Kühn", u"B", 44'000, {}, 44'000, {}},
    };
    return crews;
}

std::int64_t Penalty(const std::vector<int>& counts) {
    const std::int64_t seconds[] = {3000, 15000};
    std::int64_t ms = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        ms += counts[i] * seconds[i];
    }
    return ms;
}

// openpyxl's cells of a sheet: texts as strings, times as ms, other numbers as numbers.
const QString kReadXlsx = uR"(
import openpyxl, json, sys, datetime
wb = openpyxl.load_workbook(sys.argv[1])
def cell(c):
    v = c.value
    if v is None:
        return None
    if isinstance(v, str):
        return v
    if isinstance(v, datetime.timedelta):
        return {"ms": round(v.total_seconds() * 1000)}
    if isinstance(v, datetime.datetime):
        return {"ms": round((v - datetime.datetime(1899, 12, 30)).total_seconds() * 1000)}
    if isinstance(v, datetime.time):
        return {"ms": round(((v.hour * 60 + v.minute) * 60 + v.second) * 1000 + v.microsecond / 1000)}
    if "ss" in c.number_format:
        return {"ms": round(v * 86400000)}
    return {"n": v}
print(json.dumps({ws.title: [[cell(c) for c in row] for row in ws.iter_rows()] for ws in wb}))
)"_s;

class EventWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.printers = &printers;
        services.sound = &sound;
        services.desktop = &desktop;
        services.title = u"chronivo"_s;
        services.settingsFile = dir.filePath(u"chronivo.ini"_s);
        window = std::make_unique<app::FormMain>(services);
        window->resize(792, 700);
        window->show();
    }
    void TearDown() override {
        window.reset();
        QDir::setCurrent(oldCwd);
    }
    QString PathOf(const QString& name) const { return dir.filePath(name); }
    app::FormMain& W() { return *window; }
    int RowOf(const QString& nr) { return W().Protocol().FindRow(protocol::Nr, nr); }

    void WriteStartList() {
        QFile file(PathOf(u"starter.csv"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QString text = u"Startnummer;Vorname;Name;Fahrzeug;Klasse\r\n"_s;
        for (const CrewCase& c : Crews()) {
            const QStringList names = QString::fromUtf16(c.driver).split(u' ');
            text += u"%1;%2;%3;Golf;%4\r\n"_s.arg(QString::fromUtf16(c.nr), names[0], names[1],
                                                  QString::fromUtf16(c.className));
        }
        file.write(text.toUtf8());
    }
    // Times one crew with the keys' handlers: start, then stop after ms (the start counts
    // 150 ms after the key).
    void Drive(const QString& nr, std::int32_t ms) {
        W().SelectRow(RowOf(nr));
        W().TriggerStart(ticks.Now());
        QCoreApplication::processEvents();
        ticks.Advance(150 + ms);
        W().SelectRow(RowOf(nr));
        W().TriggerStop(ticks.Now());
        ticks.Advance(4000);
        QCoreApplication::processEvents();
    }
    // "Veranstaltung neu…" into this file, with the header dialog answered.
    void NewEvent(const QString& file, const QString& place = {}) {
        dialogs.paths = {PathOf(file)};
        W().RunEventDialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<app::EventHeaderDialog&>(d);
            dialog.editPlace->setText(place);
            return int(QDialog::Accepted);
        };
        W().mEventNew->trigger();
        W().RunEventDialog = nullptr;
    }
    // "Strafen und Status…" for a crew, answered with these counts and status.
    void Penalise(const QString& nr, const std::vector<int>& counts, event::RunStatus status) {
        W().SelectRow(RowOf(nr));
        W().RunEventDialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<app::PenaltyDialog&>(d);
            EXPECT_EQ(dialog.counts.size(), 2u);
            dialog.SetCounts(counts);
            dialog.SetStatus(status);
            return int(QDialog::Accepted);
        };
        W().mEventPenalty->trigger();
        W().RunEventDialog = nullptr;
    }

    QTemporaryDir dir;
    QString oldCwd;
    testsupport::FakeTicks ticks{100'000};
    EventDialogs dialogs;
    testsupport::FakePrinters printers;
    testsupport::FakeSound sound;
    RecordingDesktop desktop;
    app::FormMainServices services;
    std::unique_ptr<app::FormMain> window;
};

TEST_F(EventWindowTest, PracticeAndTwoRunsGiveTheOverallResultPerClass) {
    ASSERT_NE(W().findChild<QToolButton*>(u"sbEvent"_s), nullptr);
    // A new event, then its start list from a club's file.
    NewEvent(u"Bergslalom.chev"_s, u"Görlitz"_s);
    ASSERT_TRUE(W().Event().IsOpen()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_TRUE(W().windowTitle().contains(u"Bergslalom"_s)) << W().windowTitle().toStdString();
    EXPECT_EQ(W().Event().CurrentEvent().place, u"Görlitz"_s);

    WriteStartList();
    dialogs.paths = {PathOf(u"starter.csv"_s)};
    W().RunEventDialog = [](QDialog& d) {
        auto& dialog = dynamic_cast<app::StartListImportDialog&>(d);
        event::ColumnMapping m;
        m.nr = 0;
        m.driverFirstName = 1;
        m.driverName = 2;
        m.car = 3;
        m.className = 4;
        dialog.SetMapping(m);
        EXPECT_TRUE(dialog.Importable());
        return int(QDialog::Accepted);
    };
    W().mEventImport->trigger();
    W().RunEventDialog = nullptr;
    ASSERT_EQ(W().Event().CurrentEvent().crews.size(), 10u)
        << dialogs.errors.join(u'\n').toStdString();
    EXPECT_EQ(W().Event().CurrentEvent().crews[2].crew, u"Carla Dörr"_s);

    // Practice: timed, never counted.
    W().mEventTraining->trigger();
    ASSERT_EQ(W().Protocol().RowCount(), 11);
    Drive(u"1"_s, 30'000);
    Drive(u"3"_s, 31'000);

    // A penalty for a crew that has not started is refused with a message.
    W().mEventNextRun->trigger();
    ASSERT_EQ(W().cbRun->count(), 2);
    EXPECT_EQ(W().cbRun->currentText(), u"1. Lauf"_s);
    dialogs.errors.clear();
    Penalise(u"2"_s, {1, 0}, event::RunStatus::Ok);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(u"nicht gestartet"_s))
        << dialogs.errors[0].toStdString();
    dialogs.errors.clear();

    for (const CrewCase& c : Crews()) {
        Drive(QString::fromUtf16(c.nr), c.run1);
        if (!c.pen1.empty()) {
            Penalise(QString::fromUtf16(c.nr), c.pen1, event::RunStatus::Ok);
        }
    }
    W().mEventNextRun->trigger();
    EXPECT_EQ(W().cbRun->currentText(), u"2. Lauf"_s);
    for (const CrewCase& c : Crews()) {
        Drive(QString::fromUtf16(c.nr), c.run2);
        if (!c.pen2.empty() || c.dnf2) {
            Penalise(QString::fromUtf16(c.nr), c.pen2,
                     c.dnf2 ? event::RunStatus::Ausgefallen : event::RunStatus::Ok);
        }
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();

    // The first run comes back in the grid with its times; then the second again.
    W().cbRun->setCurrentIndex(1);
    emit W().cbRun->activated(1);
    EXPECT_EQ(W().Event().CurrentRun(), 1);
    EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, RowOf(u"1"_s)), u"41230"_s);
    W().cbRun->setCurrentIndex(2);
    emit W().cbRun->activated(2);
    EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, RowOf(u"1"_s)), u"40870"_s);

    // The expected totals: both runs with their penalties; the crew that dropped out has
    // none.
    std::map<QString, std::int64_t> totals;
    for (const CrewCase& c : Crews()) {
        if (!c.dnf2) {
            totals[QString::fromUtf16(c.nr)] = c.run1 + Penalty(c.pen1) + c.run2 + Penalty(c.pen2);
        }
    }

    // The result pages open through the desktop; the overall one lists each class.
    W().mEventResult->trigger();
    ASSERT_EQ(desktop.opened.size(), 2);
    QFile overall(desktop.opened[1].toLocalFile());
    ASSERT_TRUE(overall.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(overall.readAll());
    EXPECT_TRUE(page.contains(u"Gesamtwertung"_s));
    EXPECT_TRUE(page.contains(u"Klasse A"_s));
    EXPECT_TRUE(page.contains(u"Klasse B"_s));
    EXPECT_TRUE(page.contains(u"vorläufig"_s));
    EXPECT_TRUE(page.contains(u"Görlitz"_s));

    W().mEventOfficial->trigger();
    dialogs.paths = {PathOf(u"ergebnis"_s), PathOf(u"ergebnis"_s)};
    W().mEventExcel->trigger();
    W().mEventWord->trigger();
    ASSERT_TRUE(QFile::exists(PathOf(u"ergebnis.xlsx"_s)))
        << dialogs.errors.join(u'\n').toStdString();
    ASSERT_TRUE(QFile::exists(PathOf(u"ergebnis.docx"_s)));

    // Everything is in the file: it opens in a fresh window with the same runs.
    const event::Event inMemory = W().Event().CurrentEvent();
    window.reset();
    QString error;
    const auto read = event::EventFile::Read(PathOf(u"Bergslalom.chev"_s), &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->event, inMemory);
    ASSERT_EQ(read->event.runs.size(), 3u);
    EXPECT_EQ(read->event.runs[0].name, u"Training"_s);
    EXPECT_TRUE(read->publication && read->publication->official);
    // Every start and stop is in the journal: 2 + 10 + 10 crews.
    int starts = 0;
    int stops = 0;
    for (const event::JournalEntry& line : read->journal) {
        starts += line.kind == event::JournalKind::Start ? 1 : 0;
        stops += line.kind == event::JournalKind::Stop ? 1 : 0;
    }
    EXPECT_EQ(starts, 22);
    EXPECT_EQ(stops, 22);

    // openpyxl reads the totals back as time values, per class and overall.
    if (!testsupport::HavePythonModule(u"openpyxl"_s)) {
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/deps installs it)";
    }
    const auto r = testsupport::RunPython(kReadXlsx, {PathOf(u"ergebnis.xlsx"_s)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject book = QJsonDocument::fromJson(r.out).object();
    ASSERT_TRUE(book.contains(u"Gesamt"_s));
    for (const QString& sheet : {u"Gesamt"_s, u"A"_s, u"B"_s}) {
        ASSERT_TRUE(book.contains(sheet)) << sheet.toStdString() << " in "
                                          << QJsonDocument(book).toJson().left(400).toStdString();
        const QJsonArray rows = book[sheet].toArray();
        int totalCol = -1;
        int found = 0;
        for (const auto rowValue : rows) {
            const QJsonArray row = rowValue.toArray();
            if (totalCol < 0) {
                for (int i = 0; i < row.size(); ++i) {
                    if (row[i].toString() == u"Gesamt"_s || row[i].toString() == u"Summe"_s) {
                        totalCol = i;
                    }
                }
                continue;
            }
            if (row.size() <= totalCol || !row[1].isString()) {
                continue;
            }
            const QString nr = row[1].toString();
            const auto it = totals.find(nr);
            if (it == totals.end()) {
                continue;
            }
            EXPECT_EQ(row[totalCol].toObject()[u"ms"_s].toInteger(), it->second)
                << sheet.toStdString() << " Nr. " << nr.toStdString();
            ++found;
        }
        ASSERT_GE(totalCol, 0) << sheet.toStdString();
        EXPECT_EQ(found, sheet == u"Gesamt"_s ? 9 : (sheet == u"A"_s ? 4 : 5))
            << sheet.toStdString();
    }
    // Class A: Nr. 1 (41,23 + 40,87) wins before Nr. 2 (39,99 + 3 s + 40,01).
    const QJsonArray classA = book[u"A"_s].toArray();
    bool sawWinner = false;
    for (const auto rowValue : classA) {
        const QJsonArray row = rowValue.toArray();
        if (row.size() > 1 && row[1].toString() == u"2"_s &&
            row[0].toObject()[u"n"_s].toInt() == 2) {
            sawWinner = true;
        }
    }
    EXPECT_TRUE(sawWinner) << "Nr. 2 is second in class A";

    if (testsupport::HavePythonModule(u"docx"_s)) {
        const auto doc = testsupport::RunPython(uR"(
import docx, sys
d = docx.Document(sys.argv[1])
print("\n".join(c.text for t in d.tables for row in t.rows for c in row.cells))
)"_s,
                                                {PathOf(u"ergebnis.docx"_s)});
        ASSERT_EQ(doc.exitCode, 0) << doc.err.toStdString();
        const QString text = QString::fromUtf8(doc.out);
        EXPECT_TRUE(text.contains(u"Carla Dörr"_s));
        EXPECT_TRUE(text.contains(u"ausgefallen"_s));
    }
    const QString office = testsupport::FindTool(u"soffice"_s);
    if (!office.isEmpty()) {
        QTemporaryDir profile;
        const auto converted = testsupport::RunTool(
            office,
            {u"--headless"_s, u"--norestore"_s,
             u"-env:UserInstallation="_s + QUrl::fromLocalFile(profile.path()).toString(),
             u"--convert-to"_s, u"pdf"_s, u"--outdir"_s, PathOf(u"pdf"_s),
             PathOf(u"ergebnis.xlsx"_s), PathOf(u"ergebnis.docx"_s)},
            180000);
        ASSERT_TRUE(converted.ran && converted.exitCode == 0) << converted.err.toStdString();
        EXPECT_TRUE(QFile::exists(PathOf(u"pdf/ergebnis.pdf"_s)));
    }
}

// The event file cannot be written: a lasting red panel says so, timing goes on, and
// "Speichern unter" puts the event elsewhere; a damaged file is refused with a message.
TEST_F(EventWindowTest, WriteFailureShowsThePanelAndBadFilesAreRefused) {
    W().Protocol().SetRowCount(3);
    W().Protocol().SetCell(protocol::Nr, 1, u"7"_s);
    W().Protocol().SetCell(protocol::Nr, 2, u"8"_s);
    NewEvent(u"lauf.chev"_s);
    ASSERT_TRUE(W().Event().IsOpen());
    EXPECT_EQ(W().Event().CurrentEvent().crews.size(), 2u);
    W().mEventNextRun->trigger();
    EXPECT_TRUE(W().PanelEvent->isHidden());

    {
        // The stick is full: no file may grow.
        testsupport::FileSizeLimit limit(1);
        ASSERT_TRUE(limit.Active());
        Drive(u"7"_s, 50'000);
        W().Event().Flush();
    }
    EXPECT_FALSE(W().PanelEvent->isHidden());
    EXPECT_TRUE(W().PanelEvent->toolTip().contains(u"Speichern unter"_s))
        << W().PanelEvent->toolTip().toStdString();
    Drive(u"8"_s, 51'000);
    EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, RowOf(u"8"_s)), u"51000"_s);

    dialogs.paths = {PathOf(u"gerettet"_s)};
    W().mEventSaveAs->trigger();
    EXPECT_TRUE(W().PanelEvent->isHidden());
    W().Event().Flush();
    const event::EventFileContent saved = W().Event().File().Content();
    W().Event().Close();
    const auto read = event::EventFile::Read(PathOf(u"gerettet.chev"_s));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, saved);
    EXPECT_EQ(read->event.runs.at(0).entries.at(0).rawMs, 50'000);
    EXPECT_EQ(read->event.runs.at(0).entries.at(1).rawMs, 51'000);

    // A file that is no event is refused and stays as it was.
    QFile junk(PathOf(u"kaputt.chev"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("SQLite format 3\0 but not really", 32);
    junk.close();
    dialogs.errors.clear();
    dialogs.paths = {PathOf(u"kaputt.chev"_s)};
    W().mEventOpen->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(W().Event().IsOpen());
    QFile check(PathOf(u"kaputt.chev"_s));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("SQLite format 3\0 but not really", 32));
}

// Ctrl+Z and Ctrl+Y in the window go into the journal as what they are, and the run's
// entry follows; a new run cannot be taken back into the previous one.
TEST_F(EventWindowTest, UndoAndRedoAreJournaled) {
    W().Protocol().SetRowCount(3);
    W().Protocol().SetCell(protocol::Nr, 1, u"7"_s);
    W().Protocol().SetCell(protocol::Nr, 2, u"8"_s);
    NewEvent(u"undo.chev"_s);
    W().mEventNextRun->trigger();
    EXPECT_FALSE(W().mUndo->isEnabled());
    Drive(u"7"_s, 30'000);

    auto lastKind = [this] { return W().Event().Journal().back().kind; };
    W().mUndo->trigger();
    EXPECT_EQ(lastKind(), event::JournalKind::Undo);
    EXPECT_FALSE(W().Event().Entry(u"7"_s)->rawMs);
    W().mRedo->trigger();
    EXPECT_EQ(lastKind(), event::JournalKind::Redo);
    EXPECT_EQ(W().Event().Entry(u"7"_s)->rawMs, 30'000);
    EXPECT_EQ(W().Event().Journal().back().who, W().Event().User());

    // After "Nächster Lauf" nothing of the first run's grid comes back by Ctrl+Z.
    W().mEventNextRun->trigger();
    const std::size_t lines = W().Event().Journal().size();
    W().mUndo->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(W().Event().Journal().size(), lines);
    EXPECT_TRUE(W().Protocol().Cell(protocol::Zeit, RowOf(u"7"_s)).isEmpty());
    EXPECT_EQ(W().Event().CurrentEvent().runs[0].entries[0].rawMs, 30'000);
    EXPECT_FALSE(W().Event().CurrentEvent().runs[1].entries[0].rawMs);
}

// Closing the window with times the file could not take offers "Speichern unter" first.
TEST_F(EventWindowTest, CloseWithUnsavedTimesOffersSaveAs) {
    W().Protocol().SetRowCount(2);
    W().Protocol().SetCell(protocol::Nr, 1, u"7"_s);
    NewEvent(u"voll.chev"_s);
    W().mEventNextRun->trigger();
    {
        testsupport::FileSizeLimit limit(1);
        ASSERT_TRUE(limit.Active());
        Drive(u"7"_s, 50'000);
        W().Event().Flush();
    }
    ASSERT_TRUE(W().Event().File().HasUncommitted());

    // "Ja", then no file chosen: the window stays open.
    dialogs.answers = {app::DlgYesNo::kYes};
    EXPECT_FALSE(W().close());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_TRUE(dialogs.shown.back().question.contains(u"nicht vollständig gespeichert"_s));

    // "Ja" and a file: saved, then the usual question to end.
    dialogs.answers = {app::DlgYesNo::kYes, app::DlgYesNo::kYes};
    dialogs.paths = {PathOf(u"gerettet.chev"_s)};
    EXPECT_TRUE(W().close());
    window.reset();
    const auto read = event::EventFile::Read(PathOf(u"gerettet.chev"_s));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->event.runs.at(0).entries.at(0).rawMs, 50'000);
}

// A start list imported while a car is on the course is refused: the crews stay as the run
// knows them. Once the car is in, the list is taken.
TEST_F(EventWindowTest, AStartListIsImportedOnlyWithNoCarOnTheCourse) {
    W().Protocol().SetRowCount(2);
    W().Protocol().SetCell(protocol::Nr, 1, u"1"_s);
    NewEvent(u"import.chev"_s);
    W().mEventNextRun->trigger();
    W().SelectRow(RowOf(u"1"_s));
    W().TriggerStart(ticks.Now());
    QCoreApplication::processEvents();
    ASSERT_TRUE(W().Protocol().RowRunning(RowOf(u"1"_s)));

    WriteStartList();
    auto import = [this] {
        dialogs.errors.clear();
        dialogs.paths = {PathOf(u"starter.csv"_s)};
        W().RunEventDialog = [](QDialog& d) {
            auto& dialog = dynamic_cast<app::StartListImportDialog&>(d);
            event::ColumnMapping m;
            m.nr = 0;
            m.driverFirstName = 1;
            m.driverName = 2;
            m.car = 3;
            m.className = 4;
            dialog.SetMapping(m);
            return int(QDialog::Accepted);
        };
        W().mEventImport->trigger();
        W().RunEventDialog = nullptr;
    };
    import();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(u"auf der Strecke"_s))
        << dialogs.errors[0].toStdString();
    EXPECT_EQ(W().Event().CurrentEvent().crews.size(), 1u);

    ticks.Advance(30'000);
    W().SelectRow(RowOf(u"1"_s));
    W().TriggerStop(ticks.Now());
    QCoreApplication::processEvents();
    import();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u' ').toStdString();
    EXPECT_EQ(W().Event().CurrentEvent().crews.size(), 10u);
}

// A time corrected after "Ergebnis offiziell": every result the event gives out says so,
// the page, the workbook and the document alike, and the journal keeps both times.
TEST_F(EventWindowTest, EveryResultSaysItChangedAfterTheOfficialOne) {
    W().Protocol().SetRowCount(2);
    W().Protocol().SetCell(protocol::Nr, 1, u"7"_s);
    NewEvent(u"offiziell.chev"_s);
    W().mEventNextRun->trigger();
    Drive(u"7"_s, 40'000);
    W().mEventOfficial->trigger();
    // A time pasted over the measured one.
    W().Protocol().SetCell(protocol::Zeit, RowOf(u"7"_s), u"41,50"_s);
    W().Protocol().SetCell(protocol::Hidden, RowOf(u"7"_s), u"41500"_s);
    QCoreApplication::processEvents();
    W().Event().Flush();
    ASSERT_EQ(W().Event().Entry(u"7"_s)->rawMs, 41'500);
    const event::JournalEntry& last = W().Event().Journal().back();
    EXPECT_EQ(last.kind, event::JournalKind::Correction);
    EXPECT_EQ(last.oldValue, u"40,00"_s);
    EXPECT_EQ(last.newValue, u"41,50"_s);

    const QString changed = u"geändert nach Veröffentlichung"_s;
    QString error;
    ASSERT_TRUE(W().Event().ExportHtml(PathOf(u"e.html"_s), std::nullopt, &error));
    ASSERT_TRUE(W().Event().ExportXlsx(PathOf(u"e.xlsx"_s), std::nullopt, &error));
    ASSERT_TRUE(W().Event().ExportDocx(PathOf(u"e.docx"_s), std::nullopt, &error));
    EXPECT_TRUE(W().Event().OverallResultHtml().contains(changed));
    QFile page(PathOf(u"e.html"_s));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(page.readAll()).contains(changed));
    for (const QString& name : {u"e.xlsx"_s, u"e.docx"_s}) {
        const auto text = testsupport::RunPython(uR"(
import zipfile, sys
z = zipfile.ZipFile(sys.argv[1])
print("".join(z.read(n).decode("utf-8") for n in z.namelist() if n.endswith(".xml")))
)"_s,
                                                 {PathOf(name)});
        ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(text.out).contains(changed)) << name.toStdString();
    }
}

class FakeWallClock : public core::IWallClock {
public:
    QDateTime Now() const override { return now; }
    QDateTime now;
};

// The program is killed while a car is on the course and started again with the event
// file. On the same boot the car runs on and its stop gives the time from its start
// before the kill; after a reboot the tick counter has started again, so the car cannot
// be timed on: it waits, and the operator is told its number.
TEST_F(EventWindowTest, ACarOnCourseAtAKillRunsOnOnlyOnTheSameBoot) {
    struct Case {
        const char* name;
        bool reboot;
    };
    for (const Case& c : {Case{"same boot", false}, Case{"reboot", true}}) {
        SCOPED_TRACE(c.name);
        FakeWallClock wall;
        wall.now = QDateTime(QDate(2026, 6, 1), QTime(10, 0));
        services.wallClock = &wall;
        window = std::make_unique<app::FormMain>(services);
        window->show();
        const QString path = PathOf(QString::fromLatin1(c.name) + u".chev"_s);
        W().Protocol().SetRowCount(3);
        W().Protocol().SetCell(protocol::Nr, 1, u"7"_s);
        W().Protocol().SetCell(protocol::Nr, 2, u"8"_s);
        NewEvent(QFileInfo(path).fileName());
        W().mEventNextRun->trigger();
        Drive(u"8"_s, 30'000);
        wall.now = wall.now.addMSecs(34'150); // the wall clock went on with the ticks
        W().SelectRow(RowOf(u"7"_s));
        W().TriggerStart(ticks.Now());
        QCoreApplication::processEvents();
        W().Event().Flush();
        const std::optional<core::Tick> start = W().Event().Entry(u"7"_s)->startTick;
        ASSERT_TRUE(start);
        const core::Tick raceStart = W().Race().Engine().RaceStartTick();
        window.reset();

        wall.now = wall.now.addSecs(20);
        if (c.reboot) {
            ticks.Set(3'000);
        } else {
            ticks.Advance(20'000);
        }
        dialogs.infos.clear();
        dialogs.errors.clear();
        window = std::make_unique<app::FormMain>(services);
        window->show();
        ASSERT_TRUE(W().OpenEventFile(path));
        EXPECT_EQ(W().Event().Entry(u"8"_s)->rawMs, 30'000);
        const int row = RowOf(u"7"_s);
        if (c.reboot) {
            EXPECT_FALSE(W().Protocol().RowRunning(row));
            ASSERT_EQ(dialogs.infos.size(), 1) << dialogs.errors.join(u' ').toStdString();
            EXPECT_TRUE(dialogs.infos[0].contains(u"Nr. 7"_s)) << dialogs.infos[0].toStdString();
            continue;
        }
        EXPECT_TRUE(dialogs.infos.isEmpty());
        ASSERT_TRUE(W().Protocol().RowRunning(row));
        EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, row), QString::number(*start));
        // The race clock runs on from the run's first start (Nr. 8's, finished before the
        // end), as it did, and the car can be stopped.
        EXPECT_TRUE(W().Race().Clock()->isActive());
        EXPECT_EQ(W().Race().Engine().RaceStartTick(), raceStart);
        W().SelectRow(row);
        EXPECT_TRUE(W().bSTOP->isEnabled());
        W().SelectRow(row);
        W().TriggerStop(core::TickAdd(*start, 41'234));
        QCoreApplication::processEvents();
        W().Event().Flush();
        EXPECT_EQ(W().Event().Entry(u"7"_s)->rawMs, 41'234);
        EXPECT_EQ(W().Event().Journal().back().kind, event::JournalKind::Stop);
    }
}

} // namespace

namespace {

// A crew's name that looks like markup is shown as it was typed.
TEST(PenaltyDialogTest, ShowsTheCrewsNameAsText) {
    const app::PenaltyDialog dialog(event::Rules{}, u"7"_s, u"<b>Anna</b> & Berg"_s,
                                    event::RunEntry{});
    EXPECT_EQ(dialog.crewLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.crewLabel->text().contains(u"<b>Anna</b> & Berg"_s));
}

} // namespace

// A car timed in a row whose "Nr." was cleared, or under a number a row above already has: the run
// does not hold that time, and switching the run would rebuild the grid without it. The switch is
// refused until the row has its own number, and then the time is in the run.
TEST_F(EventWindowTest, ATimeTheRunDoesNotHoldKeepsTheRunOnScreen) {
    W().Protocol().SetRowCount(4);
    for (int i = 1; i <= 3; ++i) {
        W().Protocol().SetCell(protocol::Nr, i, QString::number(i));
        W().Protocol().SetCell(protocol::Fahrer, i, u"Fahrer %1"_s.arg(i));
    }
    NewEvent(u"nachmeldung.chev"_s);
    ASSERT_TRUE(W().Event().IsOpen()) << dialogs.errors.join(u'\n').toStdString();
    W().mEventNextRun->trigger();
    ASSERT_EQ(W().cbRun->currentText(), u"1. Lauf"_s);
    Drive(u"1"_s, 40'000);

    struct Case {
        const char* name;
        const char16_t* nrBefore; // the row's number when it is timed
        const char16_t* nrAfter;  // the number the operator gives it
    };
    const Case cases[] = {{"number cleared", u"", u"11"}, {"a timed number twice", u"1", u"12"}};
    std::int32_t ms = 50'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = W().Protocol().RowCount();
        W().Protocol().SetRowCount(row + 1);
        W().Protocol().SetCell(protocol::Nr, row, QString::fromUtf16(c.nrBefore));
        QCoreApplication::processEvents();
        W().SelectRow(row);
        W().TriggerStart(ticks.Now());
        QCoreApplication::processEvents();
        ticks.Advance(150 + ms);
        W().SelectRow(row);
        W().TriggerStop(ticks.Now());
        QCoreApplication::processEvents();
        const QString time = core::FormatElapsed(ms, 2);
        ASSERT_GT(W().Protocol().FindRow(protocol::Zeit, time), 0);
        if (QString::fromUtf16(c.nrBefore).isEmpty()) {
            // A start on the open row numbers it; the operator clears the number again.
            W().Protocol().SetCell(protocol::Nr, W().Protocol().FindRow(protocol::Zeit, time),
                                   QString());
            QCoreApplication::processEvents();
        }

        dialogs.errors.clear();
        W().mEventNextRun->trigger();
        EXPECT_EQ(W().cbRun->currentText(), u"1. Lauf"_s) << "the run stays on screen";
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].contains(u"keine oder eine doppelte Nr."_s))
            << dialogs.errors[0].toStdString();
        EXPECT_GT(W().Protocol().FindRow(protocol::Zeit, time), 0) << "the time is still there";

        // The operator gives the row its own number: the time goes into the run.
        const int timedRow = W().Protocol().FindRow(protocol::Zeit, time);
        W().Protocol().SetCell(protocol::Nr, timedRow, QString::fromUtf16(c.nrAfter));
        QCoreApplication::processEvents();
        ms += 1'000;
    }
    dialogs.errors.clear();
    W().mEventNextRun->trigger();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_EQ(W().cbRun->currentText(), u"2. Lauf"_s);
    W().cbRun->setCurrentIndex(0);
    emit W().cbRun->activated(0);
    ASSERT_EQ(W().Event().CurrentRun(), 0);
    for (const auto& [nr, ms] :
         {std::pair{u"1"_s, 40'000}, std::pair{u"11"_s, 50'000}, std::pair{u"12"_s, 51'000}}) {
        const int row = RowOf(nr);
        ASSERT_GT(row, 0) << nr.toStdString();
        EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, row), QString::number(ms));
    }
}

// The operator looks at an earlier run (to correct a time) when the next car starts: F5
// asks which run the start belongs to, with the newest run first. Its moment is the key's
// whatever the answer; "newest" switches back and starts the selected crew there, the
// earlier run answers take it there, and closing the question takes no start. With a car
// on course in the run shown, that run is being timed and nobody is asked.
TEST_F(EventWindowTest, AStartWhileAnEarlierRunIsShownAsksWhichRunItIsFor) {
    W().Protocol().SetRowCount(4);
    for (int i = 1; i <= 3; ++i) {
        W().Protocol().SetCell(protocol::Nr, i, QString::number(i));
    }
    NewEvent(u"frueher.chev"_s);
    W().mEventNextRun->trigger();
    Drive(u"1"_s, 40'000);
    Drive(u"2"_s, 41'000); // Nr. 3 does not start in the first run
    W().mEventNextRun->trigger();
    Drive(u"1"_s, 39'000);
    ASSERT_EQ(W().cbRun->currentText(), u"2. Lauf"_s);

    struct Case {
        const char* name;
        int answer;
        const char16_t* runAfter;
        bool startedInSecond;
        bool startedInFirst;
    };
    const Case cases[] = {
        {"closed", 0, u"1. Lauf", false, false},
        {"newest", app::DlgYesNo::kYes, u"2. Lauf", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W().cbRun->setCurrentIndex(0);
        emit W().cbRun->activated(0);
        ASSERT_EQ(W().cbRun->currentText(), u"1. Lauf"_s);
        EXPECT_TRUE(W().cbRun->toolTip().contains(u"früherer Lauf"_s)) << "marked on screen";
        W().SelectRow(RowOf(u"3"_s));
        dialogs.shown.clear();
        dialogs.answers = {c.answer};
        const core::Tick key = ticks.Now();
        W().mStart->trigger();
        ticks.Advance(500);
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(dialogs.shown[0].question.contains(u"Nr. 3"_s));
        EXPECT_EQ(dialogs.shown[0].yesCaption, u"2. Lauf"_s);
        EXPECT_EQ(dialogs.shown[0].noCaption, u"1. Lauf"_s);
        EXPECT_EQ(W().cbRun->currentText(), QString::fromUtf16(c.runAfter));
        const int row = RowOf(u"3"_s);
        if (c.startedInSecond) {
            EXPECT_TRUE(W().Protocol().RowRunning(row));
            EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, row), QString::number(key + 150))
                << "the start counts from the key, not from the answer";
        } else {
            EXPECT_FALSE(W().Protocol().RowRunning(row));
        }
    }
    // Finished in the second run; the first run has no start of Nr. 3.
    W().SelectRow(RowOf(u"3"_s));
    W().TriggerStop(ticks.Now());
    QCoreApplication::processEvents();
    ASSERT_TRUE(W().Event().Entry(u"3"_s));
    EXPECT_TRUE(W().Event().Entry(u"3"_s)->rawMs.has_value());
    W().cbRun->setCurrentIndex(0);
    emit W().cbRun->activated(0);
    EXPECT_TRUE(core::IsBlank(W().Protocol().Cell(protocol::Hidden, RowOf(u"3"_s))));

    // Answered with the run shown: the start goes there (a repeated start in it).
    dialogs.shown.clear();
    dialogs.answers = {app::DlgYesNo::kNo};
    W().SelectRow(RowOf(u"3"_s));
    W().mStart->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(W().cbRun->currentText(), u"1. Lauf"_s);
    EXPECT_TRUE(W().Protocol().RowRunning(RowOf(u"3"_s)));
}

namespace {

// The operator takes a while to say which run a start is for. The start counts from the
// key, and so does its time of day in the file: after the program ended the car runs on
// (same boot), it is not taken for one a reboot stopped.
TEST_F(EventWindowTest, AStartAnsweredLateRunsOnAfterAKill) {
    FakeWallClock wall;
    wall.now = QDateTime(QDate(2026, 6, 1), QTime(10, 0));
    services.wallClock = &wall;
    window = std::make_unique<app::FormMain>(services);
    window->show();
    W().Protocol().SetRowCount(3);
    W().Protocol().SetCell(protocol::Nr, 1, u"1"_s);
    W().Protocol().SetCell(protocol::Nr, 2, u"2"_s);
    NewEvent(u"spaet.chev"_s);
    W().mEventNextRun->trigger();
    Drive(u"1"_s, 40'000);
    W().mEventNextRun->trigger();
    W().cbRun->setCurrentIndex(0);
    emit W().cbRun->activated(0);
    ASSERT_EQ(W().cbRun->currentText(), u"1. Lauf"_s);

    W().SelectRow(RowOf(u"2"_s));
    dialogs.answers = {app::DlgYesNo::kYes};
    dialogs.whileAsked = [&] {
        ticks.Advance(8'000);
        wall.now = wall.now.addMSecs(8'000);
    };
    const core::Tick key = ticks.Now();
    W().mStart->trigger();
    QCoreApplication::processEvents();
    dialogs.whileAsked = nullptr;
    ASSERT_EQ(W().cbRun->currentText(), u"2. Lauf"_s);
    ASSERT_TRUE(W().Protocol().RowRunning(RowOf(u"2"_s)));
    W().Event().Flush();
    window.reset();

    ticks.Advance(20'000);
    wall.now = wall.now.addMSecs(20'000);
    dialogs.infos.clear();
    window = std::make_unique<app::FormMain>(services);
    window->show();
    ASSERT_TRUE(W().OpenEventFile(PathOf(u"spaet.chev"_s)));
    EXPECT_TRUE(dialogs.infos.isEmpty()) << dialogs.infos.join(u' ').toStdString();
    const int row = RowOf(u"2"_s);
    ASSERT_TRUE(W().Protocol().RowRunning(row));
    EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, row), QString::number(key + 150));
}

// The crew selected in the earlier run has run in the newest one already: the start that
// is answered for the newest run goes to the next crew waiting there, not nowhere.
TEST_F(EventWindowTest, AStartForTheNewestRunOfACrewThatRanThereGoesToTheNextWaiting) {
    W().Protocol().SetRowCount(4);
    for (int i = 1; i <= 3; ++i) {
        W().Protocol().SetCell(protocol::Nr, i, QString::number(i));
    }
    NewEvent(u"weiter.chev"_s);
    W().mEventNextRun->trigger();
    Drive(u"1"_s, 40'000);
    W().mEventNextRun->trigger();
    Drive(u"1"_s, 39'000);
    Drive(u"3"_s, 41'000);
    W().cbRun->setCurrentIndex(0);
    emit W().cbRun->activated(0);
    ASSERT_EQ(W().cbRun->currentText(), u"1. Lauf"_s);

    // Nr. 3 waits in the first run, but has its time in the second.
    W().SelectRow(RowOf(u"3"_s));
    dialogs.answers = {app::DlgYesNo::kYes};
    dialogs.shown.clear();
    const core::Tick key = ticks.Now();
    W().mStart->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].question.contains(u"Nr. 2"_s))
        << dialogs.shown[0].question.toStdString();
    ASSERT_EQ(W().cbRun->currentText(), u"2. Lauf"_s);
    const int row = RowOf(u"2"_s);
    ASSERT_TRUE(W().Protocol().RowRunning(row));
    EXPECT_EQ(W().Protocol().Cell(protocol::Hidden, row), QString::number(key + 150));
    W().Event().Flush();
    EXPECT_EQ(W().Event().Entry(u"1"_s)->rawMs, 39'000);
}

// The accuracy changed in the settings mid-race writes the shown times again; that is no
// correction: the journal gets no line for it, an official result stays official, and the
// times to the ms are kept, those finished before the change and those after it.
TEST_F(EventWindowTest, ChangingTheAccuracyMidRaceIsNoCorrection) {
    W().Protocol().SetRowCount(4);
    for (int r = 1; r <= 3; ++r) {
        W().Protocol().SetCell(protocol::Nr, r, QString::number(6 + r));
    }
    NewEvent(u"accuracy.chev"_s);
    W().mEventNextRun->trigger();
    Drive(u"9"_s, 12'345);
    W().SelectRow(RowOf(u"7"_s));
    W().TriggerStart(ticks.Now());
    QCoreApplication::processEvents();
    ticks.Advance(150 + 30'456);
    W().SelectRow(RowOf(u"7"_s));
    W().TriggerStop(ticks.Now());
    QCoreApplication::processEvents();
    W().SelectRow(RowOf(u"8"_s));
    W().TriggerStart(ticks.Now());
    QCoreApplication::processEvents();
    QString error;
    ASSERT_TRUE(W().Event().Publish(true, &error)) << error.toStdString();
    W().Event().Flush();
    const std::size_t journalBefore = W().Event().Journal().size();

    // Tenths, whole seconds, then hundredths again, with Nr. 8 on the course.
    for (const int index : {1, 2, 0}) {
        dialogs.onCfg = [index](app::CfgDialog& d) {
            d.cbDigits->setCurrentIndex(index);
            return int(app::CfgDialog::kOk);
        };
        W().bCFGClick();
        QCoreApplication::processEvents();
        W().Event().Flush();
        EXPECT_EQ(W().Event().Journal().size(), journalBefore) << "digits index " << index;
    }
    EXPECT_FALSE(W().Event().ChangedAfterPublication());
    ticks.Advance(150 + 41'234);
    W().SelectRow(RowOf(u"8"_s));
    W().TriggerStop(ticks.Now());
    QCoreApplication::processEvents();
    W().Event().Flush();

    EXPECT_EQ(W().Event().Entry(u"9"_s)->rawMs, 12'345);
    EXPECT_EQ(W().Event().Entry(u"7"_s)->rawMs, 30'456);
    EXPECT_EQ(W().Event().Entry(u"8"_s)->rawMs, 41'234);
    for (const event::JournalEntry& line : W().Event().Journal()) {
        EXPECT_NE(line.kind, event::JournalKind::Correction)
            << line.nr.toStdString() << ": " << line.oldValue.toStdString() << " -> "
            << line.newValue.toStdString();
    }
}

} // namespace
