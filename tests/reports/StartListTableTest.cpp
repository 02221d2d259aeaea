#include "reports/StartListTable.h"
#include "reports/WorkbookReader.h"
#include "reports/XlsListReader.h"
#include "support/ExternalTools.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace Qt::Literals::StringLiterals;

namespace event {
// Readable crews and mappings in failure messages.
inline void PrintTo(const Crew& c, std::ostream* os) {
    *os << '{' << c.nr.toStdString() << " | " << c.crew.toStdString() << " | "
        << c.car.toStdString() << " | " << c.className.toStdString() << '}';
}
inline void PrintTo(const ColumnMapping& m, std::ostream* os) {
    *os << MappingToString(m).toStdString();
}
} // namespace event

namespace {

// Writes a one-sheet workbook with openpyxl from JSON rows; null leaves a cell empty.
const QString kMakeWorkbook = uR"(
import openpyxl, json, sys
wb = openpyxl.Workbook()
ws = wb.active
for r, row in enumerate(json.loads(sys.argv[2]), start=1):
    for c, v in enumerate(row, start=1):
        if v is not None:
            ws.cell(row=r, column=c, value=v)
wb.save(sys.argv[1])
)"_s;

class StartListTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString Workbook(const QString& name, const QString& rowsJson) {
        const QString path = dir_.filePath(name);
        const auto r = testsupport::RunPython(kMakeWorkbook, {path, rowsJson});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return path;
    }

    QTemporaryDir dir_;
};

// A club's list whose first column is empty in every row (a code it does not use): the
// whole list is read, down to the first blank row, and the unused columns on the right go.
TEST_F(StartListTableTest, WorkbookWithAnEmptyFirstColumnIsReadToTheFirstBlankRow) {
    if (!testsupport::HavePythonModule(u"openpyxl"_s)) {
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/deps installs it)";
    }
    const QString path = Workbook(u"liste.xlsx"_s, uR"([
        ["Code", "Name", "Vorname", "Startnummer"],
        [null, "Huber", "Anna", 7],
        [null, "Berg", null, 8.5],
        [null, null, null, null],
        [null, "Nach", "der Lücke", 9]
    ])"_s);
    QString error;
    const auto table = reports::ReadTable(path, &error);
    ASSERT_TRUE(table) << error.toStdString();
    const event::Table expected{{u"Code"_s, u"Name"_s, u"Vorname"_s, u"Startnummer"_s},
                                {QString(), u"Huber"_s, u"Anna"_s, u"7"_s},
                                {QString(), u"Berg"_s, QString(), u"8,5"_s}};
    EXPECT_EQ(*table, expected);
    // The protocol's own reading of the same workbook still ends at the empty cell in A.
    const auto list = reports::WorkbookReaderProcess::ReadList(path, 4, &error);
    ASSERT_TRUE(list) << error.toStdString();
    EXPECT_EQ(list->size(), 1);
}

TEST_F(StartListTableTest, ContentDecidesTheReader) {
    // Text under a workbook's name is read as text ...
    const QString text = Write(u"liste.xlsx"_s, "Nr;Name\r\n7;Huber\r\n");
    QString error;
    const auto table = reports::ReadTable(text, &error);
    ASSERT_TRUE(table) << error.toStdString();
    EXPECT_EQ(*table, (event::Table{{u"Nr"_s, u"Name"_s}, {u"7"_s, u"Huber"_s}}));
    // ... and a broken workbook under a text name is a workbook error, not garbled text.
    const QString broken = Write(u"liste.csv"_s, QByteArray("PK\x03\x04garbage", 11));
    EXPECT_FALSE(reports::ReadTable(broken, &error));
    EXPECT_TRUE(error.contains(u"Arbeitsmappe"_s)) << error.toStdString();
    EXPECT_FALSE(reports::ReadTable(dir_.filePath(u"fehlt.csv"_s), &error));
    EXPECT_TRUE(error.contains(u"fehlt.csv"_s)) << error.toStdString();
}

TEST(ExcelMadeStartLists, ImportWithTheGuessedMapping) {
    const QString folder =
        qEnvironmentVariable("CHRONIVO_EXCEL_MADE_DIR", QStringLiteral(CHRONIVO_EXCEL_MADE_DIR));
    if (folder.isEmpty() || !QDir(folder).exists()) {
        GTEST_SKIP() << "CHRONIVO_EXCEL_MADE_DIR (environment or CMake option) does not name "
                        "the folder of Excel-made workbooks";
    }
    {
        QString error;
        const auto table =
            reports::ReadTable(QDir(folder).filePath(u"participants-race-excel.xlsx"_s), &error);
        ASSERT_TRUE(table) << error.toStdString();
        const event::ColumnMapping mapping = event::GuessMapping(event::ColumnTitles(*table));
        EXPECT_EQ(mapping, (event::ColumnMapping{7, 0, 1, -1, -1, -1, -1}));
        // Row 5 of this list has no start number: the import names it and waits for a fix.
        const auto result = event::Apply(*table, mapping);
        EXPECT_EQ(result.ProblemTexts(), QStringList{u"Zeile 5 hat keine Nr."_s});
        EXPECT_FALSE(result.Importable(true));
        ASSERT_EQ(result.crews.size(), 19u);
        EXPECT_EQ(result.crews.front(),
                  (event::Crew{u"20"_s, u"Vorname 1 Name 1"_s, QString(), QString()}));
        EXPECT_EQ(result.crews.back(),
                  (event::Crew{u"1"_s, u"Vorname 20 Name 20"_s, QString(), QString()}));
    }
    // The FIS lists leave "Startnummer" blank in every row: all 153 are read, and the
    // import says that they have no number instead of taking none without a word.
    for (const QString& file :
         {u"participants-excel2016.xlsx"_s, u"participants-excel2016.xls"_s}) {
        if (file.endsWith(u".xls"_s) && reports::XlsListReader::LibreOffice().isEmpty()) {
            continue;
        }
        QString error;
        const auto table = reports::ReadTable(QDir(folder).filePath(file), &error);
        ASSERT_TRUE(table) << file.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(table->size(), 154) << file.toStdString();
        const event::ColumnMapping mapping = event::GuessMapping(event::ColumnTitles(*table));
        EXPECT_EQ(mapping, (event::ColumnMapping{9, 1, 2, -1, -1, -1, -1})) << file.toStdString();
        const auto result = event::Apply(*table, mapping);
        EXPECT_FALSE(result.Importable(true));
        EXPECT_EQ(result.ProblemTexts(),
                  QStringList{u"Zeilen 2, 3, 4, 5, 6, 7 und 147 weitere haben keine Nr."_s})
            << file.toStdString();
        // Mapped onto another column that holds a number, the list imports.
        event::ColumnMapping byId = mapping;
        byId.nr = 11; // "DSV-Id"
        const auto byIdResult = event::Apply(*table, byId);
        EXPECT_TRUE(byIdResult.Importable(false));
        EXPECT_EQ(byIdResult.crews.size(), 153u);
        EXPECT_EQ(byIdResult.crews.front().crew, u"Vorname 1 Name 1"_s);
    }
}

} // namespace
