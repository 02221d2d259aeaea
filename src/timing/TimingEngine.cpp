#include "TimingEngine.h"

#include "core/TextRules.h"
#include "core/TimeText.h"
#include "protocol/Ranking.h"
#include "protocol/TimeRewrite.h"

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using protocol::Column;

namespace timing {

namespace {

QString NotAnIntegerText(const QString& text) {
    return u"'%1' ist keine gültige ganze Zahl"_s.arg(text);
}

} // namespace

TimingEngine::TimingEngine(protocol::ProtocolModel& model, const core::ITickSource& ticks,
                           const core::Settings& settings, IEngineHost& host)
    : model_(model), ticks_(ticks), settings_(settings), host_(host) {}

void TimingEngine::Start(core::Tick triggerTick) {
    StartRow(host_.CurrentRow(), triggerTick);
}

void TimingEngine::StartRow(int r, core::Tick triggerTick) {
    // A start acts only on a waiting row: a running or finished row keeps its tick.
    if (r < 1 || r >= model_.RowCount() || !core::IsBlank(model_.Cell(Column::Hidden, r))) {
        return;
    }
    // The tick is fixed from the trigger's own moment, so nothing that follows (sound,
    // grid work, a busy event loop) can shift it.
    startTick_ = core::TickAdd(triggerTick, kStartDelayMs);
    const int selected = host_.CurrentRow();
    host_.PlayStartSound();
    host_.RearmAutoStart();

    if (!raceStarted_) {
        raceStarted_ = true;
        raceStartTick_ = startTick_;
        controls_.endEnabled = true;
        controls_.endColour = ButtonColour::Red;
    }

    model_.SetCell(Column::Platz, r, u"-"_s);
    model_.SetCell(Column::Split, r,
                   core::FormatElapsed(core::TickDiff(startTick_, raceStartTick_), settings_.acc));
    model_.SetCell(Column::Hidden, r, QString::number(startTick_));
    if (r == model_.LastRow()) {
        model_.SetRowCount(model_.RowCount() + 1);
        model_.SetCell(Column::Platz, model_.LastRow(), u"-"_s);
        host_.FitProtocolColumns();
    }
    // A typed number is the crew's, whatever it looks like; only a blank one is given
    // a number, and never one that another row already holds.
    if (core::IsBlank(model_.Cell(Column::Nr, r))) {
        model_.SetCell(Column::Nr, r, QString::number(FreeNumberFrom(r)));
    }

    if (selected == r) {
        host_.SelectRow(r + 1);
    } else {
        // The selection stays on its car; only the row count it shows may have changed.
        UpdateRunButtons(selected);
    }
    host_.SetClockRunning(true);
    if (controls_.stopEnabled && host_.StopBarrierLocked()) {
        host_.ToggleStopBarrier();
    }
    host_.EngageStartLock();
    host_.UpdateProtocolButtons();
    controls_.fStoppEnabled = true;
    controls_.fStoppColour = ButtonColour::FStopp;
    host_.RunControlsChanged();
    host_.MarkWholeRow(host_.CurrentRow());
}

int TimingEngine::FreeNumberFrom(int row) const {
    std::vector<std::int32_t> taken;
    for (int r = 1; r < model_.RowCount(); ++r) {
        if (r == row) {
            continue;
        }
        if (const auto n = core::ParseInt32(model_.Cell(Column::Nr, r)); n && *n >= row) {
            taken.push_back(*n);
        }
    }
    std::sort(taken.begin(), taken.end());
    std::int32_t n = row;
    for (const std::int32_t t : taken) {
        if (t == n) {
            ++n;
        } else if (t > n) {
            break;
        }
    }
    return n;
}

int TimingEngine::FirstWaitingCrewRow() const {
    for (int r = 1; r < model_.RowCount(); ++r) {
        if (!core::IsBlank(model_.Cell(Column::Hidden, r))) {
            continue;
        }
        // A row with nothing typed into it is room for a crew, not a crew.
        if (!core::IsBlank(model_.Cell(Column::Nr, r)) ||
            !core::IsBlank(model_.Cell(Column::Fahrer, r)) ||
            !core::IsBlank(model_.Cell(Column::Auto, r))) {
            return r;
        }
    }
    return -1;
}

int TimingEngine::RunningCount() const {
    int count = 0;
    for (int r = 1; r < model_.RowCount(); ++r) {
        if (model_.RowRunning(r)) {
            ++count;
        }
    }
    return count;
}

QString TimingEngine::OnCourseText(int running) {
    return running == 1 ? u"1 Fahrzeug ist noch auf der Strecke."_s
                        : u"%1 Fahrzeuge sind noch auf der Strecke."_s.arg(running);
}

void TimingEngine::Stop(core::Tick tick) {
    const int r = host_.CurrentRow();
    if (r < 1 || r >= model_.RowCount()) {
        return;
    }
    // A stop acts only on a running row: a finished row keeps its time, whatever the
    // state of the run buttons says.
    if (!model_.RowRunning(r)) {
        return;
    }
    const QString hidden = model_.Cell(Column::Hidden, r);
    const auto started = core::ParseInt32(hidden);
    if (!started) {
        host_.ReportError(NotAnIntegerText(hidden));
        return;
    }
    const std::int32_t elapsed = core::TickDiff(tick, *started);
    // The run counts from the trigger plus the start delay: a stop before that is a slip
    // on the keys, not a finish. The car stays on the course.
    if (elapsed < 0) {
        return;
    }
    model_.SetCell(Column::Zeit, r, core::FormatElapsed(elapsed, settings_.acc));
    model_.SetCell(Column::Hidden, r, QString::number(elapsed));
    if (r != model_.LastRow()) {
        host_.SelectRow(r + 1);
    }
    host_.EngageStopLock();
    if (controls_.startEnabled && host_.StartBarrierLocked()) {
        host_.ToggleStartBarrier();
    }
    Rank();
}

void TimingEngine::End() {
    host_.SetClockRunning(false);
    host_.StopAutoStart();
    if (controls_.startEnabled && host_.StartBarrierLocked()) {
        host_.ToggleStartBarrier();
    }
    controls_.endEnabled = false;
    controls_.endColour = ButtonColour::Face;
    controls_.fStoppEnabled = false;
    controls_.fStoppColour = ButtonColour::Face;
    controls_.startEnabled = false;
    controls_.startColour = ButtonColour::Face;
    controls_.stopEnabled = false;
    controls_.stopColour = ButtonColour::Face;
    controls_.resetEnabled = true;
    controls_.resetColour = ButtonColour::Black;
    host_.RunControlsChanged();
    host_.FocusResetButton();
}

void TimingEngine::ResetConfirmed() {
    model_.ClearData();
    host_.SetClockRunning(false);
    host_.StopAutoStart();
    raceStarted_ = false;
    raceStartTick_ = 0;
    host_.FitProtocolColumns();
    host_.ShowTime(0, 0);
    host_.ShowTime(1, 0);
    controls_.startEnabled = true;
    controls_.startColour = ButtonColour::Green;
    controls_.resetEnabled = false;
    controls_.resetColour = ButtonColour::Face;
    controls_.fStoppEnabled = false;
    controls_.fStoppColour = ButtonColour::Face;
    host_.RunControlsChanged();
    host_.FocusStartButton();
    host_.ClearStopTimeList();
    host_.UpdateProtocolButtons();
}

void TimingEngine::ShowSince(int displayRow, core::Tick since) {
    // Within the start delay the clock would read below zero; it shows zero then.
    const std::int32_t ms = core::TickDiff(ticks_.Now(), since);
    host_.ShowTime(displayRow, ms < 0 ? 0 : ms);
}

void TimingEngine::DisplayTick() {
    // Without a race start there is no race clock: the clock may still run for a car
    // on course, but the upper row must not count from an arbitrary tick.
    if (raceStarted_) {
        ShowSince(0, raceStartTick_);
    } else {
        host_.ShowTime(0, 0);
    }
    if (controls_.stopEnabled) {
        ShowSince(1, startTick_);
    }
}

void TimingEngine::UpdateRunButtons(int row) {
    const QString hidden = model_.Cell(Column::Hidden, row);
    const bool hiddenBlank = core::IsBlank(hidden);
    const bool running = !hiddenBlank && core::IsBlank(model_.Cell(Column::Zeit, row));

    controls_.stopEnabled = running;
    controls_.stopColour = running ? ButtonColour::Yellow : ButtonColour::Face;
    if (running) {
        const auto tick = core::ParseInt32(hidden);
        if (!tick) {
            host_.RunControlsChanged();
            host_.ReportError(NotAnIntegerText(hidden));
            return;
        }
        startTick_ = *tick;
    }
    controls_.startEnabled = hiddenBlank;
    controls_.startColour = hiddenBlank ? ButtonColour::Green : ButtonColour::Face;
    host_.RunControlsChanged();

    if (!running) {
        if (hiddenBlank) {
            host_.ShowTime(1, 0);
        } else {
            const std::int32_t value = core::ParseInt32(hidden).value_or(0);
            host_.ShowTime(1, value < 0 ? 0 : value);
        }
    }
    host_.SetStatusText(u"%1:%2"_s.arg(row).arg(model_.RowCount() - 2));
}

void TimingEngine::Rank() {
    SelectFirstUntimedRow(protocol::RankProtocol(model_, settings_.acc));
}

void TimingEngine::SelectFirstUntimedRow(int row) {
    if (row > 0) {
        UpdateRunButtons(row);
        host_.SelectRow(row);
        host_.MarkWholeRow(row);
    }
    host_.UpdateProtocolButtons();
}

void TimingEngine::ClearRaceStart() {
    raceStarted_ = false;
    raceStartTick_ = 0;
    host_.ShowTime(0, 0);
}

void TimingEngine::ResumeRace(core::Tick raceStartTick) {
    raceStarted_ = true;
    raceStartTick_ = raceStartTick;
    controls_.endEnabled = true;
    controls_.endColour = ButtonColour::Red;
    controls_.fStoppEnabled = true;
    controls_.fStoppColour = ButtonColour::FStopp;
    host_.SetClockRunning(true);
    host_.RunControlsChanged();
}

int TimingEngine::RewriteTimeTexts() {
    return protocol::RewriteTimeTexts(model_, settings_.acc,
                                      raceStarted_ ? std::optional(raceStartTick_) : std::nullopt);
}

void TimingEngine::AccuracyChanged() {
    if (RewriteTimeTexts() > 0) {
        Rank();
    }
}

void TimingEngine::RestoreState(const State& state) {
    startTick_ = state.startTick;
    raceStartTick_ = state.raceStartTick;
    raceStarted_ = state.raceStarted;
    controls_ = state.controls;
    host_.RunControlsChanged();
}

} // namespace timing
