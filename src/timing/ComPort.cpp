#include "ComPort.h"

#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace timing {

ComPort::ComPort(IModemLines* lines, const core::ITickSource& ticks, QObject* parent)
    : QObject(parent), lines_(lines), ticks_(ticks), reopenTimer_(new QTimer(this)) {
    qRegisterMetaType<timing::ModemEvent>();
    reopenTimer_->setInterval(1000);
    connect(reopenTimer_, &QTimer::timeout, this, &ComPort::TryReopen);
}

ComPort::~ComPort() {
    // Whoever listens may already be half destroyed.
    blockSignals(true);
    Close();
}

void ComPort::SetReopenInterval(int ms) {
    reopenTimer_->setInterval(ms);
}

bool ComPort::Reopening() const {
    return reopenTimer_->isActive();
}

bool ComPort::Open(int number, QString* error) {
    Close();
    return OpenLines(number, error);
}

bool ComPort::OpenLines(int number, QString* error) {
    number_ = number;
    if (!lines_) {
        if (error) {
            *error = u"Unable to open com port: No such device"_s;
        }
        return false;
    }
    if (!lines_->Open(number, error)) {
        return false;
    }
    // The lines as they are now are the ground for the first change; taking it here,
    // before the watcher exists, loses nothing that happens once open() has returned.
    LineSample first;
    if (!lines_->Read(&first)) {
        lines_->Close();
        if (error) {
            *error = u"Unable to set com state: Input/output error"_s;
        }
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    ++generation_;
    open_ = true;
    watcher_ = std::thread(&ComPort::Watch, this, first, generation_);
    emit opened();
    return true;
}

void ComPort::Close() {
    reopenTimer_->stop();
    if (!open_ || closing_) {
        return;
    }
    closing_ = true;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    lines_->Interrupt();
    // The watcher never waits for this thread, so it ends promptly.
    watcher_.join();
    lines_->Close();
    open_ = false;
    closing_ = false;
    // What the watcher saw before it ended is still handled, in order; a handler that
    // closes the port leaves the rest to the delivery it runs in.
    DeliverPending();
    emit closed();
}

void ComPort::Watch(LineSample handled, int generation) {
    lines_->WatcherStarted();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                break;
            }
        }
        const IModemLines::Wait wait = lines_->WaitForChange(handled);
        if (wait == IModemLines::Wait::Interrupted) {
            break;
        }
        // The moment of the change: taken before anything else, so nothing that
        // follows (reading the lines, a busy GUI thread) can shift it.
        const core::Tick tick = ticks_.Now();
        LineSample now;
        if (wait == IModemLines::Wait::Lost || !lines_->Read(&now)) {
            QMetaObject::invokeMethod(
                this, [this, generation] { WatcherLost(generation); }, Qt::QueuedConnection);
            break;
        }
        if (now == handled) {
            continue;
        }
        const ModemEvent event = MakeModemEvent(tick, handled, now);
        handled = now;
        HandOver(event);
    }
}

void ComPort::HandOver(const ModemEvent& event) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(event);
        wake = !deliveryQueued_;
        deliveryQueued_ = true;
    }
    if (wake) {
        QMetaObject::invokeMethod(this, &ComPort::DeliverPending, Qt::QueuedConnection);
    }
}

void ComPort::DeliverPending() {
    // A handler's own event loop must not run the next change inside it: changes are
    // handled one at a time, and the running delivery takes the rest when it returns.
    if (delivering_) {
        return;
    }
    delivering_ = true;
    for (;;) {
        ModemEvent event;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                deliveryQueued_ = false;
                break;
            }
            event = pending_.front();
            pending_.pop_front();
        }
        emit lineChanged(event);
    }
    delivering_ = false;
}

void ComPort::WatcherLost(int generation) {
    if (!open_ || generation != generation_) {
        return;
    }
    const int number = number_;
    Close();
    emit lost(number);
    reopenTimer_->start();
}

void ComPort::TryReopen() {
    if (open_) {
        reopenTimer_->stop();
        return;
    }
    if (OpenLines(number_, nullptr)) {
        reopenTimer_->stop();
        emit reopened(number_);
    }
}

} // namespace timing
