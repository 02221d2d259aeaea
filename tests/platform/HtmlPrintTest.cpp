/*
 * Checks that the HTML results page, built from the shared race rows, prints through
 * DirectHtmlPrinter in three ways. It prints into a PDF file whose text pdftotext extracts, to an
 * unknown queue that must fail with a message, and through a real CUPS queue backed by cups-pdf.
 * The CUPS suite starts the scheduler itself when none is running and adds a queue named PDF. A
 * missing tool or package becomes a skip rather than a failure.
 */
#include "platform/DirectHtmlPrinter.h"
#include "reports/HtmlReport.h"
#include "reports/ReportFixtures.h"
#include "support/ExternalTools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the page from a protocol filled with the fixture's race rows, so every test prints the
// same names, cars and times.
QString ResultsPage() {
    protocol::ProtocolModel model;
    testsupport::FillProtocol(model, testsupport::RaceRows());
    return QString::fromLatin1(reports::HtmlReportBytes(model, u"Rallye"_s));
}

QString PdfText(const QString& pdf) {
    // With "-" as the output file, pdftotext writes the extracted text to standard output, which
    // arrives in r.out.
    const auto r = testsupport::RunTool(u"pdftotext"_s, {pdf, u"-"_s});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Narrow columns wrap their texts over lines.
    return QString::fromUtf8(r.out).simplified();
}

// Each string must occur somewhere in the collapsed text. A miss prints the whole text, so the
// wrapping can be seen.
void ExpectResults(const QString& text) {
    for (const QString& expected :
         {u"Ergebnisse"_s, u"Fahrer/Beifahrer"_s, u"Müller & Söhne"_s, u"Dvořák"_s,
          u"Škoda <Fabia>"_s, u"1.01,23"_s, u"Sport Software"_s}) {
        EXPECT_TRUE(text.contains(expected)) << "lacks " << expected.toStdString() << ":\n"
                                             << text.toStdString();
    }
}

TEST(HtmlPrint, PageRendersIntoPdf) {
    // The PDF is only judged through its extracted text, so without pdftotext there is nothing to
    // check.
    if (testsupport::FindTool(u"pdftotext"_s).isEmpty()) {
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils, scripts/deps installs it)";
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"seite.pdf"_s);
    // The PDF goes into the temporary folder, which is removed together with dir at the end of the
    // test.
    auto printer = platform::DirectHtmlPrinter::ToPdf(pdf);
    QString error;
    ASSERT_TRUE(printer.Print(ResultsPage(), u"Zeitenprotokoll Rallye"_s, &error))
        << error.toStdString();
    ExpectResults(PdfText(pdf));
}

TEST(HtmlPrint, UnknownQueueIsAnError) {
    // No system has a queue by this name. Print must return false and fill the error rather than
    // succeed quietly.
    auto printer = platform::DirectHtmlPrinter::ToQueue(u"gibt-es-nicht-4711"_s);
    QString error;
    EXPECT_FALSE(printer.Print(ResultsPage(), u"x"_s, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A real print queue: CUPS with the PDF printer, started here when it is not running.
class CupsPrint : public ::testing::Test {
protected:
    // Runs once for the whole suite. A missing prerequisite is stored in skip_ instead of failing,
    // and SetUp turns it into a skip for every test.
    static void SetUpTestSuite() {
        if (!QFile::exists(u"/usr/sbin/cupsd"_s) ||
            !QFile::exists(u"/usr/lib/cups/backend/cups-pdf"_s)) {
            skip_ = u"cups and printer-driver-cups-pdf are not installed (scripts/deps)"_s;
            return;
        }
        if (!Running()) {
            // Started in the foreground with -f so that the QProcess owns it and TearDownTestSuite
            // can stop it. daemon_ stays empty when a scheduler was already running.
            daemon_ = std::make_unique<QProcess>();
            daemon_->start(u"/usr/sbin/cupsd"_s, {u"-f"_s});
            if (!daemon_->waitForStarted(5000)) {
                skip_ = u"cupsd does not start here"_s;
                return;
            }
            // A started process does not answer at once, so lpstat is polled every 200 ms for up
            // to 15 s.
            QDeadlineTimer deadline(15000);
            while (!Running() && !deadline.hasExpired()) {
                QThread::msleep(200);
            }
            if (!Running()) {
                skip_ = u"cupsd does not run on this machine"_s;
                return;
            }
        }
        // Adds an enabled queue named PDF that hands jobs to the cups-pdf backend with its PPD. A
        // failure to run or a non-zero exit skips the suite with lpadmin's message.
        const auto added = testsupport::RunTool(
            u"lpadmin"_s, {u"-p"_s, u"PDF"_s, u"-E"_s, u"-v"_s, u"cups-pdf:/"_s, u"-m"_s,
                           u"lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"_s});
        if (!added.ran || added.exitCode != 0) {
            skip_ = u"the PDF queue cannot be set up: "_s + QString::fromUtf8(added.err);
        }
    }
    static void TearDownTestSuite() {
        // Only a scheduler this suite started is stopped; one that was already running is left
        // alone.
        if (daemon_) {
            daemon_->terminate();
            daemon_->waitForFinished(10000);
            daemon_.reset();
        }
    }
    static bool Running() {
        // A tool that cannot be run counts as no scheduler; the call may take at most 10 s.
        const auto r = testsupport::RunTool(u"lpstat"_s, {u"-r"_s}, 10000);
        return r.ran && r.out.contains("is running");
    }
    void SetUp() override {
        if (!skip_.isEmpty()) {
            GTEST_SKIP() << skip_.toStdString();
        }
    }

    static inline std::unique_ptr<QProcess> daemon_;
    static inline QString skip_;
};

TEST_F(CupsPrint, JobReachesThePdfQueue) {
    if (testsupport::FindTool(u"pdftotext"_s).isEmpty()) {
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils, scripts/deps installs it)";
    }
    EXPECT_TRUE(QPrinterInfo::availablePrinterNames().contains(u"PDF"_s));
    // Twelve characters of a fresh UUID go into the job title, so this run's output file is told
    // apart from older files in the same folder.
    const QString token = QUuid::createUuid().toString(QUuid::Id128).left(12);
    auto printer = platform::DirectHtmlPrinter::ToQueue(u"PDF"_s);
    QString error;
    ASSERT_TRUE(printer.Print(ResultsPage(), u"Zeitenprotokoll "_s + token, &error))
        << error.toStdString();

    // cups-pdf names its file after the job title, in the PDF folder of the job owner's
    // home as the user database gives it (which need not be $HOME).
    QStringList folders{QDir::homePath() + u"/PDF"_s};
    // Both candidate folders are searched; when they are the same folder it is just scanned twice.
    if (const passwd* owner = getpwuid(getuid())) {
        folders.append(QString::fromLocal8Bit(owner->pw_dir) + u"/PDF"_s);
    }
    QString found;
    QDeadlineTimer deadline(60000);
    // Polls every 250 ms for up to 60 s, since the queue converts and writes the file after Print
    // has already returned.
    while (found.isEmpty() && !deadline.hasExpired()) {
        for (const QString& folder : folders) {
            const QDir out(folder);
            for (const QString& name : out.entryList({u"*.pdf"_s}, QDir::Files)) {
                if (name.contains(token)) {
                    found = out.filePath(name);
                }
            }
        }
        QThread::msleep(250);
    }
    ASSERT_FALSE(found.isEmpty()) << "no job in " << folders.join(u", "_s).toStdString();
    // The queue's Ghostscript re-renders the fonts without their character map, so the
    // text itself is checked on the PDF rendering above; here the job must arrive whole.
    QDeadlineTimer settle(10000);
    testsupport::ToolResult info;
    // The file can be found while it is still being written, so pdfinfo is retried until it reads
    // the file or 10 s pass.
    do {
        QThread::msleep(250);
        info = testsupport::RunTool(u"pdfinfo"_s, {found});
    } while (info.exitCode != 0 && !settle.hasExpired());
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QString meta = QString::fromUtf8(info.out);
    // The job title and at least one page show that the whole job arrived.
    EXPECT_TRUE(meta.contains(u"Zeitenprotokoll "_s + token)) << meta.toStdString();
    EXPECT_TRUE(meta.contains(QRegularExpression(u"Pages:\\s+[1-9]"_s))) << meta.toStdString();
    // Removes the output so repeated runs do not pile up files in the user's PDF folder.
    QFile::remove(found);
}

} // namespace
