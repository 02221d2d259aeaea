#pragma once

#include <QString>
#include <cstdint>

namespace timing {

// What the timing engine needs of the window around it: the grid's current row, the
// display, the clock timer and the neighbouring features it nudges after a start or
// stop. The main window implements it; tests may script it.
class IEngineHost {
public:
    virtual ~IEngineHost() = default;

    virtual int CurrentRow() const = 0;
    // Makes a row current; this runs the select-cell handling and so UpdateRunButtons.
    virtual void SelectRow(int row) = 0;
    // Marks the whole row as the selection without any select-cell handling.
    virtual void MarkWholeRow(int row) = 0;

    virtual void ShowTime(int displayRow, std::int32_t ms) = 0;
    virtual void SetClockRunning(bool on) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void RunControlsChanged() = 0;
    virtual void FocusStartButton() = 0;
    virtual void FocusResetButton() = 0;

    virtual void PlayStartSound() = 0;
    virtual void RearmAutoStart() = 0;
    // Switches the countdown off and clears its check box.
    virtual void StopAutoStart() = 0;

    virtual bool StartBarrierLocked() const = 0;
    virtual bool StopBarrierLocked() const = 0;
    virtual void ToggleStartBarrier() = 0;
    virtual void ToggleStopBarrier() = 0;
    virtual void EngageStartLock() = 0;
    virtual void EngageStopLock() = 0;

    virtual void FitProtocolColumns() = 0;
    virtual void UpdateProtocolButtons() = 0;
    virtual void ClearStopTimeList() = 0;

    // The general error display: the text is shown and the program goes on.
    virtual void ReportError(const QString& text) = 0;
};

} // namespace timing
