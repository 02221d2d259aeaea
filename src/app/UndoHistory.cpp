/*
 * Records the operator's changes as undo steps that hold the whole state before and after. Begin
 * and End bracket a change: nested calls only count depth, and only the outermost pair captures.
 * CatchUp first turns any change made outside a bracket, measured against last_, into a step of
 * its own. Push stores each step and remembers its after state as last_. Undo and Redo refuse
 * while a bracket is open or a state is being applied, ask the guard, and then let QUndoStack call
 * the step's apply wrapper. That wrapper sets applying_, so changes made while applying record no
 * steps.
 */
#include "UndoHistory.h"

#include <QUndoCommand>
#include <QUndoStack>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

// The longest history kept; the crash-safe copy, not the history, keeps the times.
constexpr int kUndoLimit = 200;

class UndoStep : public QUndoCommand {
public:
    UndoStep(const QString& text, UndoState before, UndoState after, UndoHistory::Apply apply)
        : QUndoCommand(text), before_(std::move(before)), after_(std::move(after)),
          apply_(std::move(apply)) {}

    const UndoState& Before() const { return before_; }
    const UndoState& After() const { return after_; }

    void undo() override { apply_(before_); }
    // QUndoStack::push calls redo at once; pushed_ swallows that first call, because the change is
    // already live.
    void redo() override {
        // The stack makes a new step at once; the change itself has already happened.
        if (pushed_) {
            pushed_ = false;
            return;
        }
        apply_(after_);
    }

private:
    UndoState before_;
    UndoState after_;
    UndoHistory::Apply apply_;
    bool pushed_ = true;
};

} // namespace

bool UndoState::SameRace(const UndoState& other) const {
    const timing::TimingEngine::State& a = engine;
    const timing::TimingEngine::State& b = other.engine;
    return rows == other.rows && canSort == other.canSort && sortCol == other.sortCol &&
           sortDescending == other.sortDescending && a.raceStarted == b.raceStarted &&
           a.raceStartTick == b.raceStartTick && a.controls == b.controls &&
           clockRunning == other.clockRunning;
}

UndoHistory::UndoHistory(Capture capture, Apply apply, QObject* parent)
    : QObject(parent), capture_(std::move(capture)), apply_(std::move(apply)),
      stack_(new QUndoStack(this)) {
    stack_->setUndoLimit(kUndoLimit);
}

UndoHistory::~UndoHistory() = default;

void UndoHistory::Begin(const QString& text) {
    // Returns before counting while a state is applied, because of the short circuit; a nested
    // Begin only raises the depth.
    if (applying_ || depth_++ > 0) {
        return;
    }
    CatchUp();
    text_ = text;
    before_ = capture_();
}

void UndoHistory::End() {
    if (applying_ || depth_ == 0 || --depth_ > 0) {
        return;
    }
    UndoState after = capture_();
    // A step that left the race unchanged is dropped; the next Begin overwrites before_.
    if (after.SameRace(before_)) {
        return;
    }
    Push(text_, std::move(before_), std::move(after));
    before_ = UndoState();
}

void UndoHistory::CatchUp() {
    if (!haveLast_ || applying_) {
        return;
    }
    UndoState now = capture_();
    if (!now.SameRace(last_)) {
        Push(u"Änderung"_s, last_, std::move(now));
    }
}

void UndoHistory::Push(const QString& text, UndoState before, UndoState after) {
    last_ = after;
    haveLast_ = true;
    auto apply = [this](const UndoState& state) {
        applying_ = true;
        apply_(state);
        applying_ = false;
        // What the window made of the state (times shown at today's accuracy) is what
        // the next change starts from.
        last_ = capture_();
    };
    stack_->push(new UndoStep(text, std::move(before), std::move(after), apply));
    emit recorded();
}

std::optional<QString> UndoHistory::Undo() {
    if (depth_ > 0 || applying_) {
        return std::nullopt;
    }
    CatchUp();
    if (!stack_->canUndo()) {
        return std::nullopt;
    }
    // index() minus 1 is the step that undo would take back; the guard sees its after state as now
    // and its before state as then.
    const auto* step = static_cast<const UndoStep*>(stack_->command(stack_->index() - 1));
    if (guard_ && !guard_(step->After(), step->Before())) {
        return std::nullopt;
    }
    const QString text = stack_->undoText();
    stack_->undo();
    return text;
}

std::optional<QString> UndoHistory::Redo() {
    if (depth_ > 0 || applying_) {
        return std::nullopt;
    }
    CatchUp();
    if (!stack_->canRedo()) {
        return std::nullopt;
    }
    const auto* step = static_cast<const UndoStep*>(stack_->command(stack_->index()));
    if (guard_ && !guard_(step->Before(), step->After())) {
        return std::nullopt;
    }
    const QString text = stack_->redoText();
    stack_->redo();
    return text;
}

} // namespace app
