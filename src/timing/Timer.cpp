/*
 * Runs the countdown either on a precise QTimer owned by this object or, when a scheduler is
 * given, through that scheduler's Arm and Cancel. SetInterval and SetEnabled call Restart only on
 * a real change. Restart starts or stops the countdown and counts the starts that run. Expiries
 * from either source pass through Expire.
 */
#include "Timer.h"

#include "TimerScheduler.h"

#include <QTimer>

namespace timing {

Timer::Timer(QObject* parent, TimerScheduler* scheduler) : QObject(parent), scheduler_(scheduler) {
    if (!scheduler_) {
        qtimer_ = new QTimer(this);
        qtimer_->setTimerType(Qt::PreciseTimer);
        connect(qtimer_, &QTimer::timeout, this, &Timer::Expire);
    }
}

Timer::~Timer() {
    if (scheduler_) {
        // Cancelling here means the scheduler holds no reference to a destroyed timer.
        scheduler_->Cancel(*this);
    }
}

void Timer::SetInterval(int ms) {
    if (ms == interval_) {
        return;
    }
    interval_ = ms;
    if (enabled_) {
        Restart();
    }
}

void Timer::SetEnabled(bool on) {
    if (on == enabled_) {
        return;
    }
    enabled_ = on;
    Restart();
}

void Timer::Restart() {
    const bool run = enabled_ && interval_ > 0;
    if (run) {
        // Only a countdown that actually runs is counted; switching on with an interval of 0, for
        // example, adds nothing.
        ++starts_;
    }
    if (scheduler_) {
        if (run) {
            scheduler_->Arm(*this, interval_);
        } else {
            scheduler_->Cancel(*this);
        }
    } else if (run) {
        qtimer_->start(interval_);
    } else {
        qtimer_->stop();
    }
}

void Timer::Expire() {
    // An expiry that was already on its way when the timer was switched off is dropped.
    if (enabled_ && interval_ > 0) {
        emit timeout();
    }
}

} // namespace timing
