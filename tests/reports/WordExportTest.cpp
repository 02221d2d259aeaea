#include "reports/WordExport.h"
#include "reports/DocxTableWriter.h"
#include "reports/ExportRows.h"
#include "reports/ReportFixtures.h"
#include "support/ExternalTools.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// python-docx's view of a document: its tables' cell texts, its paragraphs, the order
// of the body's elements and the core properties.
const QString kReadDocx = uR"(
import docx, json, sys
d = docx.Document(sys.argv[1])
print(json.dumps({
    "tables": [[[c.text for c in row.cells] for row in t.rows] for t in d.tables],
    "paragraphs": [p.text for p in d.paragraphs],
    "order": [e.tag.split("}")[1] for e in d.element.body.iterchildren()],
    "author": d.core_properties.author,
    "title": d.core_properties.title,
}))
)"_s;

const QString kMakeTemplate = uR"(
import docx, sys
d = docx.Document()
d.add_heading("Vereinsmeisterschaft – Bergrennen Öschberg", 1)
d.add_paragraph("Veranstalter: MSC Überlingen")
d.save(sys.argv[1])
)"_s;

QJsonObject ReadDocx(const QString& path) {
    const auto r = testsupport::RunPython(kReadDocx, {path});
    EXPECT_TRUE(r.ran && r.exitCode == 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

QList<QStringList> TableOf(const QJsonObject& doc, int index) {
    QList<QStringList> rows;
    for (const auto row : doc[u"tables"_s].toArray()[index].toArray()) {
        QStringList cells;
        for (const auto cell : row.toArray()) {
            cells.append(cell.toString());
        }
        rows.append(cells);
    }
    return rows;
}

QByteArray Sha(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class WordExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::HavePythonModule(u"docx"_s)) {
            GTEST_SKIP() << "python3-docx is not installed (scripts/deps installs it)";
        }
        ASSERT_TRUE(dir_.isValid());
        testsupport::FillProtocol(model_, testsupport::RaceRows());
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    protocol::ProtocolModel model_;
    const QDateTime now_{QDate(2024, 5, 3), QTime(14, 7)};
};

TEST(DateTimeStamp, YearMonthDayHourMinute) {
    EXPECT_EQ(reports::DateTimeStamp(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 59))),
              u"2024-05-03-14-07"_s);
    EXPECT_EQ(reports::DateTimeStamp(QDateTime(QDate(2025, 12, 31), QTime(0, 0))),
              u"2025-12-31-00-00"_s);
    EXPECT_EQ(reports::DateTimeStamp(QDateTime(QDate(2024, 1, 9), QTime(23, 59, 1))),
              u"2024-01-09-23-59"_s);
}

TEST_F(WordExportTest, TableHoldsHeaderAndResultRowsWithoutTheOpenRow) {
    const QString path = Path(u"2024-05-03-14-07.docx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportWord(model_, u"Rallye"_s, QString(), path, now_, &error))
        << error.toStdString();

    const QJsonObject doc = ReadDocx(path);
    ASSERT_EQ(doc[u"tables"_s].toArray().size(), 1);
    const QList<QStringList> table = TableOf(doc, 0);
    // A tab inside a name stays inside its cell; no cell moves.
    EXPECT_EQ(table, reports::ExportRows(model_));
    ASSERT_EQ(table.size(), 5);
    EXPECT_EQ(table[2][1], u"Anna \"Blitz\" Dvořák"_s);
    EXPECT_EQ(table[3][1], u"Jürgen\tKlein"_s);
    EXPECT_EQ(doc[u"author"_s].toString(), u"Chronivo Software"_s);
    EXPECT_EQ(doc[u"title"_s].toString(), u"Zeitenprotokoll Rallye"_s);
}

TEST_F(WordExportTest, HeaderOnlyProtocolGivesOneRowTable) {
    protocol::ProtocolModel empty;
    empty.WriteHeader();
    const QString path = Path(u"leer.docx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportWord(empty, u"Rallye"_s, QString(), path, now_, &error));
    const QList<QStringList> table = TableOf(ReadDocx(path), 0);
    EXPECT_EQ(table, (QList<QStringList>{{u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s,
                                          u"Split"_s, u"Platz"_s}}));
}

TEST_F(WordExportTest, TemplateGetsTheTableAtItsEndAndStaysUnchanged) {
    const QString templ = Path(u"Protokollvorlage.docx"_s);
    const auto made = testsupport::RunPython(kMakeTemplate, {templ});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QByteArray before = Sha(templ);

    const QString path = Path(u"mit-vorlage.docx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportWord(model_, u"Rallye"_s, templ, path, now_, &error))
        << error.toStdString();
    EXPECT_EQ(Sha(templ), before);

    const QJsonObject doc = ReadDocx(path);
    const QJsonArray paragraphs = doc[u"paragraphs"_s].toArray();
    ASSERT_GE(paragraphs.size(), 2);
    EXPECT_EQ(paragraphs[0].toString(), u"Vereinsmeisterschaft – Bergrennen Öschberg"_s);
    EXPECT_EQ(paragraphs[1].toString(), u"Veranstalter: MSC Überlingen"_s);
    EXPECT_EQ(TableOf(doc, 0), reports::ExportRows(model_));
    // Body order: the template's paragraphs, the table, then the section properties last.
    QStringList order;
    for (const auto e : doc[u"order"_s].toArray()) {
        order.append(e.toString());
    }
    const qsizetype table = order.indexOf(u"tbl"_s);
    ASSERT_GT(table, 1);
    EXPECT_EQ(order.lastIndexOf(u"p"_s, table), table - 1);
    EXPECT_EQ(order.last(), u"sectPr"_s);
}

TEST_F(WordExportTest, UnreadableTemplateOrTargetIsAnErrorAndWritesNothing) {
    const QString templ = Path(u"Protokollvorlage.docx"_s);
    {
        QFile f(templ);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04 this is not a document");
    }
    const QString path = Path(u"out.docx"_s);
    QString error;
    EXPECT_FALSE(reports::ExportWord(model_, u"Rallye"_s, templ, path, now_, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    error.clear();
    EXPECT_FALSE(reports::ExportWord(model_, u"Rallye"_s, QString(), Path(u"fehlt/out.docx"_s),
                                     now_, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DocxTableWriter, DropsCharactersXmlCannotCarry) {
    EXPECT_EQ(reports::DocxTableWriter::XmlText(u"a\u0001b<&>\u00e4"_s),
              QByteArray("ab&lt;&amp;&gt;\xC3\xA4"));
}

} // namespace
