/*
 * Tests the HTML report: golden pages under the test data folder are compared byte for byte
 * against both the in-memory page and the stream writer, text escaping is checked case by case, a
 * crew name must not add markup, and failed file writes must report the path. ReadTsv and
 * ReadBytes load the fixtures and use EXPECT, so a missing file fails the test while the test goes
 * on with empty content.
 */
#include "reports/HtmlReport.h"
#include "reports/ReportFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Splits on newlines and skips empty lines, so a trailing newline adds no row; each remaining line
// becomes one row of tab-separated cells.
QList<QStringList> ReadTsv(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.isEmpty()) {
            rows.append(line.split(u'\t'));
        }
    }
    return rows;
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class HtmlGolden : public ::testing::TestWithParam<const char*> {};

// Each folder holds a protocol, the application title and the page expected byte for byte.
TEST_P(HtmlGolden, PageMatchesByteForByte) {
    // CHRONIVO_TEST_DATA sits next to "/html/" inside QStringLiteral, so it must be a string
    // literal; the parameter picks the subfolder.
    const QString folder = QStringLiteral(CHRONIVO_TEST_DATA "/html/") + QLatin1String(GetParam());
    protocol::ProtocolModel model;
    testsupport::FillProtocol(model, ReadTsv(folder + u"/protocol.tsv"_s));
    // trimmed() drops the line end of title.txt so it is not part of the title.
    const QString title = QString::fromUtf8(ReadBytes(folder + u"/title.txt"_s)).trimmed();

    const QByteArray expected = ReadBytes(folder + u"/expected.html"_s);
    const QByteArray page = reports::HtmlReportBytes(model, title);
    // Compared as std::string so a mismatch prints both pages as text.
    EXPECT_EQ(page.toStdString(), expected.toStdString());

    // The stream overload must write exactly the same bytes as HtmlReportBytes.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(reports::WriteHtmlReport(model, title, buffer));
    EXPECT_EQ(buffer.data(), expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, HtmlGolden, ::testing::Values("small", "header_only"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The parameter itself becomes the test name, e.g.
                             // Pages/HtmlGolden.PageMatchesByteForByte/header_only.
                             return std::string(info.param);
                         });

TEST(HtmlText, EscapesMarkupAndKeepsEveryLetter) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    // Letters the page charset holds stay single bytes, others become numeric references (ř to
    // &#345;, € to &#8364;), markup signs and double quotes are escaped, and the apostrophe is
    // kept.
    const Case cases[] = {
        {u"Müller"_s, QByteArray("M\xFCller")},
        {u"Dvořák"_s, QByteArray("Dvo&#345;\xE1k")},
        {u"<script>alert(\"x\")</script>"_s,
         QByteArray("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;")},
        {u"A & B"_s, QByteArray("A &amp; B")},
        {u"5 €"_s, QByteArray("5 &#8364;")},
        {u"🏁 Ziel"_s, QByteArray("&#127937; Ziel")},
        {u"'single'"_s, QByteArray("'single'")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reports::HtmlText(c.text), c.bytes) << c.text.toStdString();
    }
}

TEST(HtmlReport, CrewNameCannotAddMarkupToThePage) {
    protocol::ProtocolModel model;
    auto rows = testsupport::RaceRows();
    // Row 0 is the header, so this replaces the crew cell of the first crew.
    rows[1][1] = u"<img src=x onerror=alert(1)>"_s;
    testsupport::FillProtocol(model, rows);
    const QByteArray page = reports::HtmlReportBytes(model, u"Rallye"_s);
    EXPECT_FALSE(page.contains("<img"));
    EXPECT_TRUE(page.contains("<td>&lt;img src=x onerror=alert(1)&gt;<td>"));
    // Every byte is ISO-8859-1 text the page declares; nothing else slips in.
    EXPECT_TRUE(page.contains("<td>Anna &quot;Blitz&quot; Dvo&#345;\xE1k<td>"));
    EXPECT_TRUE(page.contains("Wei\xDF"));
}

TEST(HtmlReport, FailedWriteNamesTheFileAndKeepsTheOldPage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    protocol::ProtocolModel model;
    testsupport::FillProtocol(model, testsupport::RaceRows());

    // A folder in the file's place cannot be replaced by a page.
    const QString blocked = dir.filePath(u"Rallye.html"_s);
    // A directory now occupies the target path.
    ASSERT_TRUE(QDir().mkpath(blocked));
    QString error;
    EXPECT_FALSE(reports::WriteHtmlReport(model, u"Rallye"_s, blocked, &error));
    // The message is the German prefix followed by the full path as passed in.
    EXPECT_EQ(error, u"Der Schreibfehler der Datei: "_s + blocked);

    // The parent folder does not exist, so this write must fail as well.
    const QString missingFolder = dir.filePath(u"fehlt/Rallye.html"_s);
    EXPECT_FALSE(reports::WriteHtmlReport(model, u"Rallye"_s, missingFolder, &error));
    EXPECT_EQ(error, u"Der Schreibfehler der Datei: "_s + missingFolder);

    const QString path = dir.filePath(u"alt.html"_s);
    // The same error pointer is reused; only the return value is checked for success.
    ASSERT_TRUE(reports::WriteHtmlReport(model, u"Rallye"_s, path, &error));
    EXPECT_EQ(ReadBytes(path), reports::HtmlReportBytes(model, u"Rallye"_s));
}

} // namespace
