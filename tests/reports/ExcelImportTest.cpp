/*
 * Tests reading a start or result list from Excel files into the protocol model. Test workbooks
 * come from three sources: openpyxl (kMakeWorkbook), hand-written package XML zipped by Python
 * (kMakeSheetXml, kMakeZipBomb), or the project's ZipWriter (XlsxWithSheet) for sheets too large
 * to pass on a command line. Most tests import into a model already filled with race fixture rows
 * and then compare the header, the crews, the trailing empty row and the row index ImportExcel
 * reports. Further tests call the lower readers directly: WorkbookReader with its limits,
 * XlsxListReader on raw bytes, and WorkbookReaderProcess against fake helper programs. The last
 * test runs on Excel-made files only when a folder for them is configured.
 */
#include "reports/ExcelImport.h"
#include "protocol/ProtocolTextFile.h"
#include "reports/ExcelExport.h"
#include "reports/ReportFixtures.h"
#include "reports/WorkbookReader.h"
#include "reports/WorkbookReaderProcess.h"
#include "reports/XlsListReader.h"
#include "reports/XlsxListReader.h"
#include "reports/ZipWriter.h"
#include "support/ExternalTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes a workbook with openpyxl: sheets given as JSON, {"name": [[cells of row 1], ...]},
// the first one listed first in the workbook; null leaves a cell empty. With a third
// argument the named sheet is created last and then moved to the front.
const QString kMakeWorkbook = uR"(
import openpyxl, json, sys
sheets = json.loads(sys.argv[2])
wb = openpyxl.Workbook()
wb.remove(wb.active)
for name, rows in sheets.items():
    ws = wb.create_sheet(name)
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row, start=1):
            if v is not None:
                ws.cell(row=r, column=c, value=v)
if len(sys.argv) > 3:
    wb.move_sheet(sys.argv[3], offset=-(len(wb.sheetnames) - 1))
wb.save(sys.argv[1])
)"_s;

// A container shaped like a workbook whose sheet unpacks to 100 MiB of blanks.
const QString kMakeZipBomb = uR"(
import zipfile, sys
ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + '/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/workbook.xml", '<workbook xmlns="' + ns + '" xmlns:r="' + rel + '"><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + '/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    with z.open("xl/worksheets/sheet1.xml", "w") as f:
        f.write(('<worksheet xmlns="' + ns + '"><sheetData>').encode())
        block = b" " * (1 << 20)
        for _ in range(100):
            f.write(block)
        f.write(b"</sheetData></worksheet>")
)"_s;

// The same container with a given sheet text.
const QString kMakeSheetXml = uR"(
import zipfile, sys
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + '/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/workbook.xml", '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="' + rel + '"><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + '/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr("xl/worksheets/sheet1.xml", sys.argv[2])
)"_s;

// The parts of a one-sheet workbook around a given sheet text, written by our own zip
// writer (a test can then build sheets too large for a command line).
QByteArray XlsxWithSheet(const QByteArray& sheet) {
    // The package needs three parts around the sheet: the root relationships point to
    // xl/workbook.xml, and that part's relationships point to worksheets/sheet1.xml, the one sheet
    // named "A".
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    reports::ZipWriter zip;
    zip.Add(u"_rels/.rels"_s, "<Relationships xmlns=\"" + pkg +
                                  "\"><Relationship Id=\"rId1\" "
                                  "Type=\"" +
                                  rel +
                                  "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                  "</Relationships>");
    zip.Add(u"xl/workbook.xml"_s,
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"" +
                rel +
                "\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                "</sheets></workbook>");
    zip.Add(u"xl/_rels/workbook.xml.rels"_s,
            "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.Add(u"xl/worksheets/sheet1.xml"_s, sheet);
    // If Finish fails, the result is an empty byte array, so the test then fails on reading an
    // empty container instead of on a missing value.
    return zip.Finish().value_or(QByteArray());
}

// The protocol's default titles for its seven columns. The seventh, "*", belongs to the hidden
// column, which is filled from sheet column G.
const QStringList kTitles = {
    u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s, u"Platz"_s, u"*"_s};

class ExcelImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::HavePythonModule(u"openpyxl"_s)) {
            GTEST_SKIP() << "python3-openpyxl is not installed (scripts/deps installs it)";
        }
        ASSERT_TRUE(dir_.isValid());
        testsupport::FillProtocol(model_, testsupport::RaceRows());
    }

    // Python keeps the key order of the JSON object, so sheets are created in the order they are
    // listed. moveFirst is passed as the script's third argument only when it is non-empty.
    QString Workbook(const QString& name, const QString& sheetsJson,
                     const QString& moveFirst = {}) {
        const QString path = dir_.filePath(name);
        QStringList args{path, sheetsJson};
        if (!moveFirst.isEmpty()) {
            args.append(moveFirst);
        }
        const auto r = testsupport::RunPython(kMakeWorkbook, args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return path;
    }

    // Runs any of the generator scripts with the target path as the first argument, followed by
    // the extra arguments.
    QString Script(const QString& name, const QString& script, const QStringList& more = {}) {
        const QString path = dir_.filePath(name);
        const auto r = testsupport::RunPython(script, QStringList{path} + more);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return path;
    }

    // first starts at -2 so a value left unwritten is visible. In these tests the returned index
    // is the first crew row without a time, or the empty row after the last crew when every crew
    // is timed. For example, with three untimed crews it is 1, and with two timed crews it is 3.
    int Import(const QString& path) {
        int first = -2;
        QString error;
        EXPECT_TRUE(reports::ImportExcel(path, model_, 2, &first, &error)) << error.toStdString();
        return first;
    }

    QTemporaryDir dir_;
    protocol::ProtocolModel model_;
};

// With no comma, ",00" is appended ("12" becomes "12,00", "-" becomes "-,00"). One decimal digit
// gets a "0" (",5" becomes ",50"). Two or more decimal digits ("1,234", "1.01,23") and empty or
// blank strings stay as they are.
TEST(WithTwoDecimals, GivesTimesTwoDecimalPlaces) {
    const std::pair<QString, QString> cases[] = {
        {u"12"_s, u"12,00"_s},        {u"12,5"_s, u"12,50"_s},  {u"12,50"_s, u"12,50"_s},
        {u"1.01,23"_s, u"1.01,23"_s}, {u"1,234"_s, u"1,234"_s}, {u""_s, u""_s},
        {u"  "_s, u"  "_s},           {u"-"_s, u"-,00"_s},      {u",5"_s, u",50"_s},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(reports::WithTwoDecimals(in), out) << in.toStdString();
    }
}

// Numbers in column A come back as integer text. Each crew gets "-" as Platz and empty time, split
// and hidden cells, and one empty row follows the last crew. The sheet's three titles equal the
// defaults, and the missing titles are filled in, so the header matches kTitles.
TEST_F(ExcelImportTest, StartListOfThreeCrews) {
    const QString path = Workbook(u"start.xlsx"_s, uR"({"Start": [
        ["Nr.", "Fahrer/Beifahrer", "Auto"],
        [1, "Anna Berger / Max Roth", "Opel Kadett"],
        [2, "Bernd Kurz", "BMW 2002"],
        [3, "Carla Nuñez", "Škoda 120"]]})"_s);
    EXPECT_EQ(Import(path), 1);

    const QList<QStringList> expected = {
        kTitles,
        {u"1"_s, u"Anna Berger / Max Roth"_s, u"Opel Kadett"_s, u""_s, u""_s, u"-"_s, u""_s},
        {u"2"_s, u"Bernd Kurz"_s, u"BMW 2002"_s, u""_s, u""_s, u"-"_s, u""_s},
        {u"3"_s, u"Carla Nuñez"_s, u"Škoda 120"_s, u""_s, u""_s, u"-"_s, u""_s},
        QStringList(7),
    };
    EXPECT_EQ(testsupport::ProtocolRows(model_), expected);
}

// The empty E1 and the missing G1 take the defaults "Split" and "*". Ulla's 12 becomes "12,00",
// while her G value 12000 goes into the hidden cell without decimals. Kai, the first crew without
// a time, gets "-" and makes the reported index 4. The model has 6 rows: header, four crews and
// the empty row.
TEST_F(ExcelImportTest, TimesGetTwoDecimalsAndColumnGFillsTheHiddenCell) {
    const QString path = Workbook(u"zeiten.xlsx"_s, uR"({"Ergebnis": [
        ["Start", "Team", "Wagen", "Zeit", null, "Rang"],
        [5, "Ulla", "Mini", 12, null, null, 12000],
        [6, "Olaf", "Saab", 12.5, 3, null, null],
        [7, "Ina", "Fiat", "1.01,23", "0,5", null, null],
        [8, "Kai", "Seat"]]})"_s);
    EXPECT_EQ(Import(path), 4);

    // Own header texts stay, blank ones get the protocol's titles.
    EXPECT_EQ(model_.Row(0), (QStringList{u"Start"_s, u"Team"_s, u"Wagen"_s, u"Zeit"_s, u"Split"_s,
                                          u"Rang"_s, u"*"_s}));
    ASSERT_EQ(model_.RowCount(), 6);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 1), u"Ulla"_s);
    EXPECT_EQ(model_.Cell(protocol::Zeit, 1), u"12,00"_s);
    EXPECT_EQ(model_.Cell(protocol::Hidden, 1), u"12000"_s);
    EXPECT_EQ(model_.Cell(protocol::Zeit, 2), u"12,50"_s);
    EXPECT_EQ(model_.Cell(protocol::Zeit, 3), u"1.01,23"_s);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 4), u"Kai"_s);
    EXPECT_EQ(model_.Cell(protocol::Platz, 4), u"-"_s);
    EXPECT_EQ(model_.Row(5), QStringList(7));
}

// ReadStartList returns the sheet as text rows, header included, without touching a model. Split
// values are already given two decimals there: 3 becomes "3,00" and "0,5" becomes "0,50", while
// the title "Split" is left alone.
TEST_F(ExcelImportTest, SplitGetsTwoDecimalsBeforeRanking) {
    const QString path = Workbook(u"split.xlsx"_s, uR"({"A": [
        ["Nr.", "Fahrer/Beifahrer", "Auto", "Zeit", "Split"],
        [1, "Olaf", "Saab", null, 3],
        [2, "Ina", "Fiat", null, "0,5"]]})"_s);
    const auto list = [&] {
        QString error;
        auto l = reports::ReadStartList(path, &error);
        EXPECT_TRUE(l.has_value()) << error.toStdString();
        return l.value_or(QList<QStringList>{});
    }();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1][protocol::Split], u"3,00"_s);
    EXPECT_EQ(list[2][protocol::Split], u"0,50"_s);
    EXPECT_EQ(list[0][protocol::Split], u"Split"_s);
}

// A cell holding only a space counts as filled, so Bob's row is kept with " " as its Nr. Carl's
// empty A cell ends the list, and Dora after the gap is never read. That leaves header, Anna, Bob
// and the empty row: four rows.
TEST_F(ExcelImportTest, FirstEmptyCellInColumnAEndsTheList) {
    const QString path = Workbook(u"ende.xlsx"_s, uR"({"A": [
        ["Nr.", "Fahrer/Beifahrer", "Auto"],
        [1, "Anna", "Golf"],
        [" ", "Bob", "Polo"],
        [null, "Carl", "Up"],
        [4, "Dora", "Passat"]]})"_s);
    Import(path);
    ASSERT_EQ(model_.RowCount(), 4);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 1), u"Anna"_s);
    EXPECT_EQ(model_.Cell(protocol::Nr, 2), u" "_s);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 2), u"Bob"_s);
    EXPECT_EQ(model_.Row(3), QStringList(7));
}

// A first row whose A cell is an integer, even with spaces around it as in " 12 ", is taken as the
// first crew, and the header falls back to kTitles. The A value is kept exactly as written. "1a"
// is not an integer, so that row supplies the titles and the defaults fill the rest.
TEST_F(ExcelImportTest, FirstRowWithAnIntegerNumberIsACrewNotTitles) {
    struct Case {
        QString sheets;
        QStringList header;
        QStringList firstCrew;
    };
    const Case cases[] = {
        {uR"({"A": [[1, "Anna", "Golf"], [2, "Bob", "Polo"]]})"_s,
         kTitles,
         {u"1"_s, u"Anna"_s, u"Golf"_s}},
        {uR"({"A": [[" 12 ", "Anna"]]})"_s, kTitles, {u" 12 "_s, u"Anna"_s, u""_s}},
        // Not an integer: the row holds titles.
        {uR"({"A": [["1a", "Anna"], [2, "Bob"]]})"_s,
         {u"1a"_s, u"Anna"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s, u"Platz"_s, u"*"_s},
         {u"2"_s, u"Bob"_s, u""_s}},
    };
    int i = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(Import(Workbook(u"ohne%1.xlsx"_s.arg(i++), c.sheets)), 1);
        EXPECT_EQ(model_.Row(0), c.header) << c.sheets.toStdString();
        EXPECT_EQ(model_.Row(1).mid(0, 3), c.firstCrew) << c.sheets.toStdString();
    }
}

// Own titles from a workbook stay until one of three things happens: ClearData, loading a text
// list through PutProtocolRows, or importing a workbook that has no title row. Each of these
// brings back kTitles.
TEST_F(ExcelImportTest, OwnTitlesLastUntilTheProtocolIsClearedOrATextListIsLoaded) {
    const QString path =
        Workbook(u"titel.xlsx"_s, uR"({"A": [["Start", "Team"], [1, "Anna"], [2, "Bob"]]})"_s);
    Import(path);
    ASSERT_EQ(model_.Cell(protocol::Nr, 0), u"Start"_s);
    model_.ClearData();
    EXPECT_EQ(model_.Row(0), kTitles);

    Import(path);
    ASSERT_EQ(model_.Cell(protocol::Fahrer, 0), u"Team"_s);
    protocol::PutProtocolRows(model_, {{u"3"_s, u"Carl"_s}}, 2);
    EXPECT_EQ(model_.Row(0), kTitles);

    Import(path);
    ASSERT_EQ(model_.Cell(protocol::Fahrer, 0), u"Team"_s);
    Import(Workbook(u"ohne.xlsx"_s, uR"({"A": [[1, "Anna"]]})"_s));
    EXPECT_EQ(model_.Row(0), kTitles);
}

// Bob's 58,10 is faster than Anna's 1.02,50 and ends up in row 1, so timed crews are ordered by
// time. With every crew timed, the reported index 3 is the empty row.
TEST_F(ExcelImportTest, ResultsSheetWithEveryRowTimedContinuesOnTheOpenRow) {
    const QString path = Workbook(u"ergebnis.xlsx"_s, uR"({"A": [
        ["Nr.", "Fahrer/Beifahrer", "Auto", "Zeit"],
        [1, "Anna", "Golf", "1.02,50"],
        [2, "Bob", "Polo", "58,10"]]})"_s);
    EXPECT_EQ(Import(path), 3);
    EXPECT_EQ(model_.RowCount(), 4);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 1), u"Bob"_s);
    EXPECT_EQ(model_.Row(3), QStringList(7));
}

// The model is refilled before each case so every import starts from the same state. A title row
// alone, an empty sheet, or an empty A1 (which ends the list at once) all leave only the header
// and one empty row. Own titles are kept only in the first case, where the sheet actually has a
// title row.
TEST_F(ExcelImportTest, FewerThanTwoEntriesLeaveHeaderAndOneEmptyRow) {
    struct Case {
        QString sheets;
        QStringList header;
    };
    const Case cases[] = {
        {uR"({"A": [["Start", "Team"]]})"_s,
         {u"Start"_s, u"Team"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s, u"Platz"_s, u"*"_s}},
        {uR"({"A": []})"_s, kTitles},
        {uR"({"A": [[null, "nur B"], [1, "Anna"]]})"_s, kTitles},
    };
    int i = 0;
    for (const Case& c : cases) {
        testsupport::FillProtocol(model_, testsupport::RaceRows());
        EXPECT_EQ(Import(Workbook(u"klein%1.xlsx"_s.arg(i++), c.sheets)), 1);
        EXPECT_EQ(model_.RowCount(), 2) << c.sheets.toStdString();
        EXPECT_EQ(model_.Row(0), c.header) << c.sheets.toStdString();
        EXPECT_EQ(model_.Row(1), QStringList(7)) << c.sheets.toStdString();
    }
}

// The script creates "Notizen" first and then moves "Start" to the front. The import follows the
// workbook's sheet order, not the order the sheets were stored, and reads Zoe and Yann from
// "Start".
TEST_F(ExcelImportTest, ReadsTheFirstSheetWhereverItIsStored) {
    const QString path = Workbook(u"zwei.xlsx"_s, uR"({
        "Notizen": [["nicht", "diese"], ["x", "y"]],
        "Start": [["Nr.", "Fahrer/Beifahrer"], [9, "Zoe"], [10, "Yann"]]})"_s,
                                  u"Start"_s);
    Import(path);
    ASSERT_EQ(model_.RowCount(), 4);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 1), u"Zoe"_s);
    EXPECT_EQ(model_.Cell(protocol::Nr, 2), u"10"_s);
}

// Rows are matched to their source by Nr rather than by position, and only the first four columns
// are compared. The hidden cell comes back empty. The loop leaves out the final empty row, which
// is checked on its own.
TEST_F(ExcelImportTest, ExportedWorkbookReadsBack) {
    // A character XML cannot hold travels escaped and comes back.
    model_.SetCell(protocol::Auto, 3, u"Audi\u0001Quattro"_s);
    const QString path = dir_.filePath(u"export.xlsx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportExcel(model_, u"Rallye"_s, path, &error)) << error.toStdString();
    const QList<QStringList> before = testsupport::ProtocolRows(model_);

    protocol::ProtocolModel readBack;
    int first = -2;
    ASSERT_TRUE(reports::ImportExcel(path, readBack, 2, &first, &error)) << error.toStdString();
    EXPECT_EQ(readBack.Row(0), before[0]);
    ASSERT_EQ(readBack.RowCount(), before.size());
    for (int r = 1; r < readBack.RowCount() - 1; ++r) {
        const QStringList row = readBack.Row(r);
        const int source = [&] {
            for (int s = 1; s < before.size(); ++s) {
                if (before[s][protocol::Nr] == row[protocol::Nr]) {
                    return s;
                }
            }
            return -1;
        }();
        ASSERT_GT(source, 0) << row.join(u'|').toStdString();
        EXPECT_EQ(row.mid(0, 4), before[source].mid(0, 4));
        EXPECT_EQ(row[protocol::Hidden], QString());
    }
    EXPECT_EQ(readBack.Row(readBack.LastRow()), QStringList(7));
}

// A readable workbook is written first so that its bytes can be cut in half. Each case must fail
// without changing anything: the error names the file, first keeps -2, and the model's rows stay
// as before. The cases include plain text, an empty file, a sheet left unclosed, a sheet with a
// document type declaration, a shared-string cell pointing at index 5 in a package that has no
// shared strings part, the oversized container and a file that does not exist.
TEST_F(ExcelImportTest, BrokenWorkbooksAreErrorsAndLeaveTheProtocolAlone) {
    const QString good = Workbook(u"gut.xlsx"_s, uR"({"A": [["Nr."], [1], [2]]})"_s);
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();

    // The lambda returns the file name even when opening fails; that failure is only recorded by
    // EXPECT_TRUE.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QStringList files = {
        write(u"text.xlsx"_s, "Nr.\tName\n1\tAnna\n"),
        write(u"halb.xlsx"_s, goodBytes.left(goodBytes.size() / 2)),
        write(u"leer.xlsx"_s, QByteArray()),
        write(u"ole.xls"_s,
              QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\x01')),
        Script(u"kaputt.xlsx"_s, kMakeSheetXml,
               {u"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"_s}),
        Script(u"dtd.xlsx"_s, kMakeSheetXml,
               {u"<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\">]><worksheet><sheetData><row r=\"1\">"
                "<c r=\"A1\" t=\"inlineStr\"><is><t>&a;</t></is></c></row></sheetData>"
                "</worksheet>"_s}),
        Script(u"index.xlsx"_s, kMakeSheetXml,
               {u"<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"
                "</sheetData></worksheet>"_s}),
        Script(u"bombe.xlsx"_s, kMakeZipBomb),
        dir_.filePath(u"gibt-es-nicht.xlsx"_s),
    };
    const QList<QStringList> before = testsupport::ProtocolRows(model_);
    for (const QString& file : files) {
        QString error;
        int first = -2;
        EXPECT_FALSE(reports::ImportExcel(file, model_, 2, &first, &error)) << file.toStdString();
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        EXPECT_EQ(first, -2);
        EXPECT_EQ(testsupport::ProtocolRows(model_), before) << file.toStdString();
    }
}

// The two rich-text runs "1" and "7" join to "17", and the phonetic run is ignored. C2's cached
// formula text "A_x0009_B" comes back with a tab. The boolean 1 in D2 reads as "WAHR", and H2 lies
// beyond the seven requested columns. Row 3 has no A cell, so the list stops after two rows. B2 is
// absent and reads as empty.
TEST_F(ExcelImportTest, InlineStringsAndEscapedCharacters) {
    const QString path =
        Script(u"inline.xlsx"_s, kMakeSheetXml,
               {u"<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nr.</t></is></c></row>"
                "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>1</t></r><r><t>7</t></r>"
                "<rPh><t>x</t></rPh></is></c><c r=\"C2\" t=\"str\"><f>B1</f><v>A_x0009_B</v></c>"
                "<c r=\"H2\"><v>99</v></c><c r=\"D2\" t=\"b\"><v>1</v></c></row>"
                "<row r=\"3\"><c r=\"B3\"><v>3</v></c></row></sheetData></worksheet>"_s});
    QString error;
    const auto list = reports::WorkbookReader::ReadList(path, 7, &error);
    ASSERT_TRUE(list.has_value()) << error.toStdString();
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ((*list)[1], (QStringList{u"17"_s, u""_s, u"A\tB"_s, u"WAHR"_s, u""_s, u""_s, u""_s}));
}

// A 64-byte cap on a single member is smaller than the workbook parts openpyxl writes, so reading
// must stop with an error containing "zu groß".
TEST_F(ExcelImportTest, LimitsStopOversizedMembers) {
    const QString path = Workbook(u"gross.xlsx"_s, uR"({"A": [["Nr."], [1], [2]]})"_s);
    reports::WorkbookReader::Limits limits;
    limits.zip.maxMemberSize = 64;
    QString error;
    EXPECT_FALSE(reports::WorkbookReader::ReadList(path, 7, limits, &error).has_value());
    EXPECT_TRUE(error.contains(u"zu groß"_s)) << error.toStdString();
}

// A hundred thousand nested levels inside one value compress to fewer than 20000 bytes. The read
// must still return, with the nested text "7" as A1.
TEST(XlsxListReader, DeeplyNestedElementsDoNotExhaustTheStack) {
    const int depth = 100000;
    const QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><v>" +
                             QByteArray("<a>").repeated(depth) + "7" +
                             QByteArray("</a>").repeated(depth) +
                             "</v></c></row></sheetData></worksheet>";
    const QByteArray xlsx = XlsxWithSheet(sheet);
    ASSERT_LT(xlsx.size(), 20000);
    QString error;
    const auto list = reports::XlsxListReader::Read(xlsx, 7, {}, &error);
    ASSERT_TRUE(list.has_value()) << error.toStdString();
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0).at(0), u"7"_s);
}

// Twenty MiB of one repeated byte compresses below 200 KiB. The import must cut B2 to
// kMaxCellLength, count one shortened cell and still read C2 after it. shortened starts at -1 so
// an unwritten value shows.
TEST_F(ExcelImportTest, HugeCellsAreCutAndCounted) {
    const QByteArray huge(20 * 1024 * 1024, 'x');
    const QByteArray sheet =
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nr.</t></is>"
        "</c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>" +
        huge +
        "</t></is></c><c r=\"C2\" t=\"inlineStr\"><is><t>Golf</t></is></c></row>"
        "</sheetData></worksheet>";
    const QString path = dir_.filePath(u"riesig.xlsx"_s);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(XlsxWithSheet(sheet));
    }
    ASSERT_LT(QFileInfo(path).size(), 200 * 1024);
    int first = -2;
    int shortened = -1;
    QString error;
    ASSERT_TRUE(reports::ImportExcel(path, model_, 2, &first, &error, &shortened))
        << error.toStdString();
    EXPECT_EQ(shortened, 1);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 1), QString(protocol::kMaxCellLength, u'x'));
    EXPECT_EQ(model_.Cell(protocol::Auto, 1), u"Golf"_s);
}

// The helper stands in for a reading library that fails in the worst ways.
TEST(WorkbookReaderProcess, HelperThatCrashesHangsOrBabblesIsAnError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray script;
        QString why;
    };
    const Case cases[] = {
        {"crash", "kill -SEGV $$\n", u"abgebrochen"_s},
        {"exit", "echo '{\"rows\":[]}'\nexit 3\n", u"abgebrochen"_s},
        {"hang", "exec sleep 30\n", u"zu lange"_s},
        {"silent", "exec 1>&-\nexec sleep 30\n", u"zu lange"_s},
        {"flood", "exec yes\n", u"zu viel"_s},
        {"garbage", "printf 'PK\\003\\004 garbage'\n", u"keine gültige Antwort"_s},
        {"nothing", "", u"keine gültige Antwort"_s},
        {"numbers", "echo '{\"rows\":[[1,2]]}'\n", u"keine gültige Antwort"_s},
        {"wide", "echo '{\"rows\":[[\"1\",\"2\",\"3\"]]}'\n", u"keine gültige Antwort"_s},
    };
    reports::WorkbookReaderProcess::Options options;
    options.timeoutMs = 1500;
    options.maxAnswerSize = 1024 * 1024;
    const QString workbook = dir.filePath(u"liste.xlsx"_s);
    for (const Case& c : cases) {
        options.program = dir.filePath(QString::fromLatin1(c.name));
        QFile script(options.program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + c.script);
        script.close();
        // Adding owner execute permission lets the script be started directly through its
        // "#!/bin/sh" line.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        QString error;
        EXPECT_FALSE(reports::WorkbookReaderProcess::ReadList(workbook, 2, options, &error))
            << c.name;
        EXPECT_TRUE(error.contains(workbook) && error.contains(c.why))
            << c.name << ": " << error.toStdString();
    }
    // A helper program that does not exist must give an error naming its path, which ends in
    // "fehlt".
    options.program = dir.filePath(u"fehlt"_s);
    QString error;
    EXPECT_FALSE(reports::WorkbookReaderProcess::ReadList(workbook, 2, options, &error));
    EXPECT_TRUE(error.contains(u"fehlt"_s)) << error.toStdString();
}

// A cell with a newline and quotes, and an empty cell, must survive Answer and ParseAnswer
// unchanged. An answer with no rows must hand its error text back exactly.
TEST(WorkbookReaderProcess, AnswerCarriesTheListOrTheError) {
    const QList<QStringList> rows = {{u"Nr."_s, u"Fahrer\n\"A\""_s}, {u"1"_s, QString()}};
    QString error;
    EXPECT_EQ(reports::WorkbookReaderProcess::ParseAnswer(
                  reports::WorkbookReaderProcess::Answer(rows, {}), 2, &error),
              rows);
    EXPECT_FALSE(reports::WorkbookReaderProcess::ParseAnswer(
        reports::WorkbookReaderProcess::Answer(std::nullopt, u"kaputt"_s), 2, &error));
    EXPECT_EQ(error, u"kaputt"_s);
}

// Workbooks saved by Excel itself, from a folder given at run time (never copied here).
TEST(ExcelMadeWorkbooks, AllThreeLoad) {
    // The environment variable wins over the folder compiled in through CMake. When neither names
    // an existing folder, the test is skipped.
    const QString folder =
        qEnvironmentVariable("CHRONIVO_EXCEL_MADE_DIR", QStringLiteral(CHRONIVO_EXCEL_MADE_DIR));
    if (folder.isEmpty() || !QDir(folder).exists()) {
        GTEST_SKIP() << "CHRONIVO_EXCEL_MADE_DIR (environment or CMake option) does not name "
                        "the folder of Excel-made workbooks";
    }
    const QStringList fisTitles = {u"FIS-Code-Nr."_s, u"Name"_s,     u"Vorname"_s,   u"Verband"_s,
                                   u"Verein"_s,       u"Jahrgang"_s, u"Geschlecht"_s};
    struct Case {
        QString file;
        QStringList header;
        int rows; // with the header and the open row
    };
    const Case cases[] = {
        {u"participants-excel2016.xlsx"_s, fisTitles, 2},
        {u"participants-race-excel.xlsx"_s,
         {u"Name"_s, u"Vorname"_s, u"Verband"_s, u"Verein"_s, u"Jahrgang"_s, u"Geschlecht"_s,
          u"Punkte"_s},
         22},
        {u"participants-excel2016.xls"_s, fisTitles, 2},
    };
    for (const Case& c : cases) {
        const QString path = QDir(folder).filePath(c.file);
        // Reading .xls needs LibreOffice. Without it, the import must fail with an error that
        // mentions LibreOffice. A null first pointer is passed in that case.
        if (c.file.endsWith(u".xls"_s) && reports::XlsListReader::LibreOffice().isEmpty()) {
            QString error;
            protocol::ProtocolModel model;
            EXPECT_FALSE(reports::ImportExcel(path, model, 2, nullptr, &error));
            EXPECT_TRUE(error.contains(u"LibreOffice"_s)) << error.toStdString();
            continue;
        }
        protocol::ProtocolModel model;
        int first = -2;
        QString error;
        ASSERT_TRUE(reports::ImportExcel(path, model, 2, &first, &error))
            << c.file.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(model.Row(0), c.header) << c.file.toStdString();
        EXPECT_EQ(model.RowCount(), c.rows) << c.file.toStdString();
    }
}

} // namespace
