#include "reports/ExcelImport.h"
#include "reports/ExcelExport.h"
#include "reports/ReportFixtures.h"
#include "reports/WorkbookReader.h"
#include "support/ExternalTools.h"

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

    QString Script(const QString& name, const QString& script, const QStringList& more = {}) {
        const QString path = dir_.filePath(name);
        const auto r = testsupport::RunPython(script, QStringList{path} + more);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return path;
    }

    int Import(const QString& path) {
        int first = -2;
        QString error;
        EXPECT_TRUE(reports::ImportExcel(path, model_, 2, &first, &error)) << error.toStdString();
        return first;
    }

    QTemporaryDir dir_;
    protocol::ProtocolModel model_;
};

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

TEST_F(ExcelImportTest, SheetWithoutHeaderLosesItsFirstEntryToTheHeader) {
    const QString path =
        Workbook(u"ohne.xlsx"_s, uR"({"A": [[1, "Anna", "Golf"], [2, "Bob", "Polo"]]})"_s);
    Import(path);
    EXPECT_EQ(model_.Row(0), (QStringList{u"1"_s, u"Anna"_s, u"Golf"_s, u"Zeit"_s, u"Split"_s,
                                          u"Platz"_s, u"*"_s}));
    ASSERT_EQ(model_.RowCount(), 3);
    EXPECT_EQ(model_.Cell(protocol::Fahrer, 1), u"Bob"_s);
}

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

TEST_F(ExcelImportTest, BrokenWorkbooksAreErrorsAndLeaveTheProtocolAlone) {
    const QString good = Workbook(u"gut.xlsx"_s, uR"({"A": [["Nr."], [1], [2]]})"_s);
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();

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

TEST_F(ExcelImportTest, LimitsStopOversizedMembers) {
    const QString path = Workbook(u"gross.xlsx"_s, uR"({"A": [["Nr."], [1], [2]]})"_s);
    reports::WorkbookReader::Limits limits;
    limits.zip.maxMemberSize = 64;
    QString error;
    EXPECT_FALSE(reports::WorkbookReader::ReadList(path, 7, limits, &error).has_value());
    EXPECT_TRUE(error.contains(u"zu groß"_s)) << error.toStdString();
}

} // namespace
