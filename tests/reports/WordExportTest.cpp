/*
 * Checks the Word export end to end: reports::ExportWord writes .docx files into a temporary
 * folder, and a python-docx script run through testsupport::RunPython reads them back, so an
 * independent reader judges each file. The fixture fills a protocol model from the shared race
 * rows before each test and skips the test when the docx module is absent. Tables are compared
 * with reports::ExportRows on the same model. Templates are either generated by a second Python
 * script or built by hand with ZipWriter to try a foreign namespace prefix.
 */
#include "reports/WordExport.h"
#include "reports/DocxTableWriter.h"
#include "reports/ExportRows.h"
#include "reports/ReportFixtures.h"
#include "reports/ZipWriter.h"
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

// Builds a small template with a heading and one paragraph, both holding non-ASCII letters, so the
// template test can check that this text comes through the export unchanged.
const QString kMakeTemplate = uR"(
import docx, sys
d = docx.Document()
d.add_heading("Vereinsmeisterschaft – Bergrennen Öschberg", 1)
d.add_paragraph("Veranstalter: MSC Überlingen")
d.save(sys.argv[1])
)"_s;

// Runs the reader script on a file and parses the JSON it prints. A failed run records a test
// failure with the script's stderr but still returns, so the caller's own checks decide whether to
// go on.
QJsonObject ReadDocx(const QString& path) {
    const auto r = testsupport::RunPython(kReadDocx, {path});
    EXPECT_TRUE(r.ran && r.exitCode == 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

// Turns table `index` of the reader's JSON into rows of cell strings, the same shape ExportRows
// returns, so the two compare directly.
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

// SHA-256 of the whole file, used to show that exporting into a template leaves the template's
// bytes as they were.
QByteArray Sha(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Each test gets a fresh temporary folder and a model filled from testsupport::RaceRows. now_ is a
// fixed export time, so no output depends on the real clock.
class WordExportTest : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp stops the test before its body runs, so no test body needs its own
    // python-docx check.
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

// The stamp keeps minutes and drops seconds without rounding: 14:07:59 gives 14-07, not 14-08, and
// 23:59:01 stays 23-59. Month, day and hour are zero-padded to two digits.
TEST(DateTimeStamp, YearMonthDayHourMinute) {
    EXPECT_EQ(reports::DateTimeStamp(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 59))),
              u"2024-05-03-14-07"_s);
    EXPECT_EQ(reports::DateTimeStamp(QDateTime(QDate(2025, 12, 31), QTime(0, 0))),
              u"2025-12-31-00-00"_s);
    EXPECT_EQ(reports::DateTimeStamp(QDateTime(QDate(2024, 1, 9), QTime(23, 59, 1))),
              u"2024-01-09-23-59"_s);
}

// Exports without a template and expects exactly one table equal to ExportRows with five rows, one
// header and four results. Quotes, a non-Latin letter and a tab in driver names must come back
// unchanged, and the core properties must carry the author and a title built from the passed name.
TEST_F(WordExportTest, TableHoldsHeaderAndResultRowsWithoutTheOpenRow) {
    const QString path = Path(u"2024-05-03-14-07.docx"_s);
    QString error;
    // An empty QString as the template path builds the document without any template.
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

// A model holding only its header still gets a table, with just the six column titles as its
// single row.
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

// Exports into a generated template and checks three things: the template's hash is the same
// afterwards, its two paragraphs open the result, and the table follows the last template
// paragraph while the section properties close the body.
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
    // Both template paragraphs come before the table, so its index must be at least 2.
    ASSERT_GT(table, 1);
    // lastIndexOf searches backwards from the table's own position. A result of table - 1 means
    // the element directly before the table is a paragraph.
    EXPECT_EQ(order.lastIndexOf(u"p"_s, table), table - 1);
    EXPECT_EQ(order.last(), u"sectPr"_s);
}

// A template written by another program: its own prefix for WordprocessingML and a
// section break inside a paragraph before the body's own section properties.
TEST_F(WordExportTest, TableLandsBeforeTheBodysSectionPropertiesWhateverThePrefix) {
    // The package is assembled by hand: the content types declare the main part, at a non-default
    // path, as a template, and the root relationship points to that path.
    reports::ZipWriter zip;
    zip.Add(u"[Content_Types].xml"_s,
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/doc/main.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/></Types>");
    zip.Add(u"_rels/.rels"_s,
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
            "2006/relationships/officeDocument\" Target=\"/doc/main.xml\"/></Relationships>");
    // The first paragraph holds a section break inside its pPr, and the body's closing sectPr
    // holds another sectPr inside sectPrChange. Neither nested one may be taken for the body's own
    // section properties.
    zip.Add(u"doc/main.xml"_s,
            "<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
            "main\"><x:body><x:p><x:pPr><x:sectPr/></x:pPr><x:r><x:t>Teil 1</x:t></x:r></x:p>"
            "<x:p><x:r><x:t>Teil 2</x:t></x:r></x:p><x:sectPr><x:pgSz x:w=\"11906\" "
            "x:h=\"16838\"/><x:sectPrChange x:id=\"1\"><x:sectPr/></x:sectPrChange>"
            "</x:sectPr></x:body></x:document>");
    // Finish gives no value when the archive cannot be built, and the test stops there.
    const auto bytes = zip.Finish();
    ASSERT_TRUE(bytes.has_value());
    const QString templ = Path(u"fremd.dotx"_s);
    {
        QFile f(templ);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*bytes);
    }
    const QString path = Path(u"fremd.docx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportWord(model_, u"Rallye"_s, templ, path, now_, &error))
        << error.toStdString();
    const QJsonObject doc = ReadDocx(path);
    QStringList order;
    for (const auto e : doc[u"order"_s].toArray()) {
        order.append(e.toString());
    }
    // Expected order: two template paragraphs, the table, one paragraph after it, then the body's
    // sectPr last. Both nested section properties stay where they were.
    EXPECT_EQ(order, (QStringList{u"p"_s, u"p"_s, u"tbl"_s, u"p"_s, u"sectPr"_s}));
    EXPECT_EQ(TableOf(doc, 0), reports::ExportRows(model_));
}

// First a template whose content looks like the start of an archive but is no document: the export
// must fail with a message and leave no output file. Then a target inside a folder that does not
// exist must fail with a message too.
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

    // error is cleared so that the second check proves this call set a message of its own.
    error.clear();
    EXPECT_FALSE(reports::ExportWord(model_, u"Rallye"_s, QString(), Path(u"fehlt/out.docx"_s),
                                     now_, &error));
    EXPECT_FALSE(error.isEmpty());
}

// XmlText escapes the markup characters, encodes as UTF-8 and drops U+0001, which XML 1.0 cannot
// carry: a and b close up, <&> become entities, and ä becomes its two UTF-8 bytes.
TEST(DocxTableWriter, DropsCharactersXmlCannotCarry) {
    EXPECT_EQ(reports::DocxTableWriter::XmlText(u"a\u0001b<&>\u00e4"_s),
              QByteArray("ab&lt;&amp;&gt;\xC3\xA4"));
}

} // namespace
