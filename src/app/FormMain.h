#pragma once

#include "core/Settings.h"
#include "core/Tick.h"
#include "protocol/ProtocolModel.h"
#include "timing/IAutoStartHost.h"
#include "timing/IBarrierHost.h"
#include "timing/IEngineHost.h"
#include "timing/TimingEngine.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QCheckBox;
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
namespace reports {
class IDesktop;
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

class DlgYesNo;
class IDialogs;
class ProtocolView;
class TimeDisplay;

// The outside world as the main window meets it; tests pass their own.
struct FormMainServices {
    const core::ITickSource* ticks = nullptr;
    IDialogs* dialogs = nullptr;
    reports::IPrinters* printers = nullptr;
    timing::ISoundPlayer* sound = nullptr;
    reports::IDesktop* desktop = nullptr;
    const core::IWallClock* wallClock = nullptr;
    // The light-barrier port's lines and the probe of present ports; without them no
    // port is found or opened.
    timing::IModemLines* modemLines = nullptr;
    timing::IPortProbe* portProbe = nullptr;
    // Where the lock and auto-start timers count; null: the event loop's clock.
    timing::TimerScheduler* timerScheduler = nullptr;
    // The application title; empty takes the executable's file name.
    QString title;
};

// The one main window: wiring and the named event handlers. Decisions live in the
// timing engine and the protocol layer.
class FormMain : public QMainWindow,
                 public timing::IEngineHost,
                 public timing::IBarrierHost,
                 public timing::IAutoStartHost {
    Q_OBJECT
public:
    explicit FormMain(const FormMainServices& services, QWidget* parent = nullptr);
    ~FormMain() override;

    QString Title() const { return title_; }
    protocol::ProtocolModel& Protocol() { return *model_; }
    timing::TimingEngine& Engine() { return *engine_; }
    core::Settings& Settings() { return settings_; }
    DlgYesNo* YesNoDialog() const { return FDlgYesNo; }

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

    void UpdateRunButtons(int row) { engine_->UpdateRunButtons(row); }
    void FitProtocolColumns() override;
    void UpdateProtocolButtons() override;
    int CurrentRow() const override;
    void SelectRow(int row) override;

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

    QTimer* Clock = nullptr;
    QTimer* TimerDate = nullptr;
    timing::Timer* TimerGesperrtStart = nullptr;
    timing::Timer* TimerGesperrtStop = nullptr;
    timing::Timer* TimerAutoStart = nullptr;
    timing::ComPort* ComPort = nullptr;

    // Start-up and shutdown steps that belong to the settings, the serial port and the
    // protocol files.
    void ReadSettings();
    void WriteSettings();
    void FormDestroy();
    void AutosaveProtocol();
    // The light-barrier port: open on the number in the settings, close, and the mask
    // of present ports found at start-up (bit n-1 for COM n, highest number above).
    bool OpenComPort(QString* error);
    void CloseComPort();
    // Start-up: opens the port when one is configured; a failure is ignored.
    void OpenComPortAtStartup();
    void EnumerateComPorts();
    std::uint32_t ComPortMask() const { return comPortMask_; }
    // A new start lock time; a running start lock restarts when it changes.
    void SetWaitStart(std::int32_t ms);
    // Writers and readers behind the save and open dialogs' office and web entries.
    bool SaveAsExcel(const QString& path);
    bool SaveAsWord(const QString& path);
    bool SaveAsHtml(const QString& path);
    bool LoadExcel(const QString& path);

    bool StartBarrierArmed() const;
    bool StopBarrierArmed() const;
    timing::LightBarrier& Barrier() { return *barrier_; }
    timing::AutoStartCountdown& AutoStart() { return *autoStart_; }

    // Start and Stop for a trigger taken at the given tick: they act only while
    // mStart / mStop are enabled, like F5 and F9.
    void TriggerStart(core::Tick tick) override;
    void TriggerStop(core::Tick tick) override;

    // Whether "START.wav" was in the working directory at start-up.
    bool StartSoundPresent() const override { return startSoundPresent_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    void BuildMenu();
    void FormCreate();
    bool FormCloseQuery();
    void ApplyRunControls();
    void SelectRowQuiet(int row);
    void BuildBarriers();
    void ComPortLost(int number);
    void ComPortReopened(int number);
    QDateTime WallNow() const;

    // timing::IEngineHost
    void MarkWholeRow(int row) override;
    void ShowTime(int displayRow, std::int32_t ms) override;
    void SetClockRunning(bool on) override;
    void SetStatusText(const QString& text) override;
    void RunControlsChanged() override { ApplyRunControls(); }
    void FocusStartButton() override;
    void FocusResetButton() override;
    void PlayStartSound() override;
    void RearmAutoStart() override;
    void StopAutoStart() override;
    bool StartBarrierLocked() const override { return !StartBarrierArmed(); }
    bool StopBarrierLocked() const override { return !StopBarrierArmed(); }
    void ToggleStartBarrier() override { ImageLSClick(ImageLSstart); }
    void ToggleStopBarrier() override { ImageLSClick(ImageLSstop); }
    void EngageStartLock() override;
    void EngageStopLock() override;
    void ClearStopTimeList() override;
    void ReportError(const QString& text) override;

    // timing::IBarrierHost
    bool StartEnabled() const override;
    bool StopEnabled() const override;
    void BarrierFlagsChanged() override;

    // timing::IAutoStartHost
    bool AutoStartChecked() const override;
    void PlayAnnouncement() override;
    void TriggerAutoStart() override;

    FormMainServices services_;
    QString title_;
    core::Settings settings_;
    protocol::ProtocolModel* model_;
    std::unique_ptr<timing::TimingEngine> engine_;
    DlgYesNo* FDlgYesNo = nullptr;
    std::unique_ptr<timing::LightBarrier> barrier_;
    std::unique_ptr<timing::AutoStartCountdown> autoStart_;
    std::unique_ptr<timing::ImpulseLog> impulseLog_;
    bool startSoundPresent_ = false;
    bool inSelectCell_ = false;
    bool selectCellRan_ = false;
    bool suppressSelectCell_ = false;
    std::uint32_t comPortMask_ = 0;
};

} // namespace app
