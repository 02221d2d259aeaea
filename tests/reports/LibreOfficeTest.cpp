/*
 * Checks that LibreOffice opens the Word and Excel exports and can supply a legacy .xls start
 * list. The fixture finds soffice and skips every test when it is absent; otherwise it fills the
 * protocol from RaceRows. Convert runs a headless conversion into dir_/out with a private profile
 * and checks that each expected output file appeared. The export test turns both files into PDF
 * and reads them back with pdftotext. The .xls test builds an .xlsx with openpyxl, has LibreOffice
 * save it as .xls, and reads it with ReadStartList.
 */
#include "reports/ExcelExport.h"
#include "reports/ExcelImport.h"
#include "reports/ReportFixtures.h"
#include "reports/WordExport.h"
#include "support/ExternalTools.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// LibreOffice as the second office suite that must open what we write, and as the
// source of a legacy .xls start list.
class LibreOfficeTest : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body, so the later steps run only when soffice was found.
    void SetUp() override {
        office_ = testsupport::FindTool(u"soffice"_s);
        if (office_.isEmpty()) {
            GTEST_SKIP() << "LibreOffice is not installed (scripts/deps installs it)";
        }
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(profile_.isValid());
        testsupport::FillProtocol(model_, testsupport::RaceRows());
    }

    // Converts files into the folder "out"; true when every file gave its result.
    bool Convert(const QStringList& files, const QString& format) {
        // Both tests share this folder; mkpath also succeeds when it already exists.
        const QString out = dir_.filePath(u"out"_s);
        QDir().mkpath(out);
        // -env:UserInstallation points LibreOffice at the temporary profile as a file URL, so the
        // run does not use the user's own profile.
        const auto r =
            testsupport::RunTool(office_,
                                 QStringList{u"--headless"_s, u"--norestore"_s,
                                             u"-env:UserInstallation="_s +
                                                 QUrl::fromLocalFile(profile_.path()).toString(),
                                             u"--convert-to"_s, format, u"--outdir"_s, out} +
                                     files,
                                 180000);
        // EXPECT rather than ASSERT, so the loop below still reports which outputs are missing.
        EXPECT_TRUE(r.ran && r.exitCode == 0) << r.err.toStdString();
        // The filter follows a colon, so "xls:MS Excel 97" gives "xls" and "pdf" stays "pdf".
        const QString extension = format.section(u':', 0, 0);
        for (const QString& f : files) {
            // completeBaseName drops only the last suffix, so tabelle.xlsx turns into
            // out/tabelle.pdf.
            const QString result =
                QDir(out).filePath(QFileInfo(f).completeBaseName() + u'.' + extension);
            if (!QFileInfo::exists(result)) {
                ADD_FAILURE() << "no " << result.toStdString() << ": " << r.out.toStdString()
                              << r.err.toStdString();
                // Stops at the first missing output and prints the tool's stdout and stderr.
                return false;
            }
        }
        return true;
    }

    QString PdfText(const QString& pdf) {
        // "-" makes pdftotext write the text to stdout, which is returned.
        const auto r = testsupport::RunTool(u"pdftotext"_s, {pdf, u"-"_s});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QString::fromUtf8(r.out);
    }

    QString office_;
    QTemporaryDir dir_;
    QTemporaryDir profile_;
    protocol::ProtocolModel model_;
};

TEST_F(LibreOfficeTest, OpensTheWordAndExcelExports) {
    if (testsupport::FindTool(u"pdftotext"_s).isEmpty()) {
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils, scripts/deps installs it)";
    }
    const QString docx = dir_.filePath(u"protokoll.docx"_s);
    const QString xlsx = dir_.filePath(u"tabelle.xlsx"_s);
    QString error;
    ASSERT_TRUE(reports::ExportWord(model_, u"Rallye"_s, QString(), docx,
                                    QDateTime::currentDateTime(), &error))
        << error.toStdString();
    ASSERT_TRUE(reports::ExportExcel(model_, u"Rallye"_s, xlsx, &error)) << error.toStdString();
    ASSERT_TRUE(Convert({docx, xlsx}, u"pdf"_s));

    for (const QString& name : {u"protokoll.pdf"_s, u"tabelle.pdf"_s}) {
        // Narrow columns wrap their texts over lines.
        const QString text = PdfText(dir_.filePath(u"out/"_s + name)).simplified();
        // Each PDF must contain every one of these texts: names with umlauts, háček letters and
        // markup signs, plus the formatted time.
        for (const QString& expected : {u"Fahrer/Beifahrer"_s, u"Müller & Söhne"_s, u"Dvořák"_s,
                                        u"Škoda <Fabia>"_s, u"1.01,23"_s, u"Petra Weiß"_s}) {
            EXPECT_TRUE(text.contains(expected))
                << name.toStdString() << " lacks " << expected.toStdString() << ":\n"
                << text.toStdString();
        }
    }
}

TEST_F(LibreOfficeTest, LegacyXlsStartListIsRead) {
    if (!testsupport::HavePythonModule(u"openpyxl"_s)) {
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/deps installs it)";
    }
    const QString xlsx = dir_.filePath(u"alt.xlsx"_s);
    // The last row has no number, and the Zeit column mixes integers, a float and text.
    const auto made = testsupport::RunPython(uR"(
import openpyxl, sys
wb = openpyxl.Workbook()
ws = wb.active
for row in [["Nr.", "Fahrer/Beifahrer", "Auto", "Zeit"],
            [1, "Jörg Weiß", "Käfer", 12],
            [2, "Zoë Brandt", "Ente", 12.5],
            [3, "Ulf", "Trabant", "1.01,23"],
            [None, "nicht mehr", "dabei"]]:
    ws.append(row)
wb.save(sys.argv[1])
)"_s,
                                             {xlsx});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // The whole filter name is passed so LibreOffice writes the old binary format.
    ASSERT_TRUE(Convert({xlsx}, u"xls:MS Excel 97"_s));

    QString error;
    const auto list = reports::ReadStartList(dir_.filePath(u"out/alt.xls"_s), &error);
    ASSERT_TRUE(list.has_value()) << error.toStdString();
    // Every row is padded to seven cells. Numbers in Zeit get two decimals with a comma (12 to
    // "12,00", 12.5 to "12,50"), the Nr column keeps "1", text such as "1.01,23" stays as it is,
    // and the row with an empty first cell is not in the list.
    const QList<QStringList> expected = {
        {u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u""_s, u""_s, u""_s},
        {u"1"_s, u"Jörg Weiß"_s, u"Käfer"_s, u"12,00"_s, u""_s, u""_s, u""_s},
        {u"2"_s, u"Zoë Brandt"_s, u"Ente"_s, u"12,50"_s, u""_s, u""_s, u""_s},
        {u"3"_s, u"Ulf"_s, u"Trabant"_s, u"1.01,23"_s, u""_s, u""_s, u""_s},
    };
    EXPECT_EQ(*list, expected);
}

} // namespace
