/*
 * Checks the main window's reports: the web page written into the working directory under the
 * title's name and opened, printing through IHtmlPrinter, Word and Excel exports named by the
 * wall-clock time, the three save-as writers, and reading a workbook back. SetUp moves the working
 * directory into a temporary folder before building the window. It wires the window to recording
 * fakes for dialogs, desktop and printer, plus a fixed clock and a silent sound player, and fills
 * the protocol with RaceRows. TearDown drops the window before moving back. Failures arrive as
 * error texts; hints about where a file lies arrive as info texts.
 */
#include "app/FormMain.h"
#include "app/IDialogs.h"
#include "core/IWallClock.h"
#include "platform/DirectHtmlPrinter.h"
#include "reports/ExcelExport.h"
#include "reports/HtmlReport.h"
#include "reports/IDesktop.h"
#include "reports/IHtmlPrinter.h"
#include "reports/IPrinters.h"
#include "reports/ReportFixtures.h"
#include "support/ExternalTools.h"
#include "support/FakeTicks.h"
#include "timing/ISoundPlayer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct RecordingDialogs : app::IDialogs {
    int RunYesNo(app::DlgYesNo&) override { return 7; }
    void ShowError(const QString& text) override { errors.append(text); }
    // Info texts are kept apart from errors, so a test can demand no errors while expecting hints.
    void ShowInfo(const QString&, const QString& text) override { infos.append(text); }
    QStringList errors;
    QStringList infos;
};

struct RecordingDesktop : reports::IDesktop {
    // Records every URL asked for, whatever opens says, so a failed open is still counted.
    bool Open(const QUrl& url) override {
        opened.append(url);
        return opens;
    }
    QList<QUrl> opened;
    bool opens = true; // false: no application for the file
};

struct RecordingPrinter : reports::IHtmlPrinter {
    // Copies fail into *error on every call, empty on success, and returns false for a cancel or
    // any failure. A cancel with empty fail is therefore a false return with no error text.
    bool Print(const QString& html, const QString& documentName, QString* error) override {
        pages.append(html);
        names.append(documentName);
        *error = fail;
        return !cancel && fail.isEmpty();
    }
    QStringList pages;
    QStringList names;
    QString fail;
    bool cancel = false; // the operator closes the print dialog
};

struct OnePrinter : reports::IPrinters {
    bool HasPrinter() const override { return true; }
};

struct Silence : timing::ISoundPlayer {
    void Play(const QString&) override {}
};

struct FixedClock : core::IWallClock {
    // A fixed moment, 2024-05-03 14:07:30; the stamped export names below show it down to the
    // minute, as 2024-05-03-14-07.
    QDateTime Now() const override { return QDateTime(QDate(2024, 5, 3), QTime(14, 7, 30)); }
};

class FormMainReports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The old directory is kept so TearDown can return to it.
        oldCwd_ = QDir::currentPath();
        // The results page lands in the working directory.
        QDir::setCurrent(dir_.path());
        services_.ticks = &ticks_;
        services_.dialogs = &dialogs_;
        services_.printers = &printers_;
        services_.sound = &sound_;
        services_.desktop = &desktop_;
        services_.wallClock = &clock_;
        services_.htmlPrinter = &printer_;
        services_.title = u"Rallye"_s;
        window_ = std::make_unique<app::FormMain>(services_);
        // The export folder Dokumente lies inside the temporary folder, and the Word and Excel
        // buttons write there.
        window_->SetExportFolder(dir_.filePath(u"Dokumente"_s));
        window_->SetWordTemplate(dir_.filePath(u"Protokollvorlage.docx"_s));
        testsupport::FillProtocol(window_->Protocol(), testsupport::RaceRows());
    }
    void TearDown() override {
        // The window goes first, while the working directory is still the temporary folder.
        window_.reset();
        QDir::setCurrent(oldCwd_);
    }

    QTemporaryDir dir_;
    QString oldCwd_;
    testsupport::FakeTicks ticks_;
    RecordingDialogs dialogs_;
    OnePrinter printers_;
    Silence sound_;
    RecordingDesktop desktop_;
    FixedClock clock_;
    RecordingPrinter printer_;
    app::FormMainServices services_;
    std::unique_ptr<app::FormMain> window_;
};

TEST_F(FormMainReports, WebPageIsWrittenBesideTheProgramAndOpened) {
    // The button is enabled by hand so that a real click reaches its handler.
    window_->sbHTML->setEnabled(true);
    window_->sbHTML->click();
    const QString page = dir_.filePath(u"Rallye.html"_s);
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The page is Rallye.html, the title plus .html, byte for byte what HtmlReportBytes makes.
    EXPECT_EQ(file.readAll(), reports::HtmlReportBytes(window_->Protocol(), u"Rallye"_s));
    ASSERT_EQ(desktop_.opened.size(), 1);
    EXPECT_EQ(desktop_.opened[0], QUrl::fromLocalFile(page));
    // Showing the page neither prints it nor reports an error.
    EXPECT_TRUE(printer_.pages.isEmpty());
    EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(FormMainReports, PrintButtonAndAltDPrintThePage) {
    window_->sbPrintClick();
    ASSERT_EQ(printer_.pages.size(), 1);
    // The printed page carries the rider's name as the report encodes it, and the print job is
    // named after the title.
    EXPECT_TRUE(printer_.pages[0].contains(u"Dvo&#345;ák"_s));
    EXPECT_EQ(printer_.names[0], u"Zeitenprotokoll Rallye"_s);

    // Alt+D prints even an empty protocol.
    window_->Protocol().ClearData();
    EXPECT_EQ(window_->Drucker1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_D));
    window_->show();
    window_->activateWindow();
    // Without an active window the key press could go nowhere, so the action is triggered directly
    // instead.
    if (QTest::qWaitForWindowActive(window_.get())) {
        QTest::keyClick(window_.get(), Qt::Key_D, Qt::AltModifier);
    } else {
        window_->Drucker1->trigger();
    }
    ASSERT_EQ(printer_.pages.size(), 2);
    // An empty protocol still prints a page, only without a data row.
    EXPECT_FALSE(printer_.pages[1].contains(u"<tr><td>"_s));
    EXPECT_TRUE(desktop_.opened.isEmpty());
}

TEST_F(FormMainReports, FailedPageWriteShowsTheMessageAndOpensNothing) {
    // An older page must not be shown as if it held these results: a folder of that
    // name stands in for a file that cannot be replaced.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(u"Rallye.html"_s));
    // Both page modes, 0 and 1, fail the same way; the message names the file as Rallye.html,
    // relative to the working directory.
    window_->sbHTMLClick(0);
    window_->sbHTMLClick(1);
    EXPECT_EQ(dialogs_.errors, QStringList(2, u"Der Schreibfehler der Datei: Rallye.html"_s));
    EXPECT_TRUE(desktop_.opened.isEmpty());
    EXPECT_TRUE(printer_.pages.isEmpty());
}

TEST_F(FormMainReports, PrinterFailureIsShownButCancelIsNot) {
    printer_.fail = u"Der Druck ist fehlgeschlagen."_s;
    window_->sbPrintClick();
    // The printer's error text is shown word for word.
    EXPECT_EQ(dialogs_.errors, QStringList{u"Der Druck ist fehlgeschlagen."_s});
    printer_.fail.clear();
    printer_.cancel = true;
    window_->sbPrintClick();
    // A cancel reaches the printer, as the second page shows, but adds no message.
    EXPECT_EQ(dialogs_.errors.size(), 1);
    EXPECT_EQ(printer_.pages.size(), 2);
}

TEST_F(FormMainReports, PrintsIntoPdfThroughTheRealRenderer) {
    if (testsupport::FindTool(u"pdftotext"_s).isEmpty()) {
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils, scripts/deps installs it)";
    }
    const QString pdf = dir_.filePath(u"druck.pdf"_s);
    auto pdfPrinter = platform::DirectHtmlPrinter::ToPdf(pdf);
    // A second window uses the real PDF printer, and the fixture's own window is left as it was.
    services_.htmlPrinter = &pdfPrinter;
    app::FormMain window(services_);
    testsupport::FillProtocol(window.Protocol(), testsupport::RaceRows());
    window.Drucker1Click();
    // pdftotext with - as output writes the text to standard output, read here from text.out.
    const auto text = testsupport::RunTool(u"pdftotext"_s, {pdf, u"-"_s});
    EXPECT_TRUE(QString::fromUtf8(text.out).contains(u"Anna \"Blitz\" Dvořák"_s))
        << text.out.toStdString();
}

TEST_F(FormMainReports, WordAndExcelButtonsWriteStampedFilesAndOpenThem) {
    window_->sbWordClick();
    window_->sbExcelClick();
    EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join(u'\n').toStdString();
    // The names are year-month-day-hour-minute from FixedClock, under the export folder.
    const QString docx = dir_.filePath(u"Dokumente/2024-05-03-14-07.docx"_s);
    const QString xlsx = dir_.filePath(u"Dokumente/2024-05-03-14-07.xlsx"_s);
    EXPECT_TRUE(QFile::exists(docx));
    EXPECT_TRUE(QFile::exists(xlsx));
    // Each file is opened once, Word before Excel, in the order clicked.
    EXPECT_EQ(desktop_.opened, (QList<QUrl>{QUrl::fromLocalFile(docx), QUrl::fromLocalFile(xlsx)}));
}

TEST_F(FormMainReports, ShowModesSayWhereTheFileIsWhenTheDesktopCannotOpenIt) {
    // Every open fails from here on, so each show mode must tell where its file lies.
    desktop_.opens = false;
    window_->sbHTMLClick(0);
    window_->sbWordClick();
    window_->sbExcelClick();
    EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join(u'\n').toStdString();
    ASSERT_EQ(desktop_.opened.size(), 3);
    ASSERT_EQ(dialogs_.infos.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString path = desktop_.opened[i].toLocalFile();
        EXPECT_TRUE(QFile::exists(path));
        // The i-th hint names the path of the i-th file the desktop was asked to open.
        EXPECT_TRUE(dialogs_.infos[i].contains(path)) << dialogs_.infos[i].toStdString();
    }
    desktop_.opens = true;
    window_->sbExcelClick();
    // With the desktop opening again, no further hint is given.
    EXPECT_EQ(dialogs_.infos.size(), 3);
}

TEST_F(FormMainReports, SaveEntriesWriteTheChosenFiles) {
    EXPECT_TRUE(window_->SaveAsWord(dir_.filePath(u"a.docx"_s)));
    EXPECT_TRUE(window_->SaveAsExcel(dir_.filePath(u"a.xlsx"_s)));
    EXPECT_TRUE(window_->SaveAsHtml(dir_.filePath(u"a.html"_s)));
    for (const QString& name : {u"a.docx"_s, u"a.xlsx"_s, u"a.html"_s}) {
        EXPECT_GT(QFileInfo(dir_.filePath(name)).size(), 0) << name.toStdString();
    }
    // Save-as only writes; nothing is opened.
    EXPECT_TRUE(desktop_.opened.isEmpty());

    // The folder fehlt does not exist and is not made, so each writer fails with its own message.
    const QString missing = dir_.filePath(u"fehlt/a"_s);
    EXPECT_FALSE(window_->SaveAsWord(missing + u".docx"_s));
    EXPECT_FALSE(window_->SaveAsExcel(missing + u".xlsx"_s));
    EXPECT_FALSE(window_->SaveAsHtml(missing + u".html"_s));
    ASSERT_EQ(dialogs_.errors.size(), 3);
    EXPECT_EQ(dialogs_.errors[2], u"Der Schreibfehler der Datei: "_s + missing + u".html"_s);
}

TEST_F(FormMainReports, LoadExcelReplacesTheProtocolOrReportsAndKeepsIt) {
    const QString path = dir_.filePath(u"start.xlsx"_s);
    protocol::ProtocolModel list;
    testsupport::FillProtocol(list, {{u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s},
                                     {u"1"_s, u"Anna"_s, u"Golf"_s},
                                     {u"2"_s, u"Bob"_s, u"Polo"_s},
                                     {}});
    QString error;
    ASSERT_TRUE(reports::ExportExcel(list, u"Start"_s, path, &error));

    // A workbook from ExportExcel loads into four rows, with the cursor on row 1 and START
    // enabled.
    ASSERT_TRUE(window_->LoadExcel(path));
    EXPECT_TRUE(dialogs_.errors.isEmpty());
    ASSERT_EQ(window_->Protocol().RowCount(), 4);
    EXPECT_EQ(window_->Protocol().Cell(protocol::Fahrer, 2), u"Bob"_s);
    EXPECT_EQ(window_->CurrentRow(), 1);
    EXPECT_TRUE(window_->bSTART->isEnabled());

    const QList<QStringList> before = testsupport::ProtocolRows(window_->Protocol());
    const QString broken = dir_.filePath(u"kaputt.xlsx"_s);
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Bytes that are no readable workbook.
        f.write("PK\x03\x04 kaputt");
    }
    EXPECT_FALSE(window_->LoadExcel(broken));
    ASSERT_EQ(dialogs_.errors.size(), 1);
    EXPECT_TRUE(dialogs_.errors[0].contains(broken));
    // The failed load names the file and leaves every row as before.
    EXPECT_EQ(testsupport::ProtocolRows(window_->Protocol()), before);
}

} // namespace
