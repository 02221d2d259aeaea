#pragma once

#include <QObject>

class QTimer;

namespace timing {

class TimerScheduler;

// A repeating timer whose countdown restarts only when it must: when the interval is
// set to a different value while it is on, or when it is switched from off to on.
// Setting the same interval again or switching on a timer that is already on leaves
// the running countdown alone. An interval of 0 or less keeps it from running, though
// it still counts as switched on.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr, TimerScheduler* scheduler = nullptr);
    ~Timer() override;

    void SetInterval(int ms);
    int Interval() const { return interval_; }
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    // How often the countdown has (re)started from its full interval.
    int Starts() const { return starts_; }

    // Called by the scheduler when the countdown has run out.
    void Expire();

signals:
    void timeout();

private:
    void Restart();

    TimerScheduler* scheduler_;
    QTimer* qtimer_ = nullptr;
    int interval_ = 0;
    bool enabled_ = false;
    int starts_ = 0;
};

} // namespace timing
