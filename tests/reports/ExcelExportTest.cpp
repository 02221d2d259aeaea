/*
 * Tests the Excel export by writing a workbook from a protocol model into a temporary folder, then
 * reading it back through an openpyxl script that prints the first sheet's values, cell types,
 * bold flags, left borders, column widths and the workbook properties as JSON. ReadXlsx runs that
 * script and parses its output. Grid turns one of the JSON grids into string lists so whole rows
 * can be compared. The fixture skips its tests when openpyxl cannot be imported and fills the
 * model with the race fixture rows before each test. The last two tests need no Python: one checks
 * the sheet name rules, the other the error for a target that cannot be created.
 */
#include "reports/ExcelExport.h"
#include "reports/ExportRows.h"
#include "reports/ReportFixtures.h"
#include "reports/WorkbookWriter.h"
#include "support/ExternalTools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// openpyxl's view of the first sheet and the workbook's properties.
const QString kReadXlsx = uR"(
import openpyxl, json, sys
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = list(ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=7))
print(json.dumps({
    "sheet": ws.title,
    "rows": [["" if c.value is None else c.value for c in r] for r in cells],
    "types": [[c.data_type for c in r] for r in cells],
    "bold": [[bool(c.font.b) for c in r] for r in cells],
    "left": [[c.border.left.style or "" for c in r] for r in cells],
    "max_row": ws.max_row,
    "creator": wb.properties.creator,
    "subject": wb.properties.subject,
    "description": wb.properties.description,
    "orientation": ws.page_setup.orientation,
    "widths": [ws.column_dimensions[l].width for l in "ABCDEF"],
}))
)"_s;

// A failed script run is recorded as a test failure but does not stop the test; the output then
// does not parse, and QJsonDocument yields an empty object.
QJsonObject ReadXlsx(const QString& path) {
    const auto r = testsupport::RunPython(kReadXlsx, {path});
    EXPECT_TRUE(r.ran && r.exitCode == 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

// Booleans become "1" and "0" so the bold flags compare like text. Any other value that is not a
// string, such as a number, comes out of QJsonValue::toString as an empty string, so a cell stored
// as a number would not match its expected text.
QList<QStringList> Grid(const QJsonObject& sheet, const QString& key) {
    QList<QStringList> rows;
    for (const auto row : sheet[key].toArray()) {
        QStringList cells;
        for (const auto cell : row.toArray()) {
            cells.append(cell.isBool() ? (cell.toBool() ? u"1"_s : u"0"_s) : cell.toString());
        }
        rows.append(cells);
    }
    return rows;
}

class ExcelExportTest : public ::testing::Test {
protected:
    // GTEST_SKIP inside SetUp keeps the test body from running, so a machine without openpyxl
    // reports these tests as skipped rather than failed.
    void SetUp() override {
        if (!testsupport::HavePythonModule(u"openpyxl"_s)) {
            GTEST_SKIP() << "python3-openpyxl is not installed (scripts/deps installs it)";
        }
        ASSERT_TRUE(dir_.isValid());
        testsupport::FillProtocol(model_, testsupport::RaceRows());
    }
    QTemporaryDir dir_;
    protocol::ProtocolModel model_;
};

TEST_F(ExcelExportTest, BlockOfTextWithBoldBorderedHeaderAndProperties) {
    const QString path = dir_.filePath(u"ergebnis.xlsx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportExcel(model_, u"Bergrennen"_s, path, &error)) << error.toStdString();
    const QJsonObject sheet = ReadXlsx(path);

    // A1 to F5: header and four result rows; the open row and column G stay empty.
    EXPECT_EQ(sheet[u"max_row"_s].toInt(), 5);
    // The script reads seven columns (max_col=7) and the export writes only six, so each expected
    // row gets an empty seventh entry for column G.
    QList<QStringList> expected = reports::ExportRows(model_);
    for (QStringList& row : expected) {
        row.append(QString());
    }
    EXPECT_EQ(Grid(sheet, u"rows"_s), expected);
    // Every cell is text, times and numbers as the protocol shows them.
    for (const QStringList& row : Grid(sheet, u"types"_s).mid(0, 5)) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_TRUE(row[c] == u"s" || row[c] == u"n") << row.join(u',').toStdString();
        }
    }
    EXPECT_EQ(Grid(sheet, u"types"_s)[1][3], u"s"_s);
    EXPECT_EQ(Grid(sheet, u"types"_s)[3][4], u"s"_s); // "12", text not number
    // Only the header row is bold. Rows 0 and 1 are compared over the six written columns.
    const QList<QStringList> bold = Grid(sheet, u"bold"_s);
    EXPECT_EQ(bold[0].mid(0, 6), QStringList(6, u"1"_s));
    EXPECT_EQ(bold[1].mid(0, 6), QStringList(6, u"0"_s));
    // The header's first cell has a medium left edge, and the last cell of the fifth row (F5) has
    // a thin one. Column G has no border, so the frame ends at column F.
    const QList<QStringList> left = Grid(sheet, u"left"_s);
    EXPECT_EQ(left[0][0], u"medium"_s);
    EXPECT_EQ(left[4][5], u"thin"_s);
    EXPECT_EQ(left[0][6], u""_s);

    // The title passed to ExportExcel becomes both the sheet name and the subject.
    EXPECT_EQ(sheet[u"sheet"_s].toString(), u"Bergrennen"_s);
    EXPECT_EQ(sheet[u"creator"_s].toString(), u"Chronivo Software"_s);
    EXPECT_EQ(sheet[u"subject"_s].toString(), u"Bergrennen"_s);
    EXPECT_EQ(sheet[u"description"_s].toString(), u"./software/"_s);
    EXPECT_EQ(sheet[u"orientation"_s].toString(), u"portrait"_s);
    // Columns fitted: the crew column is the widest, "Nr." narrow.
    const QJsonArray widths = sheet[u"widths"_s].toArray();
    EXPECT_GT(widths[1].toDouble(), widths[0].toDouble());
    EXPECT_GE(widths[1].toDouble(), 20.0);
}

TEST_F(ExcelExportTest, CharactersXmlCannotHoldAreDropped) {
    model_.SetCell(protocol::Fahrer, 1, u"Anna\uFFFE Berg\uFFFF"_s);
    model_.SetCell(protocol::Auto, 1, u"Golf"_s);
    const QString path = dir_.filePath(u"zeichen.xlsx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportExcel(model_, u"Lauf\uFFFF"_s, path, &error)) << error.toStdString();
    const QJsonObject sheet = ReadXlsx(path);
    const QList<QStringList> rows = Grid(sheet, u"rows"_s);
    ASSERT_GE(rows.size(), 5);
    const QList<QStringList> expected = reports::ExportRows(model_);
    // Exactly one sheet row may hold the cleaned name, and that row must also hold the car set in
    // the same model row.
    int found = 0;
    for (const QStringList& row : rows) {
        if (row.contains(u"Anna Berg"_s)) {
            EXPECT_TRUE(row.contains(u"Golf"_s)) << row.join(u'|').toStdString();
            ++found;
        }
    }
    EXPECT_EQ(found, 1);
    // The strings after the name are all there.
    EXPECT_EQ(rows.at(4).mid(0, 6), expected.at(4));
    EXPECT_EQ(sheet[u"sheet"_s].toString(), u"Lauf"_s);
}

// A model with only its header row gives a sheet whose last used row is 1, and that row is still
// bold.
TEST_F(ExcelExportTest, HeaderOnlyProtocolGivesTheHeaderRowAlone) {
    protocol::ProtocolModel empty;
    empty.WriteHeader();
    const QString path = dir_.filePath(u"leer.xlsx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportExcel(empty, u"Rallye"_s, path, &error));
    const QJsonObject sheet = ReadXlsx(path);
    EXPECT_EQ(sheet[u"max_row"_s].toInt(), 1);
    EXPECT_EQ(Grid(sheet, u"rows"_s)[0].mid(0, 6),
              (QStringList{u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s,
                           u"Platz"_s}));
    EXPECT_EQ(Grid(sheet, u"bold"_s)[0][0], u"1"_s);
}

// The brackets, the colon and the slash each become "_", and the name is cut to Excel's 31
// characters. That ends right after "sehr", because the 32nd character is the space before
// "langem".
TEST_F(ExcelExportTest, TitleExcelRefusesAsSheetNameIsMadeAcceptable) {
    const QString path = dir_.filePath(u"name.xlsx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportExcel(model_, u"Rallye[2024]: Lauf 1/2 mit sehr langem Namen"_s,
                                     path, &error))
        << error.toStdString();
    EXPECT_EQ(ReadXlsx(path)[u"sheet"_s].toString(), u"Rallye_2024__ Lauf 1_2 mit sehr"_s);
}

// "*" and "?" become "_", enclosing apostrophes are removed, an empty wish gives "Tabelle1", and
// the name Excel reserves, "history", gets a trailing "_". The last wish has 34 characters (three
// "Überlänge-" of 10 each, plus "Über") and is cut to 31, ending in "Ü".
TEST(WorkbookWriter, SheetNames) {
    struct Case {
        QString wanted;
        QString name;
    };
    const Case cases[] = {
        {u"chronivo"_s, u"chronivo"_s},
        {u"a*b?c"_s, u"a_b_c"_s},
        {u"'Zeit'"_s, u"Zeit"_s},
        {QString(), u"Tabelle1"_s},
        {u"history"_s, u"history_"_s},
        {u"Überlänge-Überlänge-Überlänge-Über"_s, u"Überlänge-Überlänge-Überlänge-Ü"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reports::WorkbookWriter::SheetName(c.wanted), c.name) << c.wanted.toStdString();
    }
}

// The folder "fehlt" does not exist inside the temporary folder, so the file cannot be created.
// ExportExcel must then return false and fill in the error text.
TEST(ExcelExport, UnwritableTargetIsAnError) {
    protocol::ProtocolModel model;
    testsupport::FillProtocol(model, testsupport::RaceRows());
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(reports::ExportExcel(model, u"Rallye"_s, dir.filePath(u"fehlt/x.xlsx"_s), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
