#pragma once

#include "core/Settings.h"
#include "core/Tick.h"
#include "protocol/ProtocolModel.h"
#include "timing/IAutoStartHost.h"
#include "timing/IBarrierHost.h"
#include "timing/IEngineHost.h"
#include "timing/TimingEngine.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QTimer;

namespace core {
class IWallClock;
}
namespace protocol {
class CrashSafeStore;
}
namespace timing {
class AutoStartCountdown;
class ComPort;
class IModemLines;
class ImpulseLog;
class ISoundPlayer;
class LightBarrier;
struct ModemEvent;
class Timer;
class TimerScheduler;
} // namespace timing

namespace race {

// The outside world as the race meets it; tests pass their own.
struct RaceServices {
    const core::ITickSource* ticks = nullptr;
    timing::ISoundPlayer* sound = nullptr;
    const core::IWallClock* wallClock = nullptr;
    // The light-barrier port's lines; without them no port is opened.
    timing::IModemLines* modemLines = nullptr;
    // Where the lock and auto-start timers count; null: the event loop's clock.
    timing::TimerScheduler* timerScheduler = nullptr;
    // Folder of the crash-safe copies of the protocol; empty keeps none.
    QString crashStoreDir;
    // Names the machine's current boot; empty when unknown.
    QString bootId;
    // Folder of the barrier impulse log.
    QString impulseLogDir;
};

// What the race needs of the operator's window: the grid's selection, which decides the
// car a trigger applies to, and the few things only a window can do. Without a window
// the race keeps the selection itself.
class IRaceView {
public:
    virtual ~IRaceView() = default;
    virtual int CurrentRow() const = 0;
    // Makes a row current; this runs the select-cell handling and so UpdateRunButtons.
    virtual void SelectRow(int row) = 0;
    virtual void MarkWholeRow(int row) = 0;
    virtual void FocusStartButton() = 0;
    virtual void FocusResetButton() = 0;
    virtual void FitProtocolColumns() = 0;
    virtual void UpdateProtocolButtons() = 0;
    virtual void ClearStopTimeList() = 0;
    virtual void ReportError(const QString& text) = 0;
    // A change made by a trigger, as one step the operator can take back; a name being
    // typed is written first.
    virtual void RunAsStep(const QString& name, const std::function<void()>& change) = 0;
};

// A car that just finished, as the observers show it.
struct Finish {
    QString nr;
    QString crew;
    QString car;
    std::int32_t ms = 0;
    QString timeText;
    QString place;
    bool operator==(const Finish&) const = default;
};

// The race without widgets: it owns the protocol, the timing engine, the light barriers
// and their port, the auto-start countdown, the race clock and the crash-safe copy, and
// tells its observers (the main window, the scoreboard, the web server) what changed.
class RaceSession : public QObject,
                    public timing::IEngineHost,
                    public timing::IBarrierHost,
                    public timing::IAutoStartHost {
    Q_OBJECT
public:
    explicit RaceSession(const RaceServices& services, QObject* parent = nullptr);
    ~RaceSession() override;

    // The operator's window; null detaches it.
    void AttachView(IRaceView* view) { view_ = view; }

    protocol::ProtocolModel& Protocol() { return *model_; }
    const protocol::ProtocolModel& Protocol() const { return *model_; }
    timing::TimingEngine& Engine() { return *engine_; }
    const timing::TimingEngine& Engine() const { return *engine_; }
    core::Settings& Settings() { return settings_; }
    const core::Settings& Settings() const { return settings_; }
    timing::LightBarrier& Barrier() { return *barrier_; }
    timing::AutoStartCountdown& AutoStart() { return *autoStart_; }
    protocol::CrashSafeStore* CrashStore() const { return crashStore_.get(); }
    const core::ITickSource& Ticks() const { return *services_.ticks; }
    QDateTime WallNow() const;

    // The race clock (10 ms), the barrier lock timers, the countdown's timer, the port.
    QTimer* Clock() const { return clock_; }
    timing::Timer* StartLockTimer() const { return lockStart_; }
    timing::Timer* StopLockTimer() const { return lockStop_; }
    timing::Timer* AutoStartTimer() const { return autoStartTimer_; }
    timing::ComPort* Port() const { return port_; }

    // The crash-safe copy, when a folder was given; returns it or null.
    protocol::CrashSafeStore* OpenCrashStore();

    // One tick of the race clock: the display follows the selected car, observers
    // follow.
    void DisplayTick();

    // The countdown's check box.
    void SetAutoStartOn(bool on);
    bool AutoStartChecked() const override { return autoStartOn_; }
    std::optional<std::int32_t> MsToNextAutoStart() const;

    // "START.wav" in the working directory at start-up.
    void SetStartSoundPresent(bool present) { startSoundPresent_ = present; }
    bool StartSoundPresent() const override { return startSoundPresent_; }

    void SetWaitStart(std::int32_t ms);
    bool StartBarrierArmed() const;
    bool StopBarrierArmed() const;
    void ToggleBarrier(bool startSide);
    void LockTimerExpired(timing::Timer* timer);
    // A change on the barrier port's lines, as the port reports it.
    void PortLineChanged(const timing::ModemEvent& event);

    // Start and Stop for a trigger taken at the given tick: they act only while the
    // Start and Stop commands are enabled, like F5 and F9.
    void TriggerStart(core::Tick tick) override;
    void TriggerStop(core::Tick tick) override;
    // Starts the next waiting crew in list order, whichever row is selected; with none
    // waiting the countdown is switched off and the operator is told.
    void TriggerAutoStart() override;

    // A step's name: the action and the row it acts on ("Start Nr. 7").
    QString RowUndoText(const QString& action, int row) const;

    // The selected row as the race sees it.
    int CurrentRow() const override;
    void SelectRow(int row) override;
    void MarkWholeRow(int row) override;
    void FitProtocolColumns() override;
    void UpdateProtocolButtons() override;

    // A station that takes the stop over from the selected row (a finish station stops
    // the first car on course in start order): `ready` says whether a stop can act now,
    // `stop` takes it at the trigger's tick. Empty functions give the stop back.
    void SetStopTakeover(std::function<bool()> ready, std::function<void(core::Tick)> stop);
    // A car put on course from outside (a start taken on another station): the race
    // clock runs and the run buttons follow the selection.
    void CarPutOnCourse();
    // A finish timed elsewhere (the other station) told to the observers as a finish
    // here is.
    void AnnounceFinish(const Finish& finish) { emit finished(finish); }

signals:
    // The display: row 0 the race clock, row 1 the selected car.
    void timeShown(int displayRow, std::int32_t ms);
    void clockRunningChanged(bool running);
    // The status line's first and second field.
    void statusText(const QString& text);
    void notice(const QString& text);
    void runControlsChanged();
    void barrierFlagsChanged();
    void autoStartChanged(bool on);
    // After each tick of the race clock.
    void ticked(core::Tick now);
    void finished(const race::Finish& finish);
    void portOpened();
    void portClosed();
    void portLost(int number);
    void portReopened(int number);
    // A waiting row was started (F5, start barrier, countdown) with this start tick.
    void started(int row, const QString& nr, core::Tick tick);

private:
    // timing::IEngineHost
    void ShowTime(int displayRow, std::int32_t ms) override;
    void SetClockRunning(bool on) override;
    void SetStatusText(const QString& text) override;
    void RunControlsChanged() override { emit runControlsChanged(); }
    void FocusStartButton() override;
    void FocusResetButton() override;
    void PlayStartSound() override;
    void RearmAutoStart() override;
    void StopAutoStart() override;
    bool StartBarrierLocked() const override { return !StartBarrierArmed(); }
    bool StopBarrierLocked() const override { return !StopBarrierArmed(); }
    void ToggleStartBarrier() override { ToggleBarrier(true); }
    void ToggleStopBarrier() override { ToggleBarrier(false); }
    void EngageStartLock() override;
    void EngageStopLock() override;
    void ClearStopTimeList() override;
    void ReportError(const QString& text) override;

    // timing::IBarrierHost
    bool StartEnabled() const override;
    bool StopEnabled() const override;
    void BarrierFlagsChanged() override { emit barrierFlagsChanged(); }

    // timing::IAutoStartHost
    void PlayAnnouncement() override;
    core::Tick CountdownNow() const override { return services_.ticks->Now(); }

    void AsStep(const QString& name, const std::function<void()>& change);

    RaceServices services_;
    core::Settings settings_;
    protocol::ProtocolModel* model_;
    std::unique_ptr<timing::TimingEngine> engine_;
    IRaceView* view_ = nullptr;
    int ownRow_ = 1;
    QTimer* clock_ = nullptr;
    timing::Timer* lockStart_ = nullptr;
    timing::Timer* lockStop_ = nullptr;
    timing::Timer* autoStartTimer_ = nullptr;
    timing::ComPort* port_ = nullptr;
    std::unique_ptr<timing::LightBarrier> barrier_;
    std::unique_ptr<timing::AutoStartCountdown> autoStart_;
    std::unique_ptr<timing::ImpulseLog> impulseLog_;
    std::unique_ptr<protocol::CrashSafeStore> crashStore_;
    bool autoStartOn_ = false;
    bool startSoundPresent_ = false;
    std::function<bool()> stopReady_;
    std::function<void(core::Tick)> stopTakeover_;
    void EmitStarted(int row, bool wasWaiting);
};

} // namespace race

Q_DECLARE_METATYPE(race::Finish)
