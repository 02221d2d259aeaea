#pragma once

#include "core/FileDialogFilters.h"
#include "core/Settings.h"
#include "core/Tick.h"
#include "protocol/ProtocolModel.h"
#include "race/ProtocolFiles.h"
#include "race/RaceSession.h"
#include "timing/TimingEngine.h"

#include <QMainWindow>
#include <QPixmap>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QDateTime;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;

namespace core {
class IWallClock;
}
namespace race {
class EventController;
}
namespace protocol {
class CrashSafeStore;
struct RaceSnapshot;
} // namespace protocol
namespace reports {
class IDesktop;
class IHtmlPrinter;
class IPrinters;
} // namespace reports
namespace timing {
class AutoStartCountdown;
class ComPort;
class IModemLines;
class ImpulseLog;
class IPortProbe;
class ISoundPlayer;
class LightBarrier;
struct ModemEvent;
class Timer;
class TimerScheduler;
} // namespace timing

namespace app {

class CfgDialog;
class DlgYesNo;
class IDialogs;
class ProtocolView;
class TimeDisplay;
class LiveResults;
class UndoHistory;
struct UndoState;

// The outside world as the main window meets it; tests pass their own.
struct FormMainServices {
    const core::ITickSource* ticks = nullptr;
    IDialogs* dialogs = nullptr;
    reports::IPrinters* printers = nullptr;
    timing::ISoundPlayer* sound = nullptr;
    reports::IDesktop* desktop = nullptr;
    const core::IWallClock* wallClock = nullptr;
    // Prints the results page; empty asks through the print dialog.
    reports::IHtmlPrinter* htmlPrinter = nullptr;
    // Folder of the crash-safe copies of the protocol; empty keeps none.
    QString crashStoreDir;
    // Names the machine's current boot; empty when unknown.
    QString bootId;
    // The light-barrier port's lines and the probe of present ports; without them no
    // port is found or opened.
    timing::IModemLines* modemLines = nullptr;
    timing::IPortProbe* portProbe = nullptr;
    // Where the lock and auto-start timers count; null: the event loop's clock.
    timing::TimerScheduler* timerScheduler = nullptr;
    // The application title; empty takes the executable's file name.
    QString title;
    // The executable's full path, which names the logo and the files beside it; empty
    // takes the running program's.
    QString executablePath;
    // The settings file; empty takes the one named after the title in the user's
    // configuration folder.
    QString settingsFile;
    // The live results' port from the command line for this run; -1 takes the settings'.
    int webPort = -1;
};

// The one main window: wiring and the named event handlers. Decisions live in the
// timing engine and the protocol layer.
class FormMain : public QMainWindow, public race::IRaceView {
    Q_OBJECT
public:
    explicit FormMain(const FormMainServices& services, QWidget* parent = nullptr);
    ~FormMain() override;

    QString Title() const { return title_; }
    // The race this window shows and drives.
    race::RaceSession& Race() { return *session_; }
    protocol::ProtocolModel& Protocol() { return *model_; }
    timing::TimingEngine& Engine() { return *engine_; }
    core::Settings& Settings() { return settings_; }
    DlgYesNo* YesNoDialog() const { return FDlgYesNo; }
    app::CfgDialog* SettingsDialog() const { return cfgDialog_; }
    const core::FileTypeLabels& FileTypeLabels() const { return fileTypeLabels_; }
    QString ExecutablePath() const { return executablePath_; }
    QString SettingsFile() const { return settingsFile_; }

    // Set once at start-up: "START.wav" lies in the working directory.

    // Event handlers, named after their control and event.
    void mStartClick();
    void mStopClick();
    void bEndClick();
    void mResetClick();
    void ClockTimer();
    void TimerDateTimer();
    void SortGrid1SelectCell(int col, int row);
    void SortGrid1HeaderClick(int col, bool rightButton);
    void Erase1Click();
    void sbClsAllClick();
    void PopupMenuProtokolPopup();
    void FStopp1Click();
    void PastefromFStoppClick();
    void LockLSStart1Click();
    void LockLSStopp1Click();
    void ImageLSClick(QLabel* icon);
    void ComPortDSR(const timing::ModemEvent& event);
    void ComPortOpen();
    void ComPortClose();
    void TimerGesperrtTimer(timing::Timer* timer);
    void TimerAutoStartTimer();
    void cbAutoStartClick();
    void bHelpClick();
    void bCFGClick();
    void bInfoClick();
    void Drucker1Click();
    void ImageDEClick();
    void sbLoadClick();
    void sbSaveClick();
    void sbPrintClick();
    void sbWordClick();
    void sbExcelClick();
    void sbHTMLClick();
    // The results page, then by the control's tag: 0 shows it, 1 prints it.
    void sbHTMLClick(int tag);

    // Ctrl+Z and Ctrl+Y: take back and make again the operator's last change.
    void mUndoClick();
    void mRedoClick();

    void UpdateRunButtons(int row) { engine_->UpdateRunButtons(row); }
    // race::IRaceView
    void FitProtocolColumns() override;
    void UpdateProtocolButtons() override;
    int CurrentRow() const override;
    void SelectRow(int row) override;
    void MarkWholeRow(int row) override;
    void FocusStartButton() override;
    void FocusResetButton() override;
    void ClearStopTimeList() override;
    void ReportError(const QString& text) override;
    void RunAsStep(const QString& name, const std::function<void()>& change) override;

    // Controls, by their object names.
    QWidget* Panel1 = nullptr;
    QToolButton* bHelp = nullptr;
    QToolButton* bCFG = nullptr;
    QToolButton* bInfo = nullptr;
    QWidget* Panel5 = nullptr;
    QToolButton* sbLoad = nullptr;
    QLabel* PanelDate = nullptr;
    QWidget* PanelLeft = nullptr;
    TimeDisplay* PanelTimer = nullptr;
    QWidget* Panel3 = nullptr;
    QPushButton* bSTART = nullptr;
    QPushButton* bSTOP = nullptr;
    QPushButton* bEnd = nullptr;
    QPushButton* bRESET = nullptr;
    QLabel* ImageLSstart = nullptr;
    QLabel* ImageLSstop = nullptr;
    QCheckBox* cbAutoStart = nullptr;
    // The seconds to the next automatic start, while the countdown runs.
    QLabel* LabAutoStart = nullptr;
    QPushButton* bFStopp = nullptr;
    QListWidget* ListBoxStopp = nullptr;
    QLabel* ImageLogo = nullptr;
    QWidget* Panel4 = nullptr;
    QToolButton* sbSave = nullptr;
    QToolButton* sbPrint = nullptr;
    QToolButton* sbClsAll = nullptr;
    QToolButton* sbWord = nullptr;
    QToolButton* sbExcel = nullptr;
    QToolButton* sbHTML = nullptr;
    ProtocolView* SortGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    // Red and lasting while the crash-safe copy cannot be written.
    QLabel* PanelCopy = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* HideMenu = nullptr;
    QAction* mStart = nullptr;
    QAction* mStop = nullptr;
    QAction* FStopp1 = nullptr;
    QAction* mReset = nullptr;
    QAction* LockLSStart1 = nullptr;
    QAction* LockLSStopp1 = nullptr;
    QAction* mHilfe = nullptr;
    QAction* mCFG = nullptr;
    QAction* Info1 = nullptr;
    QAction* Hilfe1 = nullptr;
    QAction* Drucker1 = nullptr;
    QMenu* PopupMenuList = nullptr;
    QAction* Erase1 = nullptr;
    QAction* PastefromFStopp = nullptr;
    QAction* mUndo = nullptr;
    QAction* mRedo = nullptr;
    // Says what Ctrl+Z or Ctrl+Y took back or made again.
    QLabel* StatusUndo = nullptr;

    QTimer* Clock = nullptr;
    QTimer* TimerDate = nullptr;
    timing::Timer* TimerGesperrtStart = nullptr;
    timing::Timer* TimerGesperrtStop = nullptr;
    timing::Timer* TimerAutoStart = nullptr;
    // Refreshes LabAutoStart while the box is checked and no race clock does it.
    QTimer* TimerAutoStartShow = nullptr;
    timing::ComPort* ComPort = nullptr;

    // Start-up and shutdown steps that belong to the settings, the serial port and the
    // protocol files.
    void ReadSettings();
    // Failing to write is shown to the operator; it returns false then.
    bool WriteSettings();
    // The orderly end: settings written, port closed, protocol saved. Runs once, from
    // the confirmed close or when the application is asked to quit.
    void FormDestroy();
    // Virtual, as is the port's opening and closing, so that tests of the settings
    // dialog and of shutdown can stand in for a serial port this machine lacks.
    virtual void AutosaveProtocol();
    // The light-barrier port: open on the number in the settings, close, and the mask
    // of present ports found at start-up (bit n-1 for COM n, highest number above).
    virtual bool OpenComPort(QString* error);
    virtual void CloseComPort();
    // Start-up: find the present ports; open the one in the settings, quietly.
    void EnumerateComPorts();
    void OpenComPortAtStartup();
    std::uint32_t ComPortMask() const { return comPortMask_; }
    // A new start lock time; a running start lock restarts when it changes.
    void SetWaitStart(std::int32_t ms);
    // Writers and readers behind the save and open dialogs' office and web entries. Each
    // shows its own failure to the operator and then returns false; a failed load leaves
    // the protocol as it was.
    bool SaveAsExcel(const QString& path);
    bool SaveAsWord(const QString& path);
    bool SaveAsHtml(const QString& path);
    bool LoadExcel(const QString& path);
    // Writes the protocol as the kind asks; a failure is shown.
    bool SaveProtocolAs(core::FileKind kind, const QString& path);
    // Where the Word and Excel buttons put the documents they open, and the Word template
    // (by default the documents folder and "Protokollvorlage.docx" beside the executable).
    void SetExportFolder(const QString& folder) { exportFolder_ = folder; }
    QString ExportFolder() const;
    void SetWordTemplate(const QString& path) { wordTemplate_ = path; }
    QString WordTemplate() const;

    // A start list named on the command line, loaded as the load button would; after a
    // restored race only when the operator agrees.
    void LoadStartList(const QString& path);
    // After a run that did not end in order: asks whether to take up its last protocol
    // and restores it on yes. Returns true when a protocol was restored.
    bool OfferRestore();
    void RestoreRace(const protocol::RaceSnapshot& snapshot);
    protocol::CrashSafeStore* CrashStore() const { return session_->CrashStore(); }

    bool StartBarrierArmed() const;
    bool StopBarrierArmed() const;
    timing::LightBarrier& Barrier() { return session_->Barrier(); }
    timing::AutoStartCountdown& AutoStart() { return session_->AutoStart(); }
    UndoHistory& Undo() { return *undo_; }

    // Start and Stop for a trigger taken at the given tick: they act only while
    // mStart / mStop are enabled, like F5 and F9.
    void TriggerStart(core::Tick tick) { session_->TriggerStart(tick); }
    void TriggerStop(core::Tick tick) { session_->TriggerStop(tick); }

    // Whether "START.wav" was in the working directory at start-up.
    bool StartSoundPresent() const { return session_->StartSoundPresent(); }

    // ---- the scoreboard and the live results ----
    // F4 and the board button: the scoreboard on its screen, or closed again.
    void sbBoardClick();
    LiveResults& Live() { return *live_; }
    // The web server on the port, 0 switches it off; a port that cannot be taken is said
    // in the status bar and timing goes on. Returns whether the page is served.
    bool ApplyWebPort(int port);
    // The page's address on the network picked in the settings; empty while off.
    QString LivePageUrl() const;
    QToolButton* sbBoard = nullptr;
    QAction* mBoard = nullptr;
    // The live page's address, or in red why it is not served.
    QLabel* PanelWeb = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    void BuildMenu();
    void FormCreate();
    void LoadLogo();
    // Scales the logo into the room its area has now, keeping its proportions.
    void FitLogo();
    void ShowAutoStartCountdown();
    bool FormCloseQuery();
    void ApplyRunControls();
    void SelectRowQuiet(int row);
    void BuildBarriers();
    void ComPortLost(int number);
    void ComPortReopened(int number);
    QDateTime WallNow() const;
    void BarrierFlagsChanged();
    // The race's clock ticked: the running times in the list and the countdown follow.
    void RaceTicked();
    static race::RaceServices RaceServicesOf(const FormMainServices& services);

    FormMainServices services_;
    QString title_;
    race::RaceSession* session_;
    core::Settings& settings_;
    protocol::ProtocolModel* model_;
    timing::TimingEngine* engine_;
    DlgYesNo* FDlgYesNo = nullptr;
    app::CfgDialog* cfgDialog_ = nullptr;
    core::FileTypeLabels fileTypeLabels_;
    QString executablePath_;
    QString settingsFile_;
    bool shutDown_ = false;
    bool inSelectCell_ = false;
    bool selectCellRan_ = false;
    bool suppressSelectCell_ = false;
    bool currentChangedInPress_ = false;
    std::uint32_t comPortMask_ = 0;
    QString exportFolder_;
    QString wordTemplate_;
    std::unique_ptr<reports::IHtmlPrinter> dialogPrinter_;
    QPixmap logo_;

    // Protocol files: the dialogs' type names, their last file names, the crash copy.
    bool LoadByKind(const QString& path, core::FileKind kind);
    bool ShowLoaded(const race::LoadOutcome& loaded);
    race::ExportHeading Heading() const;
    QString saveFileName_;
    QString openFileName_;

    // The operator's changes, as steps to take back.
    UndoState CaptureUndoState() const;
    void ApplyUndoState(const UndoState& state);
    // False (and the operator told) when an undo or redo would take back or make again a
    // start or finish that a linked station has sent.
    bool UndoKeepsSentImpulses(const UndoState& now, const UndoState& then);
    // A step's name: the action and the row it acts on ("Start Nr. 7").
    QString RowUndoText(const QString& action) const;
    QString RowUndoText(const QString& action, int row) const;
    UndoHistory* undo_ = nullptr;
    bool restoredRace_ = false;
    void BuildLive();
    LiveResults* live_ = nullptr;
    void CopyHealthChanged(bool healthy, const QString& error);
    // ---- Events with several runs (FormMainEvent.cpp) ----
public:
    race::EventController& Event() { return *event_; }
    // Opens an event file as "Veranstaltung öffnen" does; the failure is shown.
    bool OpenEventFile(const QString& path);
    void sbEventNewClick();
    void sbEventOpenClick();
    void sbEventSaveAsClick();
    void sbEventImportClick();
    void sbEventTrainingClick();
    void sbEventNextRunClick();
    void sbEventPenaltyClick();
    void sbEventResultClick();
    void sbEventExcelClick();
    void sbEventWordClick();
    void sbEventOfficialClick();
    void cbRunChange(int index);
    // Whether a start by key or button goes into the run shown. While an earlier run is
    // shown the operator is asked; the start is then taken in the newest run here (and
    // false returned), or not at all when the question is closed.
    bool StartInShownRun(core::Tick tick);
    // Runs the event's own dialogs (import, penalties); tests answer them here. Unset,
    // they run modally.
    std::function<int(QDialog&)> RunEventDialog;
    QToolButton* sbEvent = nullptr;
    QComboBox* cbRun = nullptr;
    QMenu* EventMenu = nullptr;
    QAction* mEventNew = nullptr;
    QAction* mEventOpen = nullptr;
    QAction* mEventSaveAs = nullptr;
    QAction* mEventImport = nullptr;
    QAction* mEventTraining = nullptr;
    QAction* mEventNextRun = nullptr;
    QAction* mEventPenalty = nullptr;
    QAction* mEventResult = nullptr;
    QAction* mEventExcel = nullptr;
    QAction* mEventWord = nullptr;
    QAction* mEventOfficial = nullptr;
    // Red and lasting while the event file cannot be written.
    QLabel* PanelEvent = nullptr;

private:
    void BuildEventControls();
    void UpdateEventControls();
    void EventWriteHealthChanged(bool healthy, const QString& text);
    int ExecEventDialog(QDialog& dialog);
    QString EventFileDialog(bool save, const QString& caption, const QString& filter,
                            const QString& suffix);
    race::EventController* event_ = nullptr;
    bool eventOpenedOnce_ = false;
    // ---- end of events ----

    // ---- start and finish stations (FormMainStation.cpp) ----
public:
    // "Stationen" (its button and F7): the station settings; the link follows them.
    void sbStationClick();
    // Builds the station's journal, link and bridge anew from the settings file; the
    // "Zentrale" has none. False when the link cannot be started (the panel says why).
    bool ApplyStationSettings();
    QToolButton* sbStation = nullptr;
    QAction* mStation = nullptr;
    // The link's state and the measured clock offset; hidden for the "Zentrale".
    QLabel* PanelStation = nullptr;
    // The operator's corrections on a station: two cars' finishes change places, one
    // car's finish goes to another car. Both ask for the two numbers.
    QAction* mStationSwap = nullptr;
    QAction* mStationGive = nullptr;
    // Moves the stations' wall clock by a fixed amount, for a test build that runs a
    // station whose clock is off by a known offset. Takes effect for the stations built
    // after it: called before the window is made. The program itself never calls it.
    static void SetStationClockShiftUs(std::int64_t shiftUs);
    // A protocol loaded or restored on a station gets back from the station's journal
    // what happened: the cars started, on course and timed. At the start the selection
    // then stands on the first car that has not started, so F5 starts no car twice.
    void ResumeStationRace();

private:
    void BuildStations();
    void UpdateStationPanel();
    // Two car numbers typed by the operator; nothing when cancelled or not numbers.
    std::optional<std::pair<int, int>> AskTwoNumbers(const QString& title, const QString& label);
    QObject* stationParts_ = nullptr;
    // ---- end of stations ----
};

} // namespace app
