#pragma once

#include "timing/TimingEngine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QUndoStack;

namespace app {

// Everything one change of the operator's can alter: the protocol's cells (shared with
// the model until either side changes, so taking them is cheap), its sort state, what
// the timing engine holds beyond the cells, the clocks, and the current row.
struct UndoState {
    QList<QStringList> rows;
    bool canSort = false;
    int sortCol = 0;
    bool sortDescending = false;
    timing::TimingEngine::State engine;
    bool clockRunning = false;
    int currentRow = 1;

    // Whether the protocol or the race differ; the selection alone is no change.
    bool SameRace(const UndoState& other) const;
};

// The operator's changes as steps that Ctrl+Z takes back and Ctrl+Y makes again. A
// step holds the state before and after the change; taking it back or making it again
// puts that whole state back, so a time already taken is never computed anew: an undone
// stop runs on from its own start tick, and its redo gives the very same time.
class UndoHistory : public QObject {
    Q_OBJECT
public:
    using Capture = std::function<UndoState()>;
    using Apply = std::function<void(const UndoState&)>;

    UndoHistory(Capture capture, Apply apply, QObject* parent = nullptr);
    ~UndoHistory() override;

    QUndoStack& Stack() const { return *stack_; }

    // Asked before a step is taken back or made again, with the state now and the state
    // the step would put back; false keeps everything as it is (the guard tells the
    // operator why).
    using Guard = std::function<bool(const UndoState& now, const UndoState& then)>;
    void SetGuard(Guard guard) { guard_ = std::move(guard); }

    // One change from Begin to End. Changes inside it (a load that ranks, a start that
    // selects) become part of it; a step that changed nothing is not kept.
    void Begin(const QString& text);
    void End();
    // Takes back or makes again the latest step; returns its text, or nothing when
    // there is none or a change is under way.
    std::optional<QString> Undo();
    std::optional<QString> Redo();

signals:
    // A new step was kept.
    void recorded();

public:
    // Begin and End for the length of a handler.
    class Step {
    public:
        Step(UndoHistory& history, const QString& text) : history_(history) {
            history_.Begin(text);
        }
        ~Step() { history_.End(); }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        UndoHistory& history_;
    };

private:
    // A change made outside any step since the history last knew the race (a start by
    // the countdown, a header sort) becomes a step of its own before anything else
    // happens, so that no undo puts back a state without it.
    void CatchUp();
    void Push(const QString& text, UndoState before, UndoState after);

    Capture capture_;
    Apply apply_;
    Guard guard_;
    QUndoStack* stack_;
    int depth_ = 0;
    bool applying_ = false;
    QString text_;
    UndoState before_;
    // The race as the history last left it; valid once a step was kept.
    UndoState last_;
    bool haveLast_ = false;
};

} // namespace app
