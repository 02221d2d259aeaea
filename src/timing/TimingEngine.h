#pragma once

#include "IEngineHost.h"
#include "RunControls.h"
#include "core/Settings.h"
#include "core/Tick.h"
#include "protocol/ProtocolModel.h"

namespace timing {

// Turns start and stop triggers into timed runs on the protocol's rows. The selected
// row decides which car a trigger applies to; several cars can run at once.
class TimingEngine {
public:
    // The start tick is the trigger's moment plus this delay; nothing waits for it.
    static constexpr std::int32_t kStartDelayMs = 150;

    TimingEngine(protocol::ProtocolModel& model, const core::ITickSource& ticks,
                 const core::Settings& settings, IEngineHost& host);

    // A start of the selected row triggered at the given tick (taken before anything
    // else of the event).
    void Start(core::Tick triggerTick);
    // A start of the given waiting row. The selection moves on only when it stood on
    // that row; otherwise it stays with its car.
    void StartRow(int row, core::Tick triggerTick);
    // The first row in list order that waits and holds a crew (a number, a name or a
    // car), or -1.
    int FirstWaitingCrewRow() const;
    // The cars on the course: rows started and not yet stopped.
    int RunningCount() const;
    // The sentence that names them in a question.
    static QString OnCourseText(int running);
    // A stop at the given tick; acts only on a running selected row.
    void Stop(core::Tick tick);
    void End();
    // The reset after the operator confirmed it.
    void ResetConfirmed();
    // One tick of the 10 ms display timer.
    void DisplayTick();
    void UpdateRunButtons(int row);
    // Ranks the protocol and makes the first untimed row current.
    void Rank();
    void SelectFirstUntimedRow(int row);
    // After a protocol was loaded: the race clock shows 0 and starts again with the next
    // start.
    void ClearRaceStart();
    // After a restart that restored an unfinished race: its race clock runs on from the
    // first start, which the monotonic tick still measures.
    void ResumeRace(core::Tick raceStartTick);

    // After the display accuracy changed: every time text that comes from a value the
    // rows keep is written again at the new accuracy, then the protocol is ranked again,
    // so that the list never mixes accuracies.
    void AccuracyChanged();

    // What the engine holds beyond the protocol's cells, for taking back a change.
    struct State {
        core::Tick startTick = 0;
        core::Tick raceStartTick = 0;
        bool raceStarted = false;
        RunControls controls;
        bool operator==(const State&) const = default;
    };
    State SavedState() const { return {startTick_, raceStartTick_, raceStarted_, controls_}; }
    // Takes the state back and repaints the run controls.
    void RestoreState(const State& state);
    // Time texts of the protocol at the current accuracy; returns the cells written.
    int RewriteTimeTexts();

    const RunControls& Controls() const { return controls_; }
    core::Tick StartTick() const { return startTick_; }
    core::Tick RaceStartTick() const { return raceStartTick_; }
    bool RaceStarted() const { return raceStarted_; }

private:
    void ShowSince(int displayRow, core::Tick since);
    // The lowest number from `row` upwards that no other row holds.
    int FreeNumberFrom(int row) const;

    protocol::ProtocolModel& model_;
    const core::ITickSource& ticks_;
    const core::Settings& settings_;
    IEngineHost& host_;
    RunControls controls_;
    core::Tick startTick_ = 0;
    core::Tick raceStartTick_ = 0;
    // Kept apart from the tick itself: a tick of exactly 0 is a valid start.
    bool raceStarted_ = false;
};

} // namespace timing
