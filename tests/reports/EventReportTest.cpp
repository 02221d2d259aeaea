/*
 * Renders one sample slalom event into result reports and checks what readers see in each form:
 * the HTML page, its PDF printout, the written HTML file, the xlsx workbook and the docx document.
 * SlalomEvent supplies the data for almost every test, and each test renders or exports it through
 * the reports functions with a run choice and a publication state. HTML is checked as text. The
 * file tests read their output back through external tools (pdftotext, Python with openpyxl or
 * docx, LibreOffice), and each skips when its tool is missing.
 */
#include "reports/EventReport.h"
#include "platform/DirectHtmlPrinter.h"
#include "support/ExternalTools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Holds a quote, angle brackets, an ampersand and a non-Latin letter, so each HTML escape is
// exercised. The workbook and document tests expect the same name back unescaped.
const QString kCrewOne = u"Anna \"Blitz\" <Dvořák> & Co"_s;

// A finished run: a raw time in ms plus penalty counts, with the status left at its default. In
// the tests a count of 1 at the first index adds 3 s, so crew 1's 61230 ms becomes 64230 ms.
event::RunEntry Timed(const QString& nr, std::int32_t ms, std::vector<int> penalties = {}) {
    event::RunEntry e;
    e.nr = nr;
    e.rawMs = ms;
    e.penaltyCounts = std::move(penalties);
    return e;
}

// A run that ended without a time. Penalties still travel with it: crew 3's not-started run keeps
// its 3000 ms penalty in the one-run workbook.
event::RunEntry Ended(const QString& nr, event::RunStatus status, std::vector<int> penalties = {}) {
    event::RunEntry e;
    e.nr = nr;
    e.status = status;
    e.penaltyCounts = std::move(penalties);
    return e;
}

// Four crews in two defined classes, one without a class and one in a class nobody
// defined; crew 1 wins with a cone, crew 2 fails in run 2, crew 3 did not start in run 1
// but got a penalty there, crew 4 finishes both runs.
event::Event SlalomEvent() {
    event::Event ev;
    ev.name = u"Slalom <Frühjahr> & Co"_s;
    ev.date = QDate(2026, 4, 12);
    ev.place = u"Öschberg"_s;
    // A and B are defined with order values 1 and 2. Crew 4's class X is defined nowhere, and crew
    // 3 has none. The reports show A, B, then X, then "ohne Klasse" last.
    ev.classes = {{u"A"_s, 1}, {u"B"_s, 2}};
    ev.crews = {{u"1"_s, kCrewOne, u"Škoda <Fabia>"_s, u"A"_s},
                {u"2"_s, u"Jürgen Klein"_s, u"Audi"_s, u"B"_s},
                {u"3"_s, u"Petra Weiß"_s, u"VW"_s, u""_s},
                {u"4"_s, u"Max Roth"_s, u"BMW"_s, u"X"_s}};
    // Index 0 is the training, so a run number passed to the reports counts it: 1 is "1. Lauf" and
    // 2 is "2. Lauf". The totals follow from these entries: crew 1 scores 64230 + 60000 = 124230
    // ms and crew 4 scores 70000 + 71000 = 141000 ms. Crews 2 and 3 each miss a run, so neither
    // gets a total.
    ev.runs = {
        {u"Training"_s, event::RunKind::Training, {Timed(u"1"_s, 1000), Timed(u"2"_s, 1000)}},
        {u"1. Lauf"_s,
         event::RunKind::Scored,
         {Timed(u"1"_s, 61230, {1}), Timed(u"2"_s, 65000),
          Ended(u"3"_s, event::RunStatus::NichtGestartet, {1}), Timed(u"4"_s, 70000)}},
        {u"2. Lauf"_s,
         event::RunKind::Scored,
         {Timed(u"1"_s, 60000), Ended(u"2"_s, event::RunStatus::Ausgefallen), Timed(u"3"_s, 59000),
          Timed(u"4"_s, 71000)}},
    };
    return ev;
}

// The first field selects official over preliminary. The moment appears as "am 12.04.2026 um 15:04
// Uhr" in each report heading.
const reports::EventPublication kPreliminary{false, QDateTime(QDate(2026, 4, 12), QTime(15, 4))};
const reports::EventPublication kOfficial{true, QDateTime(QDate(2026, 4, 12), QTime(16, 30))};

TEST(EventReportHtml, HeadingAndOneTablePerClassWithEscapedTexts) {
    // No run selected gives the overall standing under "Gesamtwertung".
    const QString html = reports::EventReportHtml(SlalomEvent(), std::nullopt, kPreliminary);
    // Times read minutes.seconds,hundredths. A penalised run also shows its raw time and penalty
    // in brackets.
    for (const QString& expected :
         {u"<meta charset=\"utf-8\">"_s, u"<h1>Slalom &lt;Frühjahr&gt; &amp; Co</h1>"_s,
          u"12.04.2026, Öschberg"_s, u"<h2>Gesamtwertung</h2>"_s,
          u"Wertung: Summe aller Wertungsläufe; Strafen: Pylone 3 s, Tor/Aufgabe 15 s;"_s,
          u"vorläufig, veröffentlicht am 12.04.2026 um 15:04 Uhr"_s,
          u"Anna &quot;Blitz&quot; &lt;Dvořák&gt; &amp; Co"_s, u"Škoda &lt;Fabia&gt;"_s,
          u"<h3>Alle Klassen</h3>"_s, u"<h3>Klasse A</h3>"_s, u"<h3>Klasse B</h3>"_s,
          u"<h3>Klasse X</h3>"_s, u"<h3>ohne Klasse</h3>"_s,
          // 64,23 s with the cone, then the second run; the total of both.
          u"1.04,23 (1.01,23 + 3 s)"_s, u"2.04,23"_s, u"nicht gestartet"_s, u"ausgefallen"_s}) {
        EXPECT_TRUE(html.contains(expected)) << "lacks " << expected.toStdString();
    }
    // The raw forms must be absent, which proves the texts were replaced by their escapes rather
    // than merely joined by them.
    for (const QString& raw : {kCrewOne, u"<Fabia>"_s, u"<Frühjahr>"_s}) {
        EXPECT_FALSE(html.contains(raw)) << raw.toStdString();
    }
    // The classes follow the overall table in their order.
    EXPECT_LT(html.indexOf(u"Alle Klassen"_s), html.indexOf(u"Klasse A"_s));
    // Defined classes come first, then undefined ones, then the crews without a class.
    EXPECT_LT(html.indexOf(u"Klasse B"_s), html.indexOf(u"Klasse X"_s));
    EXPECT_LT(html.indexOf(u"Klasse X"_s), html.indexOf(u"<h3>ohne Klasse"_s));

    // Run 2 replaces the overall heading with that run's name. The official state must drop the
    // word "vorläufig" entirely.
    const QString official = reports::EventReportHtml(SlalomEvent(), 2, kOfficial);
    EXPECT_TRUE(official.contains(u"<h2>2. Lauf</h2>"_s));
    EXPECT_TRUE(official.contains(u"offiziell, veröffentlicht am 12.04.2026 um 16:30 Uhr"_s));
    EXPECT_FALSE(official.contains(u"vorläufig"_s));
}

TEST(EventReportHtml, TheOverallTableMarksRunsThatDoNotCount) {
    event::Event ev = SlalomEvent();
    // With only the best run counting, crew 1's slower first run (64,23 s) is bracketed and tagged
    // with the class streich. Its 60,00 s second run stays plain, and a legend explains the
    // brackets.
    ev.rules.counting = event::Counting::BestRun;
    const QString html = reports::EventReportHtml(ev, std::nullopt, kPreliminary);
    // Crew 1: the first run (64,23 s) does not count, the second (60,00 s) does.
    EXPECT_TRUE(html.contains(u"<td align=\"right\" class=\"streich\">[1.04,23 (1.01,23 + 3 s)]"_s))
        << html.toStdString();
    EXPECT_TRUE(html.contains(u"<td align=\"right\">1.00,00</td>"_s));
    EXPECT_TRUE(html.contains(u"Zeiten in [ ] zählen nicht zur Gesamtzeit."_s));
}

// Each case only has to produce a complete page with the overall table. None may throw or cut the
// page short.
TEST(EventReportHtml, BadInputGivesAPageNotACrash) {
    struct Case {
        const char* name;
        event::Event event;
        reports::EventReportRun run;
    };
    event::Event noCrews;
    noCrews.name = u"Leer"_s;
    event::Event strangers = SlalomEvent();
    // Number 77 is missing from the start list and carries a negative and an out-of-range penalty
    // count. It must still appear as its own row.
    strangers.runs[1].entries.push_back(Timed(u"77"_s, 50000, {-3, 2, 9}));
    // Run 7 is past the end of the runs, and run 0 is the training rather than a scored run.
    const Case cases[] = {
        {"no crews, no runs", noCrews, std::nullopt},
        {"a run that does not exist", SlalomEvent(), 7},
        {"a number missing from the start list", strangers, std::nullopt},
        {"the training", SlalomEvent(), 0},
    };
    for (const Case& c : cases) {
        const QString html = reports::EventReportHtml(c.event, c.run, kPreliminary);
        EXPECT_TRUE(html.endsWith(u"</html>\n"_s)) << c.name;
        EXPECT_TRUE(html.contains(u"<h3>Alle Klassen</h3>"_s)) << c.name;
    }
    const QString html = reports::EventReportHtml(strangers, std::nullopt, kPreliminary);
    EXPECT_TRUE(html.contains(u"<td>77</td>"_s));
    EXPECT_TRUE(reports::EventReportHtml(noCrews, std::nullopt, kPreliminary)
                    .contains(u"Keine Teilnehmer."_s));
}

class EventReportFileTest : public ::testing::Test {
protected:
    // Each test writes only inside this fresh directory, which QTemporaryDir removes afterwards.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(EventReportFileTest, PrintsThroughTheHtmlPrintout) {
    if (testsupport::FindTool(u"pdftotext"_s).isEmpty()) {
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils, scripts/deps installs it)";
    }
    const QString pdf = Path(u"ergebnis.pdf"_s);
    // Print turns the HTML into a PDF at the given path; the second argument is the printout's
    // title.
    auto printer = platform::DirectHtmlPrinter::ToPdf(pdf);
    QString error;
    ASSERT_TRUE(printer.Print(reports::EventReportHtml(SlalomEvent(), std::nullopt, kOfficial),
                              u"Gesamtwertung"_s, &error))
        << error.toStdString();
    const auto r = testsupport::RunTool(u"pdftotext"_s, {pdf, u"-"_s});
    // simplified collapses the line breaks pdftotext puts into wrapped text, so phrases are
    // matched across them.
    const QString text = QString::fromUtf8(r.out).simplified();
    // The PDF must show the texts unescaped, so the printer has to decode the entities of the
    // page.
    for (const QString& expected :
         {u"Slalom <Frühjahr> & Co"_s, u"Gesamtwertung"_s,
          u"offiziell, veröffentlicht am 12.04.2026"_s, u"Dvořák"_s, u"ohne Klasse"_s}) {
        EXPECT_TRUE(text.contains(expected)) << "lacks " << expected.toStdString() << ":\n"
                                             << text.toStdString();
    }
}

TEST_F(EventReportFileTest, AFailedWriteNamesTheFileAndKeepsTheOldOne) {
    QString error;
    // The directory fehlt does not exist inside the temp dir, so the write fails. The message must
    // contain the path.
    EXPECT_FALSE(reports::ExportEventReportHtml(SlalomEvent(), std::nullopt, kPreliminary,
                                                Path(u"fehlt/ergebnis.html"_s), &error));
    EXPECT_TRUE(error.contains(u"fehlt/ergebnis.html"_s)) << error.toStdString();

    const QString path = Path(u"ergebnis.html"_s);
    ASSERT_TRUE(
        reports::ExportEventReportHtml(SlalomEvent(), std::nullopt, kPreliminary, path, &error));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The written file holds exactly the UTF-8 bytes of the page EventReportHtml returns for the
    // same arguments.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              reports::EventReportHtml(SlalomEvent(), std::nullopt, kPreliminary));
}

// openpyxl's view of every sheet: texts as {"s": ...}, numbers as {"n": ...} and times as
// {"ms": ...} with their number format.
const QString kReadXlsx = uR"(
import openpyxl, json, sys, datetime
wb = openpyxl.load_workbook(sys.argv[1])
def cell(c):
    v = c.value
    if v is None:
        return None
    if isinstance(v, str):
        return {"s": v}
    if isinstance(v, datetime.timedelta):
        return {"ms": round(v.total_seconds() * 1000), "f": c.number_format}
    if isinstance(v, datetime.datetime):
        return {"ms": round((v - datetime.datetime(1899, 12, 30)).total_seconds() * 1000),
                "f": c.number_format}
    if isinstance(v, datetime.time):
        return {"ms": round(((v.hour * 60 + v.minute) * 60 + v.second) * 1000 + v.microsecond / 1000),
                "f": c.number_format}
    if "ss" in c.number_format:
        return {"ms": round(v * 86400000), "f": c.number_format}
    return {"n": v, "f": c.number_format}
print(json.dumps({
    "sheets": wb.sheetnames,
    "cells": {ws.title: [[cell(c) for c in row] for row in ws.iter_rows()] for ws in wb},
    "title": wb.properties.title,
}))
)"_s;

// The check uses EXPECT, not ASSERT, so a failed script still returns an object. Output that is
// not JSON gives an empty object, and the caller's checks then fail without a crash.
QJsonObject ReadXlsx(const QString& path) {
    const auto r = testsupport::RunPython(kReadXlsx, {path});
    EXPECT_TRUE(r.ran && r.exitCode == 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

// The row of a sheet whose second column holds the number.
QJsonArray RowOf(const QJsonObject& book, const QString& sheet, const QString& nr) {
    // Numbers are stored as text cells, so column 1 is compared through its "s" entry.
    for (const auto row : book[u"cells"_s][sheet].toArray()) {
        const QJsonArray cells = row.toArray();
        if (cells.size() > 1 && cells[1].toObject()[u"s"_s].toString() == nr) {
            return cells;
        }
    }
    // Marks the test failed but lets it go on. The caller indexes into the empty array and its
    // comparisons fail one by one.
    ADD_FAILURE() << "no row " << nr.toStdString() << " in " << sheet.toStdString();
    return {};
}

TEST_F(EventReportFileTest, WorkbookHasASheetPerClassAndTimesAsNumbers) {
    if (!testsupport::HavePythonModule(u"openpyxl"_s)) {
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/deps installs it)";
    }
    const QString path = Path(u"ergebnis.xlsx"_s);
    QString error;
    ASSERT_TRUE(
        reports::ExportEventReportXlsx(SlalomEvent(), std::nullopt, kPreliminary, path, &error))
        << error.toStdString();
    const QJsonObject book = ReadXlsx(path);
    // Every sheet order seen here follows the same rule: overall, defined classes in their order,
    // undefined classes, then the classless crews.
    EXPECT_EQ(book[u"sheets"_s].toArray(),
              (QJsonArray{u"Gesamt"_s, u"A"_s, u"B"_s, u"X"_s, u"ohne Klasse"_s}));
    EXPECT_EQ(book[u"title"_s].toString(), u"Slalom <Frühjahr> & Co – Gesamtwertung"_s);

    const QJsonArray all = book[u"cells"_s][u"Gesamt"_s].toArray();
    ASSERT_GT(all.size(), 8);
    QStringList heading;
    // Rows 0 to 5 hold the heading lines in column 0. Row 6 is skipped, and the column header sits
    // in row 7.
    for (int r = 0; r < 6; ++r) {
        heading.append(all[r].toArray()[0].toObject()[u"s"_s].toString());
    }
    EXPECT_EQ(heading.mid(0, 3), (QStringList{u"Slalom <Frühjahr> & Co"_s,
                                              u"12.04.2026, Öschberg"_s, u"Gesamtwertung"_s}));
    EXPECT_TRUE(heading[3].startsWith(u"Wertung: "_s));
    EXPECT_EQ(heading[4], u"vorläufig, veröffentlicht am 12.04.2026 um 15:04 Uhr"_s);
    EXPECT_EQ(heading[5], u"Alle Klassen"_s);
    QStringList header;
    for (const auto c : all[7].toArray()) {
        header.append(c.toObject()[u"s"_s].toString());
    }
    EXPECT_EQ(header,
              (QStringList{u"Platz"_s, u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Fahrzeug"_s, u"Klasse"_s,
                           u"1. Lauf Zeit"_s, u"1. Lauf Strafe"_s, u"1. Lauf"_s, u"2. Lauf Zeit"_s,
                           u"2. Lauf Strafe"_s, u"2. Lauf"_s, u"Gesamt"_s, u"Rückstand"_s,
                           u"Abstand Vordermann"_s, u"Bemerkung"_s}));

    // Crew 1 leads: place 1, raw 61,23 s, 3 s penalty, 64,23 s, then 60 s, total 124,23 s.
    const QJsonArray one = RowOf(book, u"Gesamt"_s, u"1"_s);
    ASSERT_EQ(one.size(), 15);
    EXPECT_EQ(one[0].toObject()[u"n"_s].toDouble(), 1.0);
    EXPECT_EQ(one[2].toObject()[u"s"_s].toString(), kCrewOne);
    // Column 9, run 2's penalty, is left out because crew 1 has none there. The [m] format keeps
    // minutes counting past 59 instead of rolling into hours.
    const int timeColumns[] = {5, 6, 7, 8, 10, 11};
    const int expectedMs[] = {61230, 3000, 64230, 60000, 60000, 124230};
    for (int i = 0; i < 6; ++i) {
        const QJsonObject c = one[timeColumns[i]].toObject();
        EXPECT_EQ(c[u"ms"_s].toInt(), expectedMs[i]) << "column " << timeColumns[i];
        EXPECT_EQ(c[u"f"_s].toString(), u"[m]:ss.000"_s) << "column " << timeColumns[i];
    }
    const QJsonArray four = RowOf(book, u"Gesamt"_s, u"4"_s);
    EXPECT_EQ(four[0].toObject()[u"n"_s].toDouble(), 2.0);
    // The gap to the leader is 141000 - 124230 = 16770 ms, stored as a time.
    EXPECT_EQ(four[12].toObject()[u"ms"_s].toInt(), 141000 - 124230);
    // Crew 2 failed: the status in the run's cell, no place, no total.
    const QJsonArray two = RowOf(book, u"Gesamt"_s, u"2"_s);
    // The place and total cells stay empty. The status text fills both run 2's result and the
    // remark.
    EXPECT_TRUE(two[0].isNull());
    EXPECT_EQ(two[10].toObject()[u"s"_s].toString(), u"ausgefallen"_s);
    EXPECT_TRUE(two[11].isNull());
    EXPECT_EQ(two[14].toObject()[u"s"_s].toString(), u"ausgefallen"_s);

    // In its class, crew 4 is alone and first.
    EXPECT_EQ(RowOf(book, u"X"_s, u"4"_s)[0].toObject()[u"n"_s].toDouble(), 1.0);
}

// Excel allows at most 31 characters per sheet name and forbids : ? [ ] /, and names must differ
// regardless of case. Here "gesamt" clashes with "Gesamt", and both long names become the same
// text once the forbidden characters turn into '_'.
TEST_F(EventReportFileTest, WorkbookSheetNamesStayUniqueAndValid) {
    if (!testsupport::HavePythonModule(u"openpyxl"_s)) {
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/deps installs it)";
    }
    event::Event ev = SlalomEvent();
    ev.crews[0].className = u"gesamt"_s;
    ev.crews[1].className = u"Klasse: [Sport/Tourer] mit sehr langem Namen"_s;
    ev.crews[3].className = u"Klasse? [Sport/Tourer] mit sehr langem Namen"_s;
    const QString path = Path(u"lauf.xlsx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportEventReportXlsx(ev, 1, kOfficial, path, &error))
        << error.toStdString();
    const QJsonObject book = ReadXlsx(path);
    // A and B keep their sheets although no crew is left in them. The clashing names get " (2)",
    // with the base shortened so the whole name stays within 31 characters.
    EXPECT_EQ(book[u"sheets"_s].toArray(),
              (QJsonArray{u"Gesamt"_s, u"A"_s, u"B"_s, u"gesamt (2)"_s,
                          u"Klasse_ _Sport_Tourer_ mit sehr"_s, u"Klasse_ _Sport_Tourer_ mit (2)"_s,
                          u"ohne Klasse"_s}));
    // One run: its time, penalty and total, then the gaps.
    const QJsonArray one = RowOf(book, u"Gesamt"_s, u"1"_s);
    // With only run 1, column 7 is that run's result: 61230 + 3000 = 64230 ms.
    EXPECT_EQ(one[7].toObject()[u"ms"_s].toInt(), 64230);
    const QJsonArray three = RowOf(book, u"Gesamt"_s, u"3"_s);
    EXPECT_EQ(three[7].toObject()[u"s"_s].toString(), u"nicht gestartet"_s);
    // The penalty stays even though the run has no time.
    EXPECT_EQ(three[6].toObject()[u"ms"_s].toInt(), 3000);
}

// Prints every table as rows of cell texts, plus every paragraph's text, as JSON.
const QString kReadDocx = uR"(
import docx, json, sys
d = docx.Document(sys.argv[1])
print(json.dumps({
    "tables": [[[c.text for c in row.cells] for row in t.rows] for t in d.tables],
    "paragraphs": [p.text for p in d.paragraphs],
}))
)"_s;

TEST_F(EventReportFileTest, WordDocumentHasTheHeadingAndATablePerSection) {
    if (!testsupport::HavePythonModule(u"docx"_s)) {
        GTEST_SKIP() << "python3-docx is not installed (scripts/deps installs it)";
    }
    const QString path = Path(u"ergebnis.docx"_s);
    QString error;
    ASSERT_TRUE(
        reports::ExportEventReportDocx(SlalomEvent(), std::nullopt, kOfficial, path, &error))
        << error.toStdString();
    const auto r = testsupport::RunPython(kReadDocx, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QStringList paragraphs;
    for (const auto p : doc[u"paragraphs"_s].toArray()) {
        paragraphs.append(p.toString());
    }
    EXPECT_EQ(paragraphs.mid(0, 3), (QStringList{u"Slalom <Frühjahr> & Co"_s,
                                                 u"12.04.2026, Öschberg"_s, u"Gesamtwertung"_s}));
    EXPECT_TRUE(paragraphs.contains(u"offiziell, veröffentlicht am 12.04.2026 um 16:30 Uhr"_s));
    EXPECT_TRUE(paragraphs.contains(u"ohne Klasse"_s));
    const QJsonArray tables = doc[u"tables"_s].toArray();
    // One table for each section: overall, A, B, X and "ohne Klasse".
    ASSERT_EQ(tables.size(), 5);
    const QJsonArray all = tables[0].toArray();
    // One header row plus one row per crew.
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0].toArray()[0].toString(), u"Platz"_s);
    const QJsonArray first = all[1].toArray();
    EXPECT_EQ(first[2].toString(), kCrewOne);
    // Unlike the workbook, the document holds formatted text. Column 5 is run 1 with its penalty,
    // and column 7 is the total.
    EXPECT_EQ(first[5].toString(), u"1.04,23 (1.01,23 + 3 s)"_s);
    EXPECT_EQ(first[7].toString(), u"2.04,23"_s);
}

TEST_F(EventReportFileTest, LibreOfficeOpensTheWorkbookAndTheDocument) {
    const QString office = testsupport::FindTool(u"soffice"_s);
    if (office.isEmpty() || testsupport::FindTool(u"pdftotext"_s).isEmpty()) {
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed (scripts/deps installs them)";
    }
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QString xlsx = Path(u"tabelle.xlsx"_s);
    const QString docx = Path(u"dokument.docx"_s);
    QString error;
    ASSERT_TRUE(
        reports::ExportEventReportXlsx(SlalomEvent(), std::nullopt, kOfficial, xlsx, &error));
    ASSERT_TRUE(
        reports::ExportEventReportDocx(SlalomEvent(), std::nullopt, kOfficial, docx, &error));
    const QString out = Path(u"out"_s);
    // A separate profile directory keeps LibreOffice off the user's own profile. The call waits up
    // to 180000 ms, since the first start in a fresh profile can be slow.
    const auto r = testsupport::RunTool(
        office,
        {u"--headless"_s, u"--norestore"_s,
         u"-env:UserInstallation="_s + QUrl::fromLocalFile(profile.path()).toString(),
         u"--convert-to"_s, u"pdf"_s, u"--outdir"_s, out, xlsx, docx},
        180000);
    ASSERT_TRUE(r.ran && r.exitCode == 0) << r.err.toStdString();
    // The converter names each PDF after its source file.
    for (const QString& name : {u"tabelle.pdf"_s, u"dokument.pdf"_s}) {
        const auto text = testsupport::RunTool(u"pdftotext"_s, {QDir(out).filePath(name), u"-"_s});
        ASSERT_EQ(text.exitCode, 0) << name.toStdString() << text.err.toStdString();
        const QString plain = QString::fromUtf8(text.out).simplified();
        for (const QString& expected :
             {u"Slalom <Frühjahr> & Co"_s, u"Jürgen Klein"_s, u"Dvořák"_s, u"offiziell"_s}) {
            EXPECT_TRUE(plain.contains(expected))
                << name.toStdString() << " lacks " << expected.toStdString() << ":\n"
                << plain.toStdString();
        }
    }
}

} // namespace
