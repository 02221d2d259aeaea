/*
 * The timing program's main window. It builds the widgets, forwards the operator's actions to the
 * RaceSession and its TimingEngine, and shows what the session's signals report. The constructor's
 * build steps run in order, each using widgets made by the one before. Each change to the protocol
 * is wrapped in a named UndoHistory step, and the undo guard refuses to take back timings on a
 * linked station. The window also reads and writes the settings, saves, loads and exports protocol
 * files, and offers the crash-safe copy back after an unclean end.
 */
#include "FormMain.h"

#include "DialogHtmlPrinter.h"
#include "Glyphs.h"
#include "IDialogs.h"
#include "LiveResults.h"
#include "UndoHistory.h"
#include "core/IWallClock.h"
#include "core/InstallLayout.h"
#include "core/TextRules.h"
#include "dialogs/CfgDialog.h"
#include "dialogs/DlgYesNo.h"
#include "platform/MimeFileTypeLabels.h"
#include "platform/SettingsStore.h"
#include "protocol/CrashSafeStore.h"

#include "protocol/ProtocolTextFile.h"
#include "protocol/Ranking.h"
#include "protocol/StopTimeText.h"
#include "protocol/TimeRewrite.h"
#include "reports/IDesktop.h"
#include "reports/IHtmlPrinter.h"
#include "reports/IPrinters.h"
#include "reports/WordExport.h"
#include "timing/AutoStartCountdown.h"
#include "timing/ComPort.h"
#include "timing/IPortProbe.h"
#include "timing/ISoundPlayer.h"
#include "timing/ImpulseLog.h"
#include "timing/LightBarrier.h"
#include "timing/Timer.h"
#include "web/QrCode.h"
#include "widgets/BrandLabel.h"
#include "widgets/ProtocolView.h"
#include "widgets/SpinEdit.h"
#include "widgets/SpinFloatEdit.h"
#include "widgets/TimeDisplay.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using timing::ButtonColour;
using Side = timing::LightBarrier::Side;

namespace app {

namespace {

// The background of the run area, the protocol toolbar and the load panel.
const QColor kSkyBlue(166, 202, 240);

// Auto-fill is needed for the palette's Window colour to be painted behind the panel.
QWidget* MakePanel(const QString& name, QWidget* parent, const QColor& colour) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

// The icon is 8 pixels smaller each way than the button: a 38 × 38 button holds a 30 × 30 icon.
QToolButton* MakePictureButton(const QString& name, const QString& hint, QWidget* parent,
                               QSize size) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(size);
    b->setIconSize(size - QSize(8, 8));
    return b;
}

// Run buttons are placed by fixed geometry in the run area, 95 × 42 at x = 4; callers space them
// 50 pixels apart.
QPushButton* MakeRunButton(const QString& name, const QString& caption, QWidget* parent, int y) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(4, y, 95, 42);
    return b;
}

// Face, and any value not listed, keep the palette's button colour.
QString ColourCss(ButtonColour c) {
    switch (c) {
    case ButtonColour::Green:
        return u"rgb(0,128,0)"_s;
    case ButtonColour::Yellow:
        return u"rgb(255,255,0)"_s;
    case ButtonColour::Red:
        return u"rgb(255,0,0)"_s;
    case ButtonColour::Black:
        return u"rgb(0,0,0)"_s;
    case ButtonColour::FStopp:
        return u"rgb(208,208,0)"_s;
    case ButtonColour::Face:
        break;
    }
    return u"palette(button)"_s;
}

// The face sets the background, text and pixelSize set the font. A disabled button's text is grey
// whatever its face.
void StyleRunButton(QPushButton* b, ButtonColour face, const QString& text, int pixelSize) {
    b->setProperty("faceColour", static_cast<int>(face));
    b->setStyleSheet(u"QPushButton { background-color: %1; color: %2; font-family: Arial; "
                     "font-weight: bold; font-size: %3px; border: 1px solid rgb(64,64,64); "
                     "border-radius: 2px; }"
                     "QPushButton:disabled { color: rgb(128,128,128); }"
                     "QPushButton:focus { border: 2px dotted rgb(32,32,32); }"_s.arg(
                         ColourCss(face), text, QString::number(pixelSize)));
}

// The file name a file dialog starts with: the chosen type supplies the extension.
QString WithoutSuffix(const QString& path) {
    // "/d/lauf.txt" gives "/d/lauf", and "a.b.txt" gives "a.b". A path without a suffix, or a
    // folder, is returned unchanged.
    const QFileInfo info(path);
    if (info.suffix().isEmpty() || info.isDir()) {
        return path;
    }
    return QDir(info.path()).filePath(info.completeBaseName());
}

// The order is kept, so entry n of the dialog's list is entries[n - 1].
QStringList FilterTexts(const QList<core::FileFilterEntry>& entries) {
    QStringList texts;
    for (const core::FileFilterEntry& e : entries) {
        texts.append(e.Text());
    }
    return texts;
}

// An entry number out of the list's range picks its first entry.
int ValidFilterIndex(int index, qsizetype count) {
    // Entries are counted from 1: with three entries, 0 or 4 gives 1.
    return index >= 1 && index <= count ? index : 1;
}

// Drawn at the screen's device pixel ratio, so the 22 × 22 picture stays sharp on high-density
// screens.
QPixmap BarrierPicture(bool armed) {
    return Glyphs::Pixmap(armed ? u"barrier-armed"_s : u"barrier-locked"_s, QSize(22, 22),
                          qApp->devicePixelRatio());
}

// Opens a page of the manual with the desktop's browser; a manual that is missing or a
// desktop that cannot show it is reported, not passed over.
void OpenManualPage(reports::IDesktop* desktop, IDialogs* dialogs, const QString& page) {
    if (!QFileInfo::exists(page)) {
        dialogs->ShowError(u"Das Handbuch wurde nicht gefunden: %1"_s.arg(page));
        return;
    }
    // A missing desktop service is reported like a failed open.
    if (!desktop || !desktop->Open(QUrl::fromLocalFile(page))) {
        dialogs->ShowError(u"Das Handbuch konnte nicht geöffnet werden: %1"_s.arg(page));
    }
}

// Seconds from a spin field to whole milliseconds; a half goes to the even neighbour.
std::int32_t SecondsToMs(double seconds) {
    // Rounds half to even: a product of 2.5 ms gives 2, and 3.5 ms gives 4.
    const double ms = seconds * 1000.0;
    const double down = std::floor(ms);
    const double rest = ms - down;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(down, 2.0) != 0.0)) {
        return static_cast<std::int32_t>(down + 1.0);
    }
    return static_cast<std::int32_t>(down);
}

} // namespace

// Copies the services the race needs. The impulse log's folder comes from the platform's
// application data location, not from the services.
race::RaceServices FormMain::RaceServicesOf(const FormMainServices& services) {
    race::RaceServices r;
    r.ticks = services.ticks;
    r.sound = services.sound;
    r.wallClock = services.wallClock;
    r.modemLines = services.modemLines;
    r.timerScheduler = services.timerScheduler;
    r.crashStoreDir = services.crashStoreDir;
    r.bootId = services.bootId;
    r.impulseLogDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return r;
}

// model_ and engine_ point into the session, which the window owns and deletes in its destructor.
FormMain::FormMain(const FormMainServices& services, QWidget* parent)
    : QMainWindow(parent), services_(services),
      session_(new race::RaceSession(RaceServicesOf(services), this)),
      settings_(session_->Settings()), model_(&session_->Protocol()), engine_(&session_->Engine()) {
    setObjectName(u"FormMain"_s);
    // An empty executable path or title in the services falls back to the running program:
    // /opt/x/chronivo gives the title "chronivo".
    executablePath_ = services_.executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                         : services_.executablePath;
    title_ = services_.title;
    if (title_.isEmpty()) {
        title_ = QFileInfo(executablePath_).completeBaseName();
    }
    settingsFile_ = services_.settingsFile.isEmpty()
                        ? platform::SettingsStore::DefaultFilePath(title_)
                        : services_.settingsFile;
    // The session reports to this window from here on, until the destructor detaches it.
    session_->AttachView(this);

    // The order matters. BuildMenu puts its undo label into the status bar made by BuildWindow,
    // and BuildBarriers connects the display, check box and timers made there. FormCreate fills
    // them, and fills comPortMask_, which the settings dialog below reads.
    BuildWindow();
    BuildMenu();
    BuildBarriers();
    FormCreate();

    // The program's entry creates the two dialogs after the main window; the settings
    // dialog lists the ports found during start-up.
    cfgDialog_ = new app::CfgDialog(comPortMask_, this);
    // The display follows the accuracy while the dialog is still open.
    connect(cfgDialog_, &CfgDialog::AccuracyPicked, PanelTimer, &TimeDisplay::SetAccuracy);
    FDlgYesNo = new DlgYesNo(title_, this);

    // Only when a crash-safe store is open: a new current row schedules a copy, and PanelCopy
    // exists only then.
    if (protocol::CrashSafeStore* store = session_->OpenCrashStore()) {
        connect(SortGrid1->selectionModel(), &QItemSelectionModel::currentChanged, store,
                &protocol::CrashSafeStore::ScheduleWrite);
        PanelCopy = new QLabel(StatusBar1);
        PanelCopy->setObjectName(u"PanelCopy"_s);
        PanelCopy->setText(u"Sicherungskopie fehlgeschlagen!"_s);
        PanelCopy->setStyleSheet(
            u"QLabel { background: red; color: white; font-weight: bold; padding: 0 6px; }"_s);
        StatusBar1->addPermanentWidget(PanelCopy);
        connect(store, &protocol::CrashSafeStore::HealthChanged, this,
                &FormMain::CopyHealthChanged);
        // Shows the store's state at once, without waiting for its first change.
        CopyHealthChanged(store->Healthy(), store->LastError());
    }
    BuildLive();
    BuildEventControls();
    BuildStations();
}

void FormMain::CopyHealthChanged(bool healthy, const QString& error) {
    // Lasting, not a message that goes: every time on the screen is missing on the disk
    // until it shows green again.
    PanelCopy->setVisible(!healthy);
    // Each unhealthy report is also logged, with the store's error.
    if (!healthy) {
        qWarning("Sicherungskopie fehlgeschlagen: %s", qUtf8Printable(error));
    }
    PanelCopy->setToolTip(
        u"Die Sicherungskopie des Protokolls kann nicht geschrieben werden "
        "(%1): %2"_s.arg(QDir::toNativeSeparators(CrashStore()->Folder()), error));
}

FormMain::~FormMain() {
    // The race outlives nothing it reports to: it goes before the window's widgets.
    session_->AttachView(nullptr);
    // Blocked signals keep anything the session emits while it is deleted from reaching this
    // half-destroyed window.
    session_->blockSignals(true);
    delete session_;
}

// Builds every widget and connects the grid, the toolbar buttons and the timers. The run area uses
// fixed geometry rather than layouts.
void FormMain::BuildWindow() {
    setMinimumSize(792, 460);
    resize(792, 472);
    QFont base = font();
    base.setPointSize(8);
    setFont(base);

    auto* central = new QWidget(this);
    central->setObjectName(u"Panel2"_s);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setCentralWidget(central);

    // Top bar.
    Panel1 = MakePanel(u"Panel1"_s, central, palette().color(QPalette::Window));
    Panel1->setFixedHeight(38);
    QFont barFont = Panel1->font();
    barFont.setPixelSize(16);
    barFont.setBold(true);
    Panel1->setFont(barFont);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(1, 0, 0, 0);
    top->setSpacing(0);
    bHelp = MakePictureButton(u"bHelp"_s, u"Hilfe (F1)"_s, Panel1, {38, 38});
    bCFG = MakePictureButton(u"bCFG"_s, u"Einstellungen (F2)"_s, Panel1, {38, 38});
    bInfo = MakePictureButton(u"bInfo"_s, u"Info (F3)"_s, Panel1, {38, 38});
    bHelp->setIcon(Glyphs::Icon(u"help"_s));
    bCFG->setIcon(Glyphs::Icon(u"settings"_s));
    bInfo->setIcon(Glyphs::Icon(u"info"_s));
    top->addWidget(bHelp);
    top->addWidget(bCFG);
    top->addWidget(bInfo);
    top->addSpacing(6);
    auto* brand = new BrandLabel(Panel1);
    top->addWidget(brand);
    connect(brand, &BrandLabel::clicked, this, &FormMain::ImageDEClick);
    // A fixed gap of 150 pixels before the load panel.
    top->addSpacing(444 - 121 - 173);
    Panel5 = MakePanel(u"Panel5"_s, Panel1, kSkyBlue);
    auto* p5 = new QHBoxLayout(Panel5);
    p5->setContentsMargins(2, 1, 2, 1);
    sbLoad = MakePictureButton(u"sbLoad"_s, QString(), Panel5, {48, 36});
    sbLoad->setIcon(Glyphs::Icon(u"open"_s));
    p5->addWidget(sbLoad);
    p5->addStretch(1);
    top->addWidget(Panel5, 1);
    PanelDate = new QLabel(Panel1);
    PanelDate->setObjectName(u"PanelDate"_s);
    PanelDate->setFixedWidth(200);
    PanelDate->setAlignment(Qt::AlignCenter);
    PanelDate->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelDate->setLineWidth(2);
    PanelDate->setAutoFillBackground(true);
    {
        QPalette pal = PanelDate->palette();
        pal.setColor(QPalette::Window, Qt::black);
        pal.setColor(QPalette::WindowText, QColor(192, 192, 192));
        PanelDate->setPalette(pal);
        QFont f(u"Arial"_s);
        f.setPixelSize(24);
        PanelDate->setFont(f);
    }
    top->addWidget(PanelDate);
    outer->addWidget(Panel1);

    // Main area: the band with display and run buttons, then the grid.
    PanelLeft = MakePanel(u"PanelLeft"_s, central, palette().color(QPalette::Shadow));
    {
        QFont f(u"Arial"_s);
        f.setPixelSize(19);
        PanelLeft->setFont(f);
    }
    // The band can take focus; bCFGClick hands focus back to it when the dialog closes.
    PanelLeft->setFocusPolicy(Qt::StrongFocus);
    auto* left = new QVBoxLayout(PanelLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    auto* band = new QWidget(PanelLeft);
    band->setObjectName(u"PanelTimerOwner"_s);
    band->setFixedHeight(241);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->setSpacing(0);
    PanelTimer = new TimeDisplay(band);
    bandLayout->addWidget(PanelTimer);
    Panel3 = MakePanel(u"Panel3"_s, band, kSkyBlue);
    bandLayout->addWidget(Panel3, 1);
    auto* p3 = new QVBoxLayout(Panel3);
    p3->setContentsMargins(0, 0, 0, 0);
    p3->setSpacing(0);
    auto* runArea = new QWidget(Panel3);
    runArea->setObjectName(u"RunArea"_s);
    p3->addWidget(runArea, 1);

    // Stacked at y = 3, 53, 103 and 153: each 42 high with 8 between.
    bSTART = MakeRunButton(u"bSTART"_s, u"START"_s, runArea, 3);
    bSTOP = MakeRunButton(u"bSTOP"_s, u"STOPP"_s, runArea, 53);
    bEnd = MakeRunButton(u"bEnd"_s, u"ENDE"_s, runArea, 103);
    bRESET = MakeRunButton(u"bRESET"_s, u"00:00"_s, runArea, 153);
    bSTART->setToolTip(u"F5"_s);
    bSTOP->setToolTip(u"F9"_s);
    // STOP never takes focus from a click or Tab; F9 and the mouse-press filter still reach it.
    bSTOP->setFocusPolicy(Qt::NoFocus);
    // The filter turns Enter into a click and acts on mouse press; see eventFilter.
    for (QPushButton* b : {bSTART, bSTOP, bEnd, bRESET}) {
        b->installEventFilter(this);
    }
    // Only ENDE and the reset button use clicked. The reset button's mouse press is taken by the
    // filter, but Enter and Space still reach mResetClick through clicked.
    connect(bEnd, &QPushButton::clicked, this, &FormMain::bEndClick);
    connect(bRESET, &QPushButton::clicked, this, &FormMain::mResetClick);

    ImageLogo = new QLabel(runArea);
    ImageLogo->setObjectName(u"ImageLogo"_s);
    ImageLogo->setGeometry(131, 26, 207, 170);
    ImageLogo->setAlignment(Qt::AlignCenter);
    // Lowered so the check box, buttons and barrier icons draw above the logo.
    ImageLogo->lower();

    ImageLSstart = new QLabel(runArea);
    ImageLSstart->setObjectName(u"ImageLSstart"_s);
    ImageLSstart->setGeometry(104, 13, 22, 22);
    ImageLSstart->setToolTip(u"Start-LS frei/gesperrt (F11)"_s);
    ImageLSstop = new QLabel(runArea);
    ImageLSstop->setObjectName(u"ImageLSstop"_s);
    ImageLSstop->setGeometry(104, 63, 22, 22);
    ImageLSstop->setToolTip(u"Stopp-LS frei/gesperrt (F12)"_s);
    // Hidden until the barrier port opens (ComPortOpen), and shown unarmed until
    // BarrierFlagsChanged.
    for (QLabel* icon : {ImageLSstart, ImageLSstop}) {
        icon->setCursor(Qt::PointingHandCursor);
        icon->setPixmap(BarrierPicture(false));
        icon->installEventFilter(this);
        icon->hide();
    }

    cbAutoStart = new QCheckBox(u"AutoStart"_s, runArea);
    cbAutoStart->setObjectName(u"cbAutoStart"_s);
    cbAutoStart->move(132, 6);
    LabAutoStart = new QLabel(runArea);
    LabAutoStart->setObjectName(u"LabAutoStart"_s);
    // Placed to the right of the check box, by the box's size hint.
    LabAutoStart->move(132 + cbAutoStart->sizeHint().width() + 4, 6);
    LabAutoStart->resize(60, cbAutoStart->sizeHint().height());

    bFStopp = new QPushButton(u"F.Stopp"_s, runArea);
    bFStopp->setObjectName(u"bFStopp"_s);
    bFStopp->setGeometry(132, 27, 107, 30);
    bFStopp->setToolTip(u"F8"_s);
    // Hidden and disabled at first; ApplyRunControls enables it when the engine allows.
    bFStopp->setEnabled(false);
    bFStopp->hide();
    connect(bFStopp, &QPushButton::clicked, this, &FormMain::FStopp1Click);
    ListBoxStopp = new QListWidget(runArea);
    ListBoxStopp->setObjectName(u"ListBoxStopp"_s);
    ListBoxStopp->setGeometry(132, 60, 107, 134);
    ListBoxStopp->hide();

    Panel4 = MakePanel(u"Panel4"_s, Panel3, kSkyBlue);
    Panel4->setFixedHeight(41);
    auto* p4 = new QHBoxLayout(Panel4);
    p4->setContentsMargins(4, 2, 4, 2);
    p4->setSpacing(4);
    const QSize glyph(36, 36);
    sbSave = MakePictureButton(u"sbSave"_s, u"Protokoll speichern unter"_s, Panel4, glyph);
    sbPrint = MakePictureButton(u"sbPrint"_s, u"Protokoll drucken"_s, Panel4, glyph);
    sbClsAll = MakePictureButton(u"sbClsAll"_s, u"Protokoll entfernen"_s, Panel4, glyph);
    sbWord = MakePictureButton(u"sbWord"_s, u"Datei in MS Word"_s, Panel4, glyph);
    sbExcel = MakePictureButton(u"sbExcel"_s, u"Datei in MS Excel"_s, Panel4, glyph);
    sbHTML = MakePictureButton(u"sbHTML"_s, u"Als Webseite"_s, Panel4, glyph);
    sbSave->setIcon(Glyphs::Icon(u"save"_s));
    sbPrint->setIcon(Glyphs::Icon(u"print"_s));
    sbClsAll->setIcon(Glyphs::Icon(u"clear"_s));
    sbWord->setIcon(Glyphs::Icon(u"word"_s));
    sbExcel->setIcon(Glyphs::Icon(u"excel"_s));
    sbHTML->setIcon(Glyphs::Icon(u"html"_s));
    auto* caption = new QLabel(u"Protokoll"_s, Panel4);
    caption->setObjectName(u"Panel4Caption"_s);
    {
        QFont f(u"Arial"_s);
        f.setPixelSize(19);
        f.setBold(true);
        caption->setFont(f);
    }
    p4->addWidget(sbSave);
    p4->addWidget(sbPrint);
    p4->addWidget(sbClsAll);
    p4->addStretch(1);
    p4->addWidget(caption);
    p4->addStretch(1);
    p4->addWidget(sbWord);
    p4->addWidget(sbExcel);
    p4->addWidget(sbHTML);
    p3->addWidget(Panel4);
    left->addWidget(band);

    SortGrid1 = new ProtocolView(PanelLeft);
    SortGrid1->setModel(model_);
    // The viewport's filter notes mouse presses for the same-cell click and refits the columns on
    // resize.
    SortGrid1->viewport()->installEventFilter(this);
    left->addWidget(SortGrid1, 1);
    outer->addWidget(PanelLeft, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setFixedWidth(50);
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel1 = new QLabel(StatusBar1);
    // Empty in normal running; it widens for the note that the barrier port is gone.
    StatusPanel1->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1);
    setStatusBar(StatusBar1);

    PopupMenuList = new QMenu(this);
    PopupMenuList->setObjectName(u"PopupMenuList"_s);
    Erase1 = PopupMenuList->addAction(u"Zeile entfernen"_s);
    Erase1->setObjectName(u"Erase1"_s);
    PastefromFStopp = PopupMenuList->addAction(u"Einzusetzen aus F.Stopp"_s);
    PastefromFStopp->setObjectName(u"PastefromFStopp"_s);
    PastefromFStopp->setVisible(false);
    connect(Erase1, &QAction::triggered, this, &FormMain::Erase1Click);
    connect(PastefromFStopp, &QAction::triggered, this, &FormMain::PastefromFStoppClick);
    // The menu's entries are brought up to date just before it opens.
    connect(SortGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuProtokolPopup();
        PopupMenuList->popup(SortGrid1->viewport()->mapToGlobal(pos));
    });

    connect(SortGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // Tells the pressed handler that this press already moved the current cell, so the
                // selection handling does not run twice.
                currentChangedInPress_ = true;
                if (current.isValid() && !suppressSelectCell_) {
                    SortGrid1SelectCell(current.column(), current.row() + 1);
                }
            });
    // A click on the cell that is already current still runs the selection handling, so
    // that after "ENDE" a click on the row brings its run button back.
    connect(SortGrid1, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        if (index.isValid() && index == SortGrid1->currentIndex() && !currentChangedInPress_) {
            SortGrid1SelectCell(index.column(), index.row() + 1);
        }
    });
    connect(SortGrid1, &ProtocolView::headerClicked, this, &FormMain::SortGrid1HeaderClick);
    // After a reset of the model, row 1 becomes current without touching the run buttons.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { SelectRowQuiet(1); });

    connect(bHelp, &QToolButton::clicked, this, &FormMain::bHelpClick);
    connect(bCFG, &QToolButton::clicked, this, &FormMain::bCFGClick);
    connect(bInfo, &QToolButton::clicked, this, &FormMain::bInfoClick);
    connect(sbLoad, &QToolButton::clicked, this, &FormMain::sbLoadClick);
    connect(sbSave, &QToolButton::clicked, this, &FormMain::sbSaveClick);
    connect(sbPrint, &QToolButton::clicked, this, &FormMain::sbPrintClick);
    connect(sbClsAll, &QToolButton::clicked, this, &FormMain::sbClsAllClick);
    connect(sbWord, &QToolButton::clicked, this, &FormMain::sbWordClick);
    connect(sbExcel, &QToolButton::clicked, this, &FormMain::sbExcelClick);
    // sbHTMLClick is overloaded; the one without arguments opens the page.
    connect(sbHTML, &QToolButton::clicked, this, qOverload<>(&FormMain::sbHTMLClick));

    Clock = session_->Clock();
    connect(session_, &race::RaceSession::ticked, this, &FormMain::RaceTicked);
    TimerDate = new QTimer(this);
    TimerDate->setObjectName(u"TimerDate"_s);
    // The date and time panel is refreshed every 5 seconds.
    TimerDate->setInterval(5000);
    connect(TimerDate, &QTimer::timeout, this, &FormMain::TimerDateTimer);
    TimerDate->start();
    // These timers belong to the session; the window only shows their effect.
    TimerGesperrtStart = session_->StartLockTimer();
    TimerGesperrtStop = session_->StopLockTimer();
    TimerAutoStart = session_->AutoStartTimer();
    TimerAutoStartShow = new QTimer(this);
    TimerAutoStartShow->setObjectName(u"TimerAutoStartShow"_s);
    // Refreshes the countdown five times a second, but only while AutoStart is checked
    // (cbAutoStartClick).
    TimerAutoStartShow->setInterval(200);
    connect(TimerAutoStartShow, &QTimer::timeout, this, &FormMain::ShowAutoStartCountdown);
}

// Connects the session's signals for display, status, run buttons, barriers, AutoStart and the
// port to the widgets that show them.
void FormMain::BuildBarriers() {
    // The race does the timing; the window shows what it says.
    connect(session_, &race::RaceSession::timeShown, PanelTimer, &TimeDisplay::ShowTime);
    connect(session_, &race::RaceSession::statusText, StatusPanel0, &QLabel::setText);
    connect(session_, &race::RaceSession::notice, StatusPanel1, &QLabel::setText);
    connect(session_, &race::RaceSession::runControlsChanged, this, &FormMain::ApplyRunControls);
    connect(session_, &race::RaceSession::barrierFlagsChanged, this,
            &FormMain::BarrierFlagsChanged);
    connect(session_, &race::RaceSession::autoStartChanged, this, [this](bool on) {
        // Set only when it differs: toggled calls cbAutoStartClick, which would tell the session
        // again.
        if (cbAutoStart->isChecked() != on) {
            cbAutoStart->setChecked(on);
        }
        ShowAutoStartCountdown();
    });
    connect(TimerAutoStart, &timing::Timer::timeout, this, &FormMain::ShowAutoStartCountdown);
    connect(cbAutoStart, &QCheckBox::toggled, this, &FormMain::cbAutoStartClick);

    ComPort = session_->Port();
    connect(session_, &race::RaceSession::portOpened, this, &FormMain::ComPortOpen);
    connect(session_, &race::RaceSession::portClosed, this, &FormMain::ComPortClose);
    connect(session_, &race::RaceSession::portLost, this, &FormMain::ComPortLost);
    connect(session_, &race::RaceSession::portReopened, this, &FormMain::ComPortReopened);
}

// Every keyboard command is an action in a hidden menu, added to the window as well. Also creates
// the undo history, its guard and its label.
void FormMain::BuildMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(u"MainMenu1"_s);
    HideMenu = MainMenu1->addMenu(u"HideMenu"_s);
    HideMenu->setObjectName(u"HideMenu"_s);
    HideMenu->menuAction()->setVisible(false);
    setMenuBar(MainMenu1);
    MainMenu1->hide();

    // Each action is shortcut-only, with its slot connected; the returned action is kept in a
    // member.
    auto add = [this](const QString& name, const QString& caption, const QKeySequence& key,
                      void (FormMain::*handler)()) {
        QAction* a = HideMenu->addAction(caption);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        // Actions of a hidden menu bar ignore their shortcuts; the window's own do not.
        addAction(a);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    mStart = add(u"mStart"_s, u"Start"_s, QKeySequence(Qt::Key_F5), &FormMain::mStartClick);
    mStop = add(u"mStop"_s, u"Sto&pp"_s, QKeySequence(Qt::Key_F9), &FormMain::mStopClick);
    FStopp1 = add(u"FStopp1"_s, u"F.Stopp"_s, QKeySequence(Qt::Key_F8), &FormMain::FStopp1Click);
    // No shortcut: reset is reached only through its button.
    mReset = add(u"mReset"_s, u"0,00"_s, QKeySequence(), &FormMain::mResetClick);
    LockLSStart1 = add(u"LockLSStart1"_s, u"Lock LS Start"_s, QKeySequence(Qt::Key_F11),
                       &FormMain::LockLSStart1Click);
    LockLSStopp1 = add(u"LockLSStopp1"_s, u"Lock LS Stopp"_s, QKeySequence(Qt::Key_F12),
                       &FormMain::LockLSStopp1Click);
    mHilfe = add(u"mHilfe"_s, u"Hilfe"_s, QKeySequence(Qt::Key_F1), &FormMain::bHelpClick);
    mCFG = add(u"mCFG"_s, u"&Einstellungen"_s, QKeySequence(Qt::Key_F2), &FormMain::bCFGClick);
    Info1 = add(u"Info1"_s, u"Info"_s, QKeySequence(Qt::Key_F3), &FormMain::bInfoClick);
    Hilfe1 =
        add(u"Hilfe1"_s, u"H&ilfe"_s, QKeySequence(Qt::ALT | Qt::Key_I), &FormMain::bHelpClick);
    Drucker1 = add(u"Drucker1"_s, u"&Drucker"_s, QKeySequence(Qt::ALT | Qt::Key_D),
                   &FormMain::Drucker1Click);
    // Data 1 makes sbHTMLClick print, through Drucker1Click.
    Drucker1->setData(1);

    // Each step stores a full UndoState from CaptureUndoState and goes back through
    // ApplyUndoState.
    undo_ = new UndoHistory([this] { return CaptureUndoState(); },
                            [this](const UndoState& state) { ApplyUndoState(state); }, this);
    // The guard may refuse a step; see UndoKeepsSentImpulses.
    undo_->SetGuard([this](const UndoState& now, const UndoState& then) {
        return UndoKeepsSentImpulses(now, then);
    });
    mUndo = add(u"mUndo"_s, u"&Rückgängig"_s, QKeySequence(Qt::CTRL | Qt::Key_Z),
                &FormMain::mUndoClick);
    mRedo = add(u"mRedo"_s, u"&Wiederherstellen"_s, QKeySequence(Qt::CTRL | Qt::Key_Y),
                &FormMain::mRedoClick);
    mRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    mUndo->setEnabled(false);
    mRedo->setEnabled(false);
    // Undo and redo are enabled only while the stack has something to take back or bring back.
    connect(&undo_->Stack(), &QUndoStack::canUndoChanged, mUndo, &QAction::setEnabled);
    connect(&undo_->Stack(), &QUndoStack::canRedoChanged, mRedo, &QAction::setEnabled);
    StatusUndo = new QLabel(StatusBar1);
    StatusUndo->setObjectName(u"StatusUndo"_s);
    StatusBar1->addWidget(StatusUndo, 1);
    // What was taken back is no longer the news once the operator changes something.
    connect(undo_, &UndoHistory::recorded, StatusUndo, &QLabel::clear);
    // An edit in the grid is a step of its own, from the old text to the new.
    connect(model_, &protocol::ProtocolModel::cellAboutToBeEdited, this, [this](int col, int row) {
        // The step is named after the column's title and the row, e.g. "Eingabe Fahrer, Zeile 3",
        // and is closed by cellEdited.
        undo_->Begin(u"Eingabe %1, Zeile %2"_s.arg(protocol::ProtocolColumnTitles()[col]).arg(row));
    });
    connect(model_, &protocol::ProtocolModel::cellEdited, this, [this] { undo_->End(); });
}

// Fills the window from the stored settings. The header is written and row 1 selected, ports are
// enumerated, the logo loaded and the barrier port opened. Then every control is put in step with
// the engine.
void FormMain::FormCreate() {
    setWindowTitle(title_ + u" 1.1"_s);
    // Colours for the display before the settings are read; they are set again with the stored
    // ones below.
    PanelTimer->SetColours(settings_.c1, 65535, settings_.c3, 65280);

    fileTypeLabels_ = platform::MimeFileTypeLabels();
    ReadSettings();
    // The window system places the window; only the stored size is taken.
    resize(std::max(792, settings_.width), std::max(460, settings_.height));

    cbAutoStart->setToolTip(u"Automatische Start in %1 Sekunden"_s.arg(settings_.autoStart));
    // A relative name: the start sound counts as present only if START.wav is in the working
    // directory.
    session_->SetStartSoundPresent(QFileInfo::exists(u"START.wav"_s));
    PanelTimer->SetColours(settings_.c1, settings_.c2, settings_.c3, settings_.c4);
    sbLoad->setToolTip(u"Startliste öffnen"_s);
    {
        const QFileInfo exe(QCoreApplication::applicationFilePath());
        // The save dialog first offers the title's name beside the executable, e.g.
        // /opt/x/chronivo.txt.
        saveFileName_ = QDir(exe.absolutePath()).filePath(title_ + u".txt"_s);
        openFileName_ = exe.absolutePath();
    }

    model_->WriteHeader();
    FitProtocolColumns();
    SelectRowQuiet(1);

    PanelTimer->SetAccuracy(settings_.acc);
    // Fills comPortMask_ before the constructor builds the settings dialog from it.
    EnumerateComPorts();
    LoadLogo();
    PanelTimer->ApplyDisplayColours();
    PanelTimer->ShowTime(0, 0);
    PanelTimer->ShowTime(1, 0);
    TimerDateTimer();
    session_->SetWaitStart(settings_.waitStart);
    // Only a stored port other than 0 is opened; a failure here shows no message.
    OpenComPortAtStartup();
    // The barrier pictures, run buttons and protocol buttons are set from the state just made.
    BarrierFlagsChanged();
    ApplyRunControls();
    UpdateProtocolButtons();
}

void FormMain::LoadLogo() {
    // Optional: without a readable picture beside the executable the area stays empty.
    const QFileInfo exe(executablePath_);
    // /opt/x/chronivo gives /opt/x/chronivo.jpg.
    const QString path = exe.absolutePath() + u'/' + exe.completeBaseName() + u".jpg"_s;
    ImageLogo->setToolTip(path);
    const QImage picture = QImageReader(path).read();
    logo_ = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
    // The logo's area is laid out by its parent, which may change size on its own.
    ImageLogo->parentWidget()->installEventFilter(this);
    FitLogo();
}

void FormMain::FitLogo() {
    // The area right of the run buttons, from below the check box down to the bottom,
    // with the margins it has in the smallest window (207 x 170 there).
    const QWidget* area = ImageLogo->parentWidget();
    // At least 1 × 1. An area of 350 × 200 gives a room of 209 × 170 at (131, 26).
    const QRect room(131, 26, std::max(1, area->width() - 131 - 10),
                     std::max(1, area->height() - 26 - 4));
    ImageLogo->setGeometry(room);
    if (logo_.isNull()) {
        ImageLogo->clear();
        return;
    }
    // Rescales only when the shown picture's size differs from what a fit would give, so repeated
    // resize events do not scale the picture again.
    if (!ImageLogo->pixmap().isNull() &&
        ImageLogo->pixmap().size() == logo_.size().scaled(room.size(), Qt::KeepAspectRatio)) {
        return;
    }
    ImageLogo->setPixmap(logo_.scaled(room.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Copies the engine's RunControls to the buttons and their actions. Enabling both together makes
// the F-keys follow the buttons.
void FormMain::ApplyRunControls() {
    const timing::RunControls& c = engine_->Controls();
    bSTART->setEnabled(c.startEnabled);
    mStart->setEnabled(c.startEnabled);
    StyleRunButton(bSTART, c.startColour, u"white"_s, 24);
    bSTOP->setEnabled(c.stopEnabled);
    mStop->setEnabled(c.stopEnabled);
    StyleRunButton(bSTOP, c.stopColour, u"black"_s, 24);
    bEnd->setEnabled(c.endEnabled);
    StyleRunButton(bEnd, c.endColour, u"white"_s, 24);
    bRESET->setEnabled(c.resetEnabled);
    mReset->setEnabled(c.resetEnabled);
    StyleRunButton(bRESET, c.resetColour, u"white"_s, 24);
    bFStopp->setEnabled(c.fStoppEnabled);
    StyleRunButton(bFStopp, c.fStoppColour, u"black"_s, 19);
}

// ---- run controls ----

void FormMain::mStartClick() {
    // The moment of the trigger is taken before anything else happens.
    const core::Tick tick = services_.ticks->Now();
    if (StartInShownRun(tick)) {
        TriggerStart(tick);
    }
}

void FormMain::mStopClick() {
    TriggerStop(services_.ticks->Now());
}

void FormMain::RunAsStep(const QString& name, const std::function<void()>& change) {
    // A name being typed is its own change, taken back apart from the start or stop.
    SortGrid1->CommitEdit();
    // The step covers the change that follows in this scope.
    const UndoHistory::Step undoStep(*undo_, name);
    change();
}

void FormMain::bEndClick() {
    // With cars still on the course the operator is asked, and told how many.
    const int running = engine_->RunningCount();
    if (running > 0) {
        FDlgYesNo->SetQuestion(timing::TimingEngine::OnCourseText(running) + u" Rennen beenden?"_s);
        // Focus on the cancel button, so Enter answers no.
        FDlgYesNo->CancelBtn->setFocus();
        if (services_.dialogs->RunYesNo(*FDlgYesNo) != DlgYesNo::kYes) {
            return;
        }
    }
    // The step begins only after the operator confirmed, so a cancel records nothing.
    const UndoHistory::Step undoStep(*undo_, u"Ende"_s);
    engine_->End();
}

void FormMain::mResetClick() {
    // Also reached through mReset, whose press filter runs whatever the button's state; the
    // question is not asked while reset is not allowed.
    if (!bRESET->isEnabled()) {
        return;
    }
    FDlgYesNo->SetQuestion(u"Protokoll wird gelöscht?"_s);
    FDlgYesNo->CancelBtn->setFocus();
    // The shared dialog gets OK and Abbrechen for this question only; its captions go back to Ja
    // and Nein afterwards, whatever the answer.
    FDlgYesNo->SetButtonCaptions(u"OK"_s, u"Abbrechen"_s);
    const int answer = services_.dialogs->RunYesNo(*FDlgYesNo);
    if (answer == DlgYesNo::kYes) {
        const UndoHistory::Step undoStep(*undo_, u"Protokoll zurücksetzen"_s);
        engine_->ResetConfirmed();
    }
    FDlgYesNo->SetButtonCaptions(u"Ja"_s, u"Nein"_s);
}

void FormMain::ClockTimer() {
    session_->DisplayTick();
}

void FormMain::RaceTicked() {
    // The running times in the grid are refreshed at the current tick and accuracy.
    SortGrid1->ShowRunningTimes(services_.ticks->Now(), settings_.acc);
    if (cbAutoStart->isChecked()) {
        ShowAutoStartCountdown();
    }
}

void FormMain::TimerDateTimer() {
    const QDateTime now = QDateTime::currentDateTime();
    // Date and time in the system locale's short formats.
    const QLocale locale;
    PanelDate->setText(locale.toString(now.date(), QLocale::ShortFormat) + u"   "_s +
                       locale.toString(now.time(), QLocale::ShortFormat));
}

// ---- grid ----

void FormMain::SortGrid1SelectCell(int col, int row) {
    // SetCellMode and MarkWholeRow change the selection, which may call back here; the flag stops
    // that from running twice.
    if (inSelectCell_) {
        return;
    }
    inSelectCell_ = true;
    selectCellRan_ = true;
    // From Zeit on, the row is marked as a whole; the columns before it are edited cell by cell.
    if (col >= protocol::Zeit) {
        SortGrid1->SetCellMode(false);
        MarkWholeRow(row);
    } else {
        SortGrid1->SetCellMode(true);
    }
    // The run buttons follow the row, e.g. a row whose car is running offers STOP and not START.
    engine_->UpdateRunButtons(row);
    inSelectCell_ = false;
}

int FormMain::CurrentRow() const {
    const QModelIndex i = SortGrid1->currentIndex();
    // Grid rows count from 1, one more than the view's index; with no current cell, row 1.
    return i.isValid() ? i.row() + 1 : 1;
}

void FormMain::SelectRow(int row) {
    // Row 0 is the header and RowCount() is one past the last row; anything outside is ignored.
    if (row < 1 || row >= model_->RowCount()) {
        return;
    }
    const QModelIndex cur = SortGrid1->currentIndex();
    const int col = cur.isValid() ? cur.column() : 0;
    selectCellRan_ = false;
    SortGrid1->setCurrentIndex(model_->index(row - 1, col));
    // setCurrentIndex on the cell that is already current emits no currentChanged, so the handling
    // is called here.
    if (!selectCellRan_) {
        // Making the same cell current again still runs the selection handling.
        SortGrid1SelectCell(col, row);
    }
}

// Moves the current row without running the selection handling, so the run buttons stay as they
// are.
void FormMain::SelectRowQuiet(int row) {
    suppressSelectCell_ = true;
    const QModelIndex cur = SortGrid1->currentIndex();
    const int col = cur.isValid() ? cur.column() : 0;
    // NoUpdate moves only the current index; MarkWholeRow sets the selection.
    SortGrid1->selectionModel()->setCurrentIndex(model_->index(row - 1, col),
                                                 QItemSelectionModel::NoUpdate);
    MarkWholeRow(row);
    suppressSelectCell_ = false;
}

void FormMain::MarkWholeRow(int row) {
    if (row < 1 || row >= model_->RowCount()) {
        return;
    }
    SortGrid1->selectionModel()->select(
        model_->index(row - 1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FormMain::SortGrid1HeaderClick(int col, bool rightButton) {
    // No sorting while the model forbids it, nor by the Hidden column.
    if (!model_->canSort || col == protocol::Hidden) {
        return;
    }
    // The direction follows from the last sort, from whether the same column was clicked again,
    // and from the mouse button.
    const bool descending =
        protocol::NextSortDescending(model_->sortDescending, col == model_->sortCol, rightButton);
    protocol::SortProtocol(*model_, col, descending);
    SortGrid1->SyncSortMark();
    // The current row keeps its position while other rows move into it; the run buttons
    // must follow what now stands there, or a start could land on a running row.
    engine_->UpdateRunButtons(CurrentRow());
}

void FormMain::FitProtocolColumns() {
    // Fahrer takes what the viewport leaves after the other entries and one pixel per column.
    // Entries below 0 are not applied.
    const int widths[protocol::kColumnCount] = {52, 0, 114, 98, 80, 52, -1};
    int others = 0;
    for (int c = 0; c < protocol::kColumnCount; ++c) {
        if (c == protocol::Fahrer) {
            continue;
        }
        others += widths[c];
        if (widths[c] >= 0) {
            SortGrid1->setColumnWidth(c, widths[c]);
        }
    }
    SortGrid1->setColumnHidden(protocol::Hidden, true);
    const int client = SortGrid1->viewport()->width();
    // E.g. a 700-pixel viewport, other entries summing to 395 and seven columns leave 298 for
    // Fahrer.
    SortGrid1->setColumnWidth(protocol::Fahrer, client - others - protocol::kColumnCount);
}

void FormMain::UpdateProtocolButtons() {
    // More than two rows, counting the header at row 0; with fewer, saving, printing, exporting
    // and clearing are all off.
    const bool rows = model_->RowCount() > 2;
    sbSave->setEnabled(rows);
    // Printing also needs a printer service that reports a printer.
    sbPrint->setEnabled(rows && services_.printers && services_.printers->HasPrinter());
    sbWord->setEnabled(rows);
    sbExcel->setEnabled(rows);
    sbHTML->setEnabled(rows);
    sbClsAll->setEnabled(rows);
}

void FormMain::Erase1Click() {
    // The step's name uses the current row, before the deletion changes it.
    const UndoHistory::Step undoStep(*undo_, RowUndoText(u"Zeile entfernen"_s));
    const int r = CurrentRow();
    model_->DeleteRow(r);
    engine_->Rank();
    FitProtocolColumns();
    // The same row number if it still exists, otherwise the last row: deleting row 5 of 6 rows
    // leaves 5 rows, so LastRow().
    const int target = r < model_->RowCount() ? r : model_->LastRow();
    SelectRow(target);
    MarkWholeRow(target);
}

void FormMain::sbClsAllClick() {
    FDlgYesNo->SetQuestion(u"Protokoll löschen?"_s);
    if (services_.dialogs->RunYesNo(*FDlgYesNo) != DlgYesNo::kYes) {
        return;
    }
    // Begun after the question: a time taken while it was open is a step of its own.
    const UndoHistory::Step undoStep(*undo_, u"Protokoll löschen"_s);
    model_->ClearData();
    UpdateProtocolButtons();
    FitProtocolColumns();
}

// ---- undo ----

QString FormMain::RowUndoText(const QString& action) const {
    return RowUndoText(action, CurrentRow());
}

QString FormMain::RowUndoText(const QString& action, int row) const {
    return session_->RowUndoText(action, row);
}

// Everything ApplyUndoState needs: rows, sort state, the engine's state, the clock and the current
// row.
UndoState FormMain::CaptureUndoState() const {
    UndoState s;
    s.rows = model_->Rows();
    s.canSort = model_->canSort;
    s.sortCol = model_->sortCol;
    s.sortDescending = model_->sortDescending;
    s.engine = engine_->SavedState();
    s.clockRunning = Clock->isActive();
    s.currentRow = CurrentRow();
    return s;
}

void FormMain::ApplyUndoState(const UndoState& s) {
    // The rows come back as they were, ticks and times included; then everything that
    // follows from them is set as the normal path sets it.
    suppressSelectCell_ = true;
    // While the rows are replaced, selection changes do not move the run buttons; RestoreState
    // sets them below.
    model_->ReplaceRows(s.rows);
    suppressSelectCell_ = false;
    model_->canSort = s.canSort;
    model_->sortCol = s.sortCol;
    model_->sortDescending = s.sortDescending;
    // The sort mark is shown only if the restored state allows sorting.
    if (s.canSort) {
        SortGrid1->ShowSortMark(s.sortCol, s.sortDescending);
    } else {
        SortGrid1->horizontalHeader()->setSortIndicatorShown(false);
    }
    // Texts kept from before a change of the accuracy are shown at the current one.
    protocol::RewriteTimeTexts(*model_, settings_.acc,
                               s.engine.raceStarted ? std::optional(s.engine.raceStartTick)
                                                    : std::nullopt);
    FitProtocolColumns();
    // A stored row that no longer exists falls back to row 1.
    const int row = s.currentRow >= 1 && s.currentRow < model_->RowCount() ? s.currentRow : 1;
    SelectRow(row);
    MarkWholeRow(row);
    // The selection set START and STOP by the row; the race's buttons come back as
    // they were.
    engine_->RestoreState(s.engine);
    if (s.clockRunning) {
        Clock->start();
    } else {
        Clock->stop();
    }
    // A state from before the race started shows zero on the display.
    if (!s.engine.raceStarted) {
        PanelTimer->ShowTime(0, 0);
    }
    if (s.clockRunning) {
        // A running clock shows the current time at once, not at its next tick.
        engine_->DisplayTick();
    }
    UpdateProtocolButtons();
    // The restored protocol also goes to the crash-safe copy.
    if (CrashStore()) {
        CrashStore()->ScheduleWrite();
    }
}

namespace {

// Each row's number with its start and its time, in no particular order.
QList<QStringList> Timings(const QList<QStringList>& rows) {
    QList<QStringList> timings;
    // Starts at 1 to skip the header row.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows.at(r);
        timings << QStringList{row.value(protocol::Nr).trimmed(),
                               row.value(protocol::Zeit).trimmed(),
                               row.value(protocol::Hidden).trimmed()};
    }
    // Sorted, so two states whose rows differ only in order, or only in other cells, compare
    // equal.
    std::sort(timings.begin(), timings.end());
    return timings;
}

} // namespace

bool FormMain::UndoKeepsSentImpulses(const UndoState& now, const UndoState& then) {
    // On a linked station a start or a finish is in the journal and on its way to the
    // other station once it is taken: putting the grid back would only hide it here until
    // the next impulse brings it back. Names and other cells may still be taken back.
    if (stationParts_ == nullptr || Timings(now.rows) == Timings(then.rows)) {
        return true;
    }
    // Returning false after the message refuses the step; the rows stay as they are.
    services_.dialogs->ShowError(
        u"Auf einer Station wird ein Start oder eine Zieldurchfahrt nicht zurückgenommen: der "
        "Impuls ist schon im Stationsjournal und an die andere Station gesendet. Eine "
        "falsch zugeordnete Zieldurchfahrt korrigieren „Zieldurchfahrten zweier Nr. tauschen …“ "
        "und „Zieldurchfahrt einer anderen Nr. geben …“ im Menü des Knopfs „Stationen“."_s);
    return false;
}

void FormMain::mUndoClick() {
    // In an open cell editor Ctrl+Z belongs to the editor.
    if (SortGrid1->Editing()) {
        return;
    }
    // No text, and no status, when there is nothing to take back or the step was not taken.
    if (const std::optional<QString> text = undo_->Undo()) {
        StatusUndo->setText(u"Rückgängig: "_s + *text);
    }
}

void FormMain::mRedoClick() {
    if (SortGrid1->Editing()) {
        return;
    }
    if (const std::optional<QString> text = undo_->Redo()) {
        StatusUndo->setText(u"Wiederhergestellt: "_s + *text);
    }
}

void FormMain::PopupMenuProtokolPopup() {
    UpdateProtocolButtons();
    // Pasting needs a selected stop time in the F.Stopp list.
    PastefromFStopp->setEnabled(ListBoxStopp->currentRow() >= 0);
}

// ---- settings ----

void FormMain::ReadSettings() {
    // Values not in the file keep what settings_ already holds.
    platform::SettingsStore(settingsFile_).Read(settings_);
}

bool FormMain::WriteSettings() {
    // The window's place and size, and the start lock's time, are taken just before writing.
    settings_.left = x();
    settings_.top = y();
    settings_.width = width();
    settings_.height = height();
    settings_.waitStart = TimerGesperrtStart->Interval();
    QString error;
    if (!platform::SettingsStore(settingsFile_).Write(settings_, &error)) {
        // Also in the log: when the system ends the program, no message box can show.
        qWarning("%s", qUtf8Printable(error));
        services_.dialogs->ShowError(error);
        return false;
    }
    return true;
}

void FormMain::FormDestroy() {
    if (shutDown_) {
        return;
    }
    // Runs once, however often it is called.
    shutDown_ = true;
    // Settings that cannot be written are reported, but the port is closed and the
    // protocol saved all the same: losing the results would be worse.
    WriteSettings();
    CloseComPort();
    AutosaveProtocol();
    if (CrashStore()) {
        CrashStore()->Shutdown();
    }
}

// Fills the dialog from the settings, runs it, and on OK applies and writes what changed. The
// barrier port is closed when its choice changed and opened when a new port was picked.
void FormMain::bCFGClick() {
    CfgDialog& d = *cfgDialog_;
    {
        // Filling the dialog is not a choice of the operator's: no live accuracy change.
        const QSignalBlocker digits(d.cbDigits);
        const QSignalBlocker port(d.cbPort);
        // Entry 0 stands for no port.
        d.cbPort->setCurrentIndex(settings_.port > 0 ? d.IndexOfPort(settings_.port) : 0);
        d.cbAlg->setEnabled(settings_.port > 0);
        // A stored value outside the list leaves no entry chosen (-1).
        d.cbAlg->setCurrentIndex(
            settings_.alg >= 0 && settings_.alg < d.cbAlg->count() ? settings_.alg : -1);
        d.seWait->setEnabled(d.cbAlg->isEnabled());
        d.seWait->SetValue(TimerGesperrtStart->Interval() / 1000.0);
        d.seFertigTime->SetValue(settings_.fertigTime / 1000.0);
        // The list runs from most digits down: accuracy 2 is entry 0, and accuracy 0 is entry 2.
        d.cbDigits->setCurrentIndex(2 - settings_.acc);
        d.seAutoStart->SetValue(settings_.autoStart);
        d.SetStoredAlg(settings_.alg);
        // A running server's actual port takes precedence over the stored one; 0 or less means
        // off.
        const int webPort = live_->ServerRunning() ? live_->ServerPort() : settings_.webPort;
        d.cbWeb->setChecked(webPort > 0);
        if (webPort > 0) {
            d.seWebPort->SetValue(webPort);
        }
        d.SetWebAddresses(web::LanAddresses());
        d.SelectWebAddress(settings_.webAddress);
    }
    // Kept to tell afterwards whether the port choice changed.
    const int oldPortIndex = d.cbPort->currentIndex();

    if (services_.dialogs->RunCfgDialog(d) == CfgDialog::kOk) {
        settings_.autoStart = d.seAutoStart->Value();
        settings_.fertigTime = SecondsToMs(d.seFertigTime->Value());
        cbAutoStart->setToolTip(u"Automatische Start in %1 Sekunden"_s.arg(settings_.autoStart));
        const int oldAcc = settings_.acc;
        // The same mapping back: entry 1 gives accuracy 1.
        settings_.acc = 2 - d.cbDigits->currentIndex();
        if (settings_.acc != oldAcc) {
            // One accuracy for the whole list, or the ranking orders and subtracts texts
            // of different lengths.
            engine_->AccuracyChanged();
        }
        // A running start lock counts again only when its time really changed.
        SetWaitStart(SecondsToMs(d.seWait->Value()));
        const int portIndex = d.cbPort->currentIndex();
        // A changed choice closes the old port first, even when the new choice is no port.
        if (portIndex != oldPortIndex) {
            CloseComPort();
        }
        if (portIndex == 0) {
            settings_.port = 0;
        } else {
            // The port number is parsed from the entry's text and kept to its low 8 bits. The
            // method is stored only together with a port.
            settings_.port = CfgDialog::PortNumberOf(d.cbPort->currentText()) & 0xFF;
            settings_.alg = d.cbAlg->currentIndex();
        }
        // An unchecked web box stores 0, which ApplyWebPort receives as well.
        settings_.webPort = d.cbWeb->isChecked() ? d.seWebPort->Value() : 0;
        settings_.webAddress = d.WebAddress();
        ApplyWebPort(settings_.webPort);
        // Written at once: after a crash the next start must find the accuracy the
        // protocol's times were taken at, not that of the last orderly end.
        WriteSettings();
        // Opened only for a newly picked port; an unchanged port stays open.
        if (portIndex != 0 && portIndex != oldPortIndex) {
            QString error;
            if (!OpenComPort(&error)) {
                // The display keeps the accuracy last picked in the dialog.
                services_.dialogs->ShowError(error);
                return;
            }
        }
    }
    // Reached on cancel and on success; a failed port open returns above without it.
    PanelTimer->SetAccuracy(settings_.acc);
    PanelLeft->setFocus();
}

bool FormMain::OpenComPort(QString* error) {
    // Clears the note that the barrier port is gone.
    StatusPanel1->clear();
    return ComPort->Open(settings_.port, error);
}

void FormMain::CloseComPort() {
    StatusPanel1->clear();
    ComPort->Close();
}

void FormMain::OpenComPortAtStartup() {
    if (settings_.port != 0) {
        OpenComPort(nullptr);
    }
}

void FormMain::EnumerateComPorts() {
    // Without a probe no port is known, and the mask is 0.
    comPortMask_ = services_.portProbe ? services_.portProbe->EnumerateComPorts() : 0;
}

// ---- results page, printing, Word and Excel ----

namespace {

// What the show modes say when the desktop cannot open the file they wrote.
QString NotOpenedText(const QString& path) {
    return u"Die Datei wurde geschrieben, kann aber nicht geöffnet werden: %1"_s.arg(
        QDir::toNativeSeparators(path));
}

// The hourglass for the length of an office export or import.
class BusyCursor {
public:
    // The override cursor is pushed on construction and popped on destruction, so every path out
    // of a scope restores it.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

void FormMain::sbHTMLClick() {
    sbHTMLClick(0);
}

void FormMain::sbPrintClick() {
    sbHTMLClick(1);
}

void FormMain::Drucker1Click() {
    sbHTMLClick(Drucker1->data().toInt());
}

// Saves the protocol as a page named after the program in the working directory, then shows it
// (tag 0) or prints it (tag 1). Other tags only save.
void FormMain::sbHTMLClick(int tag) {
    // Beside the working directory's other files, named after the program.
    const QString name = title_ + u".html"_s;
    QString error;
    if (!race::SaveProtocolFile(*session_, core::FileKind::Html, name, Heading(), &error)) {
        // An older page of that name would show results that are no longer true.
        services_.dialogs->ShowError(error);
        return;
    }
    const QString path = QFileInfo(name).absoluteFilePath();
    if (tag == 0) {
        // Without a desktop service nothing is opened and nothing is said.
        if (services_.desktop && !services_.desktop->Open(QUrl::fromLocalFile(path))) {
            services_.dialogs->ShowInfo(title_, NotOpenedText(path));
        }
    } else if (tag == 1) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            services_.dialogs->ShowError(u"Der Lesefehler der Datei: "_s + name);
            return;
        }
        // The page declares ISO-8859-1; its other characters are character references.
        const QString html = QString::fromLatin1(file.readAll());
        reports::IHtmlPrinter* printer = services_.htmlPrinter;
        // The dialog printer is made on first use and kept for later prints.
        if (!printer) {
            if (!dialogPrinter_) {
                dialogPrinter_ = std::make_unique<DialogHtmlPrinter>(this);
            }
            printer = dialogPrinter_.get();
        }
        // A cancelled print dialog returns false with an empty error, so no message follows.
        if (!printer->Print(html, u"Zeitenprotokoll "_s + title_, &error) && !error.isEmpty()) {
            services_.dialogs->ShowError(error);
        }
    }
}

QString FormMain::ExportFolder() const {
    // The chosen folder, else Documents, else the home folder; it is created if missing.
    QString folder = exportFolder_;
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    QDir().mkpath(folder);
    return folder;
}

QString FormMain::WordTemplate() const {
    // A set template is used even if empty; only a null one falls back to the file beside the
    // executable.
    if (!wordTemplate_.isNull()) {
        return wordTemplate_;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(reports::WordTemplateName());
}

void FormMain::sbWordClick() {
    const QDateTime now =
        services_.wallClock ? services_.wallClock->Now() : QDateTime::currentDateTime();
    // Named by the time of the export, in the export folder.
    const QString path = QDir(ExportFolder()).filePath(reports::DateTimeStamp(now) + u".docx"_s);
    // The file is opened only after a successful save; a failed open is reported as information.
    if (SaveAsWord(path) && services_.desktop &&
        !services_.desktop->Open(QUrl::fromLocalFile(path))) {
        services_.dialogs->ShowInfo(title_, NotOpenedText(path));
    }
}

void FormMain::sbExcelClick() {
    const QDateTime now =
        services_.wallClock ? services_.wallClock->Now() : QDateTime::currentDateTime();
    const QString path = QDir(ExportFolder()).filePath(reports::DateTimeStamp(now) + u".xlsx"_s);
    if (SaveAsExcel(path) && services_.desktop &&
        !services_.desktop->Open(QUrl::fromLocalFile(path))) {
        services_.dialogs->ShowInfo(title_, NotOpenedText(path));
    }
}

race::ExportHeading FormMain::Heading() const {
    // The title, the Word template and the current time from the wall clock, or the system's time
    // without one.
    return {title_, WordTemplate(),
            services_.wallClock ? services_.wallClock->Now() : QDateTime::currentDateTime()};
}

bool FormMain::SaveProtocolAs(core::FileKind kind, const QString& path) {
    // Only the office formats show the hourglass.
    const bool office = kind == core::FileKind::Excel || kind == core::FileKind::Word;
    std::optional<BusyCursor> busy;
    if (office) {
        busy.emplace();
    }
    QString error;
    if (!race::SaveProtocolFile(*session_, kind, path, Heading(), &error)) {
        // The cursor goes back before the message, so the hourglass does not stay over the dialog.
        busy.reset();
        services_.dialogs->ShowError(error);
        return false;
    }
    return true;
}

bool FormMain::SaveAsExcel(const QString& path) {
    return SaveProtocolAs(core::FileKind::Excel, path);
}

bool FormMain::SaveAsWord(const QString& path) {
    return SaveProtocolAs(core::FileKind::Word, path);
}

bool FormMain::SaveAsHtml(const QString& path) {
    return SaveProtocolAs(core::FileKind::Html, path);
}

bool FormMain::LoadExcel(const QString& path) {
    race::LoadOutcome loaded;
    {
        // The hourglass ends with this block, before any message is shown.
        const BusyCursor busy;
        loaded = race::LoadProtocolWorkbook(*session_, path);
    }
    return ShowLoaded(loaded);
}

bool FormMain::ShowLoaded(const race::LoadOutcome& loaded) {
    // A failure shows the session's error and changes nothing else here.
    if (!loaded.ok) {
        services_.dialogs->ShowError(loaded.error);
        return false;
    }
    FitProtocolColumns();
    // Cells shortened while loading are counted and reported once.
    if (loaded.shortenedCells > 0) {
        services_.dialogs->ShowInfo(title_, protocol::ShortenedCellsText(loaded.shortenedCells));
    }
    return true;
}

void FormMain::bHelpClick() {
    OpenManualPage(services_.desktop, services_.dialogs,
                   core::InstallLayout::ForThisProgram().ManualContents());
}

void FormMain::bInfoClick() {
    QString text =
        u"Chronivo %1\n\nZeitmessung für Rallye, Bergrennen und Slalom.\nStart und "
        "Ziel per Taste, Lichtschranke oder AutoStart; Rangliste nach jedem Lauf; "
        "Export nach Word, Excel und HTML.\n\nHandbuch: F1"_s.arg(QStringLiteral(CHRONIVO_VERSION));
    // With an address for the live page, it is added to the text with its QR picture.
    const QString url = LivePageUrl();
    if (url.isEmpty()) {
        services_.dialogs->ShowInfo(title_, text);
        return;
    }
    text += u"\n\nLive-Ergebnisse im Netz: %1"_s.arg(url);
    services_.dialogs->ShowInfo(title_, text, web::QrImage(url, 4));
}

// The brand opens the manual's page about the product; the product has no web site of
// its own, and the program reaches out to no address on the network.
void FormMain::ImageDEClick() {
    OpenManualPage(services_.desktop, services_.dialogs,
                   core::InstallLayout::ForThisProgram().ManualAbout());
}

void FormMain::LockLSStart1Click() {
    ImageLSClick(ImageLSstart);
}

void FormMain::LockLSStopp1Click() {
    ImageLSClick(ImageLSstop);
}

void FormMain::ImageLSClick(QLabel* icon) {
    // The start icon toggles the start barrier; the stop icon toggles the stop barrier.
    session_->ToggleBarrier(icon == ImageLSstart);
}

bool FormMain::StartBarrierArmed() const {
    return session_->StartBarrierArmed();
}

bool FormMain::StopBarrierArmed() const {
    return session_->StopBarrierArmed();
}

void FormMain::BarrierFlagsChanged() {
    ImageLSstart->setPixmap(BarrierPicture(session_->StartBarrierArmed()));
    ImageLSstop->setPixmap(BarrierPicture(session_->StopBarrierArmed()));
}

void FormMain::TimerGesperrtTimer(timing::Timer* timer) {
    session_->LockTimerExpired(timer);
}

void FormMain::SetWaitStart(std::int32_t ms) {
    session_->SetWaitStart(ms);
}

void FormMain::ComPortDSR(const timing::ModemEvent& event) {
    session_->PortLineChanged(event);
}

void FormMain::ComPortOpen() {
    // The barrier icons are visible only while the port is open.
    ImageLSstart->show();
    ImageLSstop->show();
}

void FormMain::ComPortClose() {
    ImageLSstart->hide();
    ImageLSstop->hide();
}

void FormMain::ComPortLost(int number) {
    // Times already taken stay as they are; the port comes back by itself.
    StatusPanel1->setText(u"Lichtschranken: COM%1 getrennt"_s.arg(number));
}

void FormMain::ComPortReopened(int) {
    StatusPanel1->clear();
}

QDateTime FormMain::WallNow() const {
    return session_->WallNow();
}

// The countdown label refreshes only while AutoStart is checked; the session is told either way.
void FormMain::cbAutoStartClick() {
    if (cbAutoStart->isChecked()) {
        TimerAutoStartShow->start();
    } else {
        TimerAutoStartShow->stop();
    }
    session_->SetAutoStartOn(cbAutoStart->isChecked());
    ShowAutoStartCountdown();
}

void FormMain::ShowAutoStartCountdown() {
    const auto ms = session_->MsToNextAutoStart();
    // Whole seconds, counted up: "1 s" is the last second before the start.
    const QString text = ms ? u"%1 s"_s.arg((*ms + 999) / 1000) : QString();
    // Set only on change, so the timer's frequent calls cause no repaint.
    if (LabAutoStart->text() != text) {
        LabAutoStart->setText(text);
    }
}

void FormMain::TimerAutoStartTimer() {
    session_->AutoStart().Expired();
    ShowAutoStartCountdown();
}

void FormMain::ClearStopTimeList() {
    ListBoxStopp->clear();
}

void FormMain::ReportError(const QString& text) {
    services_.dialogs->ShowError(text);
}

// ---- what the race asks of the window ----

void FormMain::FocusStartButton() {
    bSTART->setFocus();
}

void FormMain::FocusResetButton() {
    bRESET->setFocus();
}

// ---- window ----

bool FormMain::FormCloseQuery() {
    const int running = engine_->RunningCount();
    FDlgYesNo->SetQuestion(
        running > 0 ? timing::TimingEngine::OnCourseText(running) + u" Beenden?"_s : u"Beenden?"_s);
    // The question is asked only with cars on course, a running clock or unsaved changes.
    if (running > 0 || Clock->isActive() || model_->Modified()) {
        return services_.dialogs->RunYesNo(*FDlgYesNo) == DlgYesNo::kYes;
    }
    return true;
}

// A refused close leaves the window open; an accepted one writes settings, closes the port and
// saves before the window goes.
void FormMain::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    FormDestroy();
}

void FormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FitProtocolColumns();
    // The first resize happens in BuildWindow, before ImageLogo exists.
    if (ImageLogo) {
        FitLogo();
    }
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == bSTART || watched == bSTOP || watched == bEnd || watched == bRESET)) {
        // Enter on a focused run button does what Space does.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held key clicks once; its repeats are swallowed all the same.
            if (!key->isAutoRepeat()) {
                static_cast<QPushButton*>(watched)->click();
            }
            return true;
        }
    }
    // Refits the logo when its area changes size; the event still goes on.
    if (ImageLogo && watched == ImageLogo->parentWidget() && event->type() == QEvent::Resize) {
        FitLogo();
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // The run buttons act when a mouse button goes down, whichever button it is.
        if (watched == bSTART) {
            // trigger() does nothing while the action is disabled, and ApplyRunControls keeps the
            // actions in step with the buttons.
            mStart->trigger();
            return true;
        }
        if (watched == bSTOP) {
            mStop->trigger();
            return true;
        }
        if (watched == bRESET) {
            mReset->trigger();
            return true;
        }
        // A press on a barrier icon toggles its barrier.
        if (watched == ImageLSstart || watched == ImageLSstop) {
            ImageLSClick(static_cast<QLabel*>(watched));
            return true;
        }
    }
    // The filter is installed on the buttons before the grid exists, so it may run while SortGrid1
    // is still null.
    if (SortGrid1 && watched == SortGrid1->viewport() &&
        event->type() == QEvent::MouseButtonPress) {
        // Cleared on every press; currentChanged sets it again if the press moves the current
        // cell.
        currentChangedInPress_ = false;
    }
    if (SortGrid1 && watched == SortGrid1->viewport() && event->type() == QEvent::Resize) {
        FitProtocolColumns();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- stop-time list ----

void FormMain::FStopp1Click() {
    const QDateTime now =
        services_.wallClock ? services_.wallClock->Now() : QDateTime::currentDateTime();
    // The stop time is taken from the wall clock, or from the system's time without one.
    ListBoxStopp->addItem(protocol::StopTimeText(now.time()));
    // The newest time is selected, so pasting takes it unless the operator picks another.
    ListBoxStopp->setCurrentRow(ListBoxStopp->count() - 1);
}

void FormMain::PastefromFStoppClick() {
    const QListWidgetItem* item = ListBoxStopp->currentItem();
    if (!item) {
        return;
    }
    const UndoHistory::Step undoStep(*undo_, RowUndoText(u"Einsetzen aus F.Stopp"_s));
    // The selected time goes into the current row's Zeit cell, as one undo step.
    model_->SetCell(protocol::Zeit, CurrentRow(), item->text());
}

// ---- protocol files ----

void FormMain::sbSaveClick() {
    const QList<core::FileFilterEntry> entries = core::SaveDialogEntries(fileTypeLabels_);
    // The last chosen type is preselected when it is still in the list.
    int index = ValidFilterIndex(settings_.filterInd, entries.size());
    const QString path = services_.dialogs->GetSaveFileName(this, u"Protokoll speichern unter"_s,
                                                            WithoutSuffix(saveFileName_),
                                                            FilterTexts(entries), &index);
    if (path.isEmpty()) {
        return;
    }
    // Checked again: the dialog may give back any number.
    index = ValidFilterIndex(index, entries.size());
    settings_.filterInd = index;
    saveFileName_ = path;
    // Unlike the autosave, a save the operator asked for reports its failure; the
    // previous file stays as it was.
    SaveProtocolAs(entries.at(index - 1).kind, path);
}

void FormMain::sbLoadClick() {
    // Loading replaces the protocol, and with it the runs of cars still on course.
    const int onCourse = engine_->RunningCount();
    if (onCourse > 0) {
        FDlgYesNo->SetQuestion(timing::TimingEngine::OnCourseText(onCourse) +
                               u"\nTrotzdem eine Startliste laden?"_s);
        FDlgYesNo->CancelBtn->setFocus();
        if (services_.dialogs->RunYesNo(*FDlgYesNo) != DlgYesNo::kYes) {
            return;
        }
    }
    const QList<core::FileFilterEntry> entries = core::OpenDialogEntries(fileTypeLabels_);
    int index = ValidFilterIndex(settings_.filterInd, entries.size());
    const QString path = services_.dialogs->GetOpenFileName(
        this, u"Startliste öffnen"_s, WithoutSuffix(openFileName_), FilterTexts(entries), &index);
    if (path.isEmpty()) {
        return;
    }
    index = ValidFilterIndex(index, entries.size());
    openFileName_ = path;
    // A failed load keeps the previous open and save names and the file type.
    if (!LoadByKind(path, entries.at(index - 1).kind)) {
        // The save dialog keeps offering what the protocol on screen came from.
        return;
    }
    // The first entries of both dialogs are the same types.
    settings_.filterInd = index;
    // Saving later offers the loaded file's name, with the type's extension.
    saveFileName_ = WithoutSuffix(path);
    FitProtocolColumns();
    ResumeStationRace();
}

void FormMain::LoadStartList(const QString& path) {
    if (restoredRace_) {
        // The desktop passes the last list along at every start; a race just restored is
        // not replaced without asking.
        FDlgYesNo->SetQuestion(u"Das wiederhergestellte Protokoll durch die Startliste "
                               "\u201E%1\u201C ersetzen?"_s.arg(QFileInfo(path).fileName()));
        FDlgYesNo->CancelBtn->setFocus();
        if (services_.dialogs->RunYesNo(*FDlgYesNo) != DlgYesNo::kYes) {
            return;
        }
    }
    // .xls and .xlsx, in any case, count as Excel; everything else is read as text.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool excel = suffix == u"xls"_s || suffix == u"xlsx"_s;
    if (!LoadByKind(path, excel ? core::FileKind::Excel : core::FileKind::Text)) {
        return;
    }
    openFileName_ = path;
    saveFileName_ = WithoutSuffix(path);
    FitProtocolColumns();
    ResumeStationRace();
}

bool FormMain::LoadByKind(const QString& path, core::FileKind) {
    // The whole load is one step, named after the file, so undo brings the old protocol back.
    const UndoHistory::Step undoStep(*undo_, u"Laden %1"_s.arg(QFileInfo(path).fileName()));
    race::LoadOutcome loaded;
    {
        const BusyCursor busy;
        loaded = race::LoadProtocolFile(*session_, path);
    }
    return ShowLoaded(loaded);
}

void FormMain::AutosaveProtocol() {
    // Bare name: the autosave lands in the working directory. A failure is not reported;
    // the crash-safe copy of the race keeps its times in any case.
    protocol::SaveProtocolText(*model_, title_ + u".txt"_s);
}

// ---- crash-safe copy ----

namespace {

// The restore question names the race it would bring back.
QString RestoreQuestion(const protocol::RaceOffer& offer) {
    QString text = u"Das Programm wurde nicht ordentlich beendet. Letztes Protokoll "
                   "wiederherstellen?"_s;
    int crews = 0;
    int onCourse = 0;
    // A row counts as a team if any of Nr, Fahrer, Auto or Hidden holds text. It counts as on
    // course if Hidden holds text and Zeit is blank.
    for (int r = 1; r < offer.race.rows.size(); ++r) {
        const QStringList& row = offer.race.rows[r];
        for (const int c : {protocol::Nr, protocol::Fahrer, protocol::Auto, protocol::Hidden}) {
            if (!core::IsBlank(row.value(c))) {
                ++crews;
                break;
            }
        }
        if (!core::IsBlank(row.value(protocol::Hidden)) &&
            core::IsBlank(row.value(protocol::Zeit))) {
            ++onCourse;
        }
    }
    text += u"\n\n"_s;
    // The time of the copy is shown only if the copy carries one, in local time.
    if (offer.race.savedAt.isValid()) {
        const QDateTime at = offer.race.savedAt.toLocalTime();
        const QLocale locale;
        text += u"Stand %1, %2 Uhr: "_s.arg(locale.toString(at.date(), QLocale::ShortFormat),
                                            locale.toString(at.time(), u"HH:mm"_s));
    }
    text += u"%1 Teams, %2 auf der Strecke."_s.arg(crews).arg(onCourse);
    if (offer.newerUnreadable) {
        text += u"\n\nEine neuere Sicherungskopie konnte nicht gelesen werden!"_s;
    }
    return text;
}

} // namespace

// Only after an unclean end. With no readable race it reports a damaged copy and lets the old runs
// go. Otherwise it asks, restores on yes and dismisses on yes or no. Returns true only if a race
// was restored.
bool FormMain::OfferRestore() {
    if (!CrashStore() || !CrashStore()->PreviousRunUnclean()) {
        return false;
    }
    const std::optional<protocol::RaceOffer> last = CrashStore()->LastRace();
    if (!last) {
        QString damaged;
        if (CrashStore()->UnreadableRace(&damaged)) {
            const QString text =
                u"Das Programm wurde nicht ordentlich beendet. Die "
                "Sicherungskopie des Protokolls kann nicht gelesen werden: %1"_s.arg(
                    QDir::toNativeSeparators(damaged));
            qWarning("%s", qUtf8Printable(text));
            services_.dialogs->ShowError(text);
        }
        // Without a race to offer, the earlier runs are let go, so the question does not come
        // again.
        CrashStore()->DismissPreviousRuns();
        return false;
    }
    int answer = 0;
    // Lets an unattended restart (and its test) answer the question.
    const QByteArray preset = qgetenv("CHRONIVO_RESTORE");
    // Only exactly "yes" or "no" answer; any other value asks the operator.
    if (preset == "yes" || preset == "no") {
        answer = preset == "yes" ? DlgYesNo::kYes : DlgYesNo::kNo;
    } else {
        // A window of its own, large enough for the details; the shared one keeps its size.
        DlgYesNo question(title_, this);
        // A larger dialog of its own, so the shared FDlgYesNo keeps its size.
        question.setFixedSize(430, 150);
        question.Label1->setGeometry(40, 6, 382, 104);
        question.OKBtn->setGeometry(130, 118, 75, 25);
        question.CancelBtn->setGeometry(225, 118, 75, 25);
        question.SetQuestion(RestoreQuestion(*last));
        // Also in the log, for whoever looks into the run afterwards.
        qInfo("%s", qUtf8Printable(question.Question()));
        question.OKBtn->setFocus();
        answer = services_.dialogs->RunYesNo(question);
    }
    // No answer (the program is being ended): the race is offered again at the next start.
    if (answer != DlgYesNo::kYes && answer != DlgYesNo::kNo) {
        return false;
    }
    if (answer == DlgYesNo::kYes) {
        RestoreRace(last->race);
        ResumeStationRace();
        // The restored race is on the disk in its new file before its old one is let go.
        CrashStore()->Flush();
    }
    // Earlier runs are dismissed after either answer, and after the flush on yes.
    CrashStore()->DismissPreviousRuns();
    return answer == DlgYesNo::kYes;
}

void FormMain::RestoreRace(const protocol::RaceSnapshot& snapshot) {
    // Marks the race as restored, so a start list passed at start asks before replacing it.
    restoredRace_ = true;
    // The restored race goes on in a file of its own; the copy it came from stays.
    if (CrashStore()) {
        CrashStore()->BeginRace();
    }
    // Every row is copied, the header at row 0 included, and each row's cells from 0 up to
    // kColumnCount.
    model_->SetRowCount(static_cast<int>(snapshot.rows.size()));
    for (int r = 0; r < snapshot.rows.size(); ++r) {
        for (int c = 0; c < protocol::kColumnCount; ++c) {
            model_->SetCell(c, r, snapshot.rows[r].value(c));
        }
    }
    model_->canSort = snapshot.canSort;
    SortGrid1->SyncSortMark();
    // After a reboot the tick counter has started again: a start tick from before it
    // would give a wrong time. Such runs go back to waiting, and the operator is told.
    const bool rebooted = !snapshot.bootId.isEmpty() && !services_.bootId.isEmpty() &&
                          snapshot.bootId != services_.bootId;
    QStringList lost;
    // Rows with a start but no time lose their start and are listed by Nr.
    if (rebooted) {
        for (int r = 1; r < model_->RowCount(); ++r) {
            if (!core::IsBlank(model_->Cell(protocol::Hidden, r)) &&
                core::IsBlank(model_->Cell(protocol::Zeit, r))) {
                lost << model_->Cell(protocol::Nr, r);
                model_->SetCell(protocol::Hidden, r, QString());
            }
        }
    }
    // The engine resumes only a started race whose tick counter still runs; otherwise its start is
    // cleared.
    if (snapshot.raceStarted && !rebooted) {
        engine_->ResumeRace(snapshot.raceStartTick);
    } else {
        engine_->ClearRaceStart();
    }
    // A stored row outside the restored rows falls back to row 1.
    const int row = snapshot.currentRow >= 1 && snapshot.currentRow < model_->RowCount()
                        ? snapshot.currentRow
                        : 1;
    SelectRow(row);
    MarkWholeRow(row);
    UpdateProtocolButtons();
    FitProtocolColumns();
    if (CrashStore()) {
        CrashStore()->ScheduleWrite();
    }
    // The operator is told which numbers lost their run, e.g. "Nr. 12, 15".
    if (!lost.isEmpty()) {
        services_.dialogs->ShowInfo(
            title_,
            u"Der Rechner wurde seit dem Absturz neu gestartet. Diese Fahrten liefen "
            "noch und können nicht weiter gemessen werden: Nr. %1"_s.arg(lost.join(u", "_s)));
    }
}

} // namespace app
