/*
 * Implements RaceSession, the widget-free core of a race. The constructor creates the protocol
 * model, the timing engine, a 10 ms display clock, the start and stop barrier lock timers, the
 * countdown timer, the light barrier, the COM port and the impulse log, and wires their signals
 * together. Triggers from keys, barriers and the countdown pass through TriggerStart, TriggerStop
 * and TriggerAutoStart. These wrap the engine change in an undoable step and then emit started or
 * finished. Callbacks from the engine, barrier and countdown are turned into signals or passed to
 * the attached view. Without a view, the session keeps its own selected row and logs errors with
 * qWarning.
 */
#include "RaceSession.h"

#include "core/IWallClock.h"
#include "core/TextRules.h"
#include "event/RaceCopyFile.h"
#include "protocol/CrashSafeStore.h"
#include "timing/AutoStartCountdown.h"
#include "timing/ComPort.h"
#include "timing/ISoundPlayer.h"
#include "timing/ImpulseLog.h"
#include "timing/LightBarrier.h"
#include "timing/Timer.h"

#include <QDateTime>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using Side = timing::LightBarrier::Side;

namespace race {

RaceSession::RaceSession(const RaceServices& services, QObject* parent)
    : QObject(parent), services_(services) {
    setObjectName(u"RaceSession"_s);
    // Registering Finish lets it travel through queued signal connections.
    qRegisterMetaType<race::Finish>();
    model_ = new protocol::ProtocolModel(this);
    // The engine holds references to the model, the tick source, settings_ and this session as its
    // host, so services_.ticks must be non-null.
    engine_ = std::make_unique<timing::TimingEngine>(*model_, *services_.ticks, settings_, *this);

    clock_ = new QTimer(this);
    clock_->setObjectName(u"Clock"_s);
    // Every 10 ms the precise timer calls DisplayTick while the race clock runs.
    clock_->setInterval(10);
    clock_->setTimerType(Qt::PreciseTimer);
    connect(clock_, &QTimer::timeout, this, &RaceSession::DisplayTick);

    lockStart_ = new timing::Timer(this, services_.timerScheduler);
    lockStart_->setObjectName(u"TimerGesperrtStart"_s);
    // The start lock lasts 3000 ms, the stop lock 500 ms.
    lockStart_->SetInterval(3000);
    lockStop_ = new timing::Timer(this, services_.timerScheduler);
    lockStop_->setObjectName(u"TimerGesperrtStop"_s);
    lockStop_->SetInterval(500);
    autoStartTimer_ = new timing::Timer(this, services_.timerScheduler);
    autoStartTimer_->setObjectName(u"TimerAutoStart"_s);

    barrier_ = std::make_unique<timing::LightBarrier>(*this, settings_, *lockStart_, *lockStop_);
    for (timing::Timer* t : {lockStart_, lockStop_}) {
        // Each lambda captures its own timer so that LockTimerExpired can map the timeout back to
        // the start or stop side.
        connect(t, &timing::Timer::timeout, this, [this, t] { LockTimerExpired(t); });
    }
    autoStart_ = std::make_unique<timing::AutoStartCountdown>(*autoStartTimer_, settings_, *this);
    connect(autoStartTimer_, &timing::Timer::timeout, this, [this] { autoStart_->Expired(); });

    port_ = new timing::ComPort(services_.modemLines, *services_.ticks, this);
    port_->setObjectName(u"ComPort"_s);
    connect(port_, &timing::ComPort::lineChanged, this, &RaceSession::PortLineChanged);
    connect(port_, &timing::ComPort::opened, this, [this] {
        impulseLog_->Note(WallNow(), u"COM%1 geöffnet"_s.arg(port_->Number()));
        emit portOpened();
    });
    connect(port_, &timing::ComPort::closed, this, [this] {
        impulseLog_->Note(WallNow(), u"COM%1 geschlossen"_s.arg(port_->Number()));
        emit portClosed();
    });
    connect(port_, &timing::ComPort::lost, this, [this](int number) {
        // Times already taken stay as they are; the port comes back by itself.
        impulseLog_->Note(WallNow(), u"COM%1 getrennt"_s.arg(number));
        emit portLost(number);
    });
    connect(port_, &timing::ComPort::reopened, this, [this](int number) {
        impulseLog_->Note(WallNow(), u"COM%1 wieder verbunden"_s.arg(number));
        emit portReopened(number);
    });
    impulseLog_ = std::make_unique<timing::ImpulseLog>(services_.impulseLogDir);
}

RaceSession::~RaceSession() {
    // The watcher must be gone before the race it reports to.
    port_->blockSignals(true);
    port_->Close();
}

QDateTime RaceSession::WallNow() const {
    // The wall clock is optional; without it the system's local time is used.
    return services_.wallClock ? services_.wallClock->Now() : QDateTime::currentDateTime();
}

protocol::CrashSafeStore* RaceSession::OpenCrashStore() {
    // Without a folder this returns null; once the store exists, the same store is returned. So
    // the store is created at most once.
    if (services_.crashStoreDir.isEmpty() || crashStore_) {
        return crashStore_.get();
    }
    // Each race is kept as an event file of its own (a plain race) in the data folder.
    crashStore_ = std::make_unique<protocol::CrashSafeStore>(
        *model_, services_.crashStoreDir, std::make_unique<event::RaceCopyFile>(), [this] {
            // The store calls this whenever it needs the race state, so the selected row, start
            // flag and start tick are read fresh each time.
            return protocol::CrashSafeStore::RaceState{CurrentRow(), engine_->RaceStarted(),
                                                       engine_->RaceStartTick(), services_.bootId};
        });
    // Kept when its folder cannot be written: the operator must see that at once, the
    // copies follow as soon as the folder can be written again, and the races of a
    // crashed run can still be read and offered.
    crashStore_->Open();
    return crashStore_.get();
}

void RaceSession::DisplayTick() {
    engine_->DisplayTick();
    emit ticked(services_.ticks->Now());
}

// ---- triggers ----

void RaceSession::AsStep(const QString& name, const std::function<void()>& change) {
    // With a view attached, the view turns the change into one undoable step. Without one, the
    // change just runs.
    if (view_) {
        view_->RunAsStep(name, change);
    } else {
        change();
    }
}

void RaceSession::TriggerStart(core::Tick tick) {
    if (!StartEnabled()) {
        return;
    }
    const int row = CurrentRow();
    // The Hidden cell is read before Start because Start writes the start tick into it.
    // EmitStarted needs to know whether the row was blank beforehand.
    const bool waiting = core::IsBlank(model_->Cell(protocol::Hidden, row));
    AsStep(RowUndoText(u"Start"_s, row), [this, tick] { engine_->Start(tick); });
    EmitStarted(row, waiting);
}

void RaceSession::TriggerStop(core::Tick tick) {
    // While a station has taken over the stop, the engine's stop is never called. The stop lock
    // engages only when the takeover was ready and the stop was taken.
    if (stopTakeover_) {
        if (stopReady_ && stopReady_()) {
            stopTakeover_(tick);
            EngageStopLock();
        }
        return;
    }
    if (!StopEnabled()) {
        return;
    }
    const int row = CurrentRow();
    // Running state, number and start tick are read before Stop, because stopping rewrites the
    // row's cells and may move the row in the ranking.
    const bool running = model_->RowRunning(row);
    const QString nr = model_->Cell(protocol::Nr, row);
    const auto started = core::ParseInt32(model_->Cell(protocol::Hidden, row));
    AsStep(RowUndoText(u"Stopp"_s, row), [this, tick] { engine_->Stop(tick); });
    // A row that was not running, or whose Hidden cell held no number, produces no finish.
    if (!running || !started) {
        return;
    }
    // The car that finished: its row may have moved with the ranking.
    const QString elapsed = QString::number(core::TickDiff(tick, *started));
    // The finished row is found by number and by Hidden holding the elapsed ms. Example: start
    // tick 1000 and stop tick 61500 give "60500", and the row must also have a non-blank Zeit.
    for (int r = 1; r < model_->RowCount(); ++r) {
        if (model_->Cell(protocol::Nr, r) == nr && model_->Cell(protocol::Hidden, r) == elapsed &&
            !core::IsBlank(model_->Cell(protocol::Zeit, r))) {
            emit finished(Finish{
                core::TrimCell(nr), core::TrimCell(model_->Cell(protocol::Fahrer, r)),
                core::TrimCell(model_->Cell(protocol::Auto, r)), core::TickDiff(tick, *started),
                model_->Cell(protocol::Zeit, r), model_->Cell(protocol::Platz, r)});
            return;
        }
    }
}

void RaceSession::TriggerAutoStart() {
    // The moment of the trigger is taken before anything else happens.
    const core::Tick tick = services_.ticks->Now();
    // The countdown starts crews in list order; the selection may stand on a car on the
    // course, ready for its stop, and stays there.
    const int row = engine_->FirstWaitingCrewRow();
    // A negative row means no crew is waiting.
    if (row < 0) {
        SetAutoStartOn(false);
        emit notice(u"AutoStart beendet: kein Fahrzeug wartet"_s);
        return;
    }
    AsStep(RowUndoText(u"AutoStart"_s, row), [this, row, tick] { engine_->StartRow(row, tick); });
    // The row came from FirstWaitingCrewRow, so it is passed as waiting.
    EmitStarted(row, true);
}

QString RaceSession::RowUndoText(const QString& action, int row) const {
    const QString nr = core::TrimCell(model_->Cell(protocol::Nr, row));
    // Example: Nr " 7 " gives "Start Nr. 7"; a blank Nr in row 3 gives "Start Zeile 3".
    return nr.isEmpty() ? u"%1 Zeile %2"_s.arg(action).arg(row) : u"%1 Nr. %2"_s.arg(action, nr);
}

bool RaceSession::StartEnabled() const {
    return engine_->Controls().startEnabled;
}

bool RaceSession::StopEnabled() const {
    // Under a takeover, the ready callback decides; with no ready callback, stop is disabled.
    if (stopTakeover_) {
        return stopReady_ && stopReady_();
    }
    return engine_->Controls().stopEnabled;
}

// ---- countdown ----

void RaceSession::SetAutoStartOn(bool on) {
    // Setting the current value again does nothing and emits nothing.
    if (on == autoStartOn_) {
        return;
    }
    autoStartOn_ = on;
    if (on) {
        // Switching on clears the notice line, for example the message left by a countdown that
        // ended with no car waiting.
        emit notice(QString());
    }
    autoStart_->CheckChanged(on);
    emit autoStartChanged(on);
}

std::optional<std::int32_t> RaceSession::MsToNextAutoStart() const {
    return autoStart_->MsToNextStart(services_.ticks->Now());
}

void RaceSession::RearmAutoStart() {
    autoStart_->Rearm();
}

void RaceSession::StopAutoStart() {
    autoStart_->Stop();
    // The countdown is stopped first, then the check box is cleared, which also notifies the
    // countdown and the observers.
    SetAutoStartOn(false);
}

void RaceSession::PlayAnnouncement() {
    // The sound player is optional; without it, nothing is played.
    if (services_.sound) {
        services_.sound->Play(u"FERTIG.wav"_s);
    }
}

void RaceSession::PlayStartSound() {
    if (services_.sound) {
        services_.sound->Play(u"START.wav"_s);
    }
}

// ---- barriers ----

void RaceSession::SetWaitStart(std::int32_t ms) {
    // The wait is stored in settings_, which the engine and barrier share, and is also handed to
    // the barrier directly.
    settings_.waitStart = ms;
    barrier_->SetWaitStart(ms);
}

bool RaceSession::StartBarrierArmed() const {
    return barrier_->Armed(Side::Start);
}

bool RaceSession::StopBarrierArmed() const {
    return barrier_->Armed(Side::Stop);
}

void RaceSession::ToggleBarrier(bool startSide) {
    barrier_->Toggle(startSide ? Side::Start : Side::Stop);
}

void RaceSession::LockTimerExpired(timing::Timer* timer) {
    // Any timer other than lockStart_ counts as the stop side; only the two lock timers are
    // connected to this.
    barrier_->LockTimerExpired(timer == lockStart_ ? Side::Start : Side::Stop);
}

void RaceSession::EngageStartLock() {
    barrier_->EngageStartLock();
}

void RaceSession::EngageStopLock() {
    barrier_->EngageStopLock();
}

void RaceSession::PortLineChanged(const timing::ModemEvent& event) {
    const timing::LightBarrier::Outcome outcome = barrier_->OnLineChange(event);
    // Every line change is logged with wall time, port number, the event and the barrier's
    // decision, including ignored ones.
    impulseLog_->Append(WallNow(), port_->Number(), event, timing::LightBarrier::Describe(outcome));
}

// ---- what the engine shows ----

void RaceSession::ShowTime(int displayRow, std::int32_t ms) {
    emit timeShown(displayRow, ms);
}

void RaceSession::SetClockRunning(bool on) {
    // Signals are emitted only on a real change between running and stopped.
    if (on && !clock_->isActive()) {
        clock_->start();
        emit clockRunningChanged(true);
    } else if (!on && clock_->isActive()) {
        clock_->stop();
        emit clockRunningChanged(false);
    }
}

void RaceSession::SetStatusText(const QString& text) {
    emit statusText(text);
}

// ---- the operator's window ----

int RaceSession::CurrentRow() const {
    // Without a view, the selection starts at row 1.
    return view_ ? view_->CurrentRow() : ownRow_;
}

void RaceSession::SelectRow(int row) {
    if (view_) {
        view_->SelectRow(row);
        return;
    }
    // Without a view, rows outside 1 to RowCount-1 are ignored. With a view, the run buttons
    // update through the view's select handling.
    if (row >= 1 && row < model_->RowCount()) {
        ownRow_ = row;
        engine_->UpdateRunButtons(row);
    }
}

void RaceSession::MarkWholeRow(int row) {
    if (view_) {
        view_->MarkWholeRow(row);
    }
}

void RaceSession::FitProtocolColumns() {
    if (view_) {
        view_->FitProtocolColumns();
    }
}

void RaceSession::UpdateProtocolButtons() {
    if (view_) {
        view_->UpdateProtocolButtons();
    }
}

void RaceSession::FocusStartButton() {
    if (view_) {
        view_->FocusStartButton();
    }
}

void RaceSession::FocusResetButton() {
    if (view_) {
        view_->FocusResetButton();
    }
}

void RaceSession::ClearStopTimeList() {
    if (view_) {
        view_->ClearStopTimeList();
    }
}

void RaceSession::ReportError(const QString& text) {
    if (view_) {
        view_->ReportError(text);
    } else {
        // Without a window, errors go to the Qt warning log.
        qWarning("%s", qUtf8Printable(text));
    }
}

// ---- stations ----

void RaceSession::SetStopTakeover(std::function<bool()> ready,
                                  std::function<void(core::Tick)> stop) {
    // Passing two empty functions gives the stop back, because TriggerStop and StopEnabled test
    // them for emptiness.
    stopReady_ = std::move(ready);
    stopTakeover_ = std::move(stop);
}

void RaceSession::CarPutOnCourse() {
    SetClockRunning(true);
    engine_->UpdateRunButtons(CurrentRow());
}

void RaceSession::EmitStarted(int row, bool wasWaiting) {
    // Only rows that were waiting and lie in range qualify. The signal fires only if Hidden now
    // parses as a tick and the row runs, so a Start that did not start the row emits nothing.
    if (!wasWaiting || row < 1 || row >= model_->RowCount()) {
        return;
    }
    const auto tick = core::ParseInt32(model_->Cell(protocol::Hidden, row));
    if (tick && model_->RowRunning(row)) {
        emit started(row, core::TrimCell(model_->Cell(protocol::Nr, row)), *tick);
    }
}

} // namespace race
