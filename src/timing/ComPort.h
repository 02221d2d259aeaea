#pragma once

#include "IModemLines.h"
#include "ModemLines.h"
#include "core/Tick.h"

#include <QObject>
#include <QString>
#include <deque>
#include <mutex>
#include <thread>

class QTimer;

namespace timing {

// The light-barrier port: opens a line source by number and runs one watcher thread
// while it is open. The watcher only waits: when CTS or DSR change it takes the tick
// at once, reads the lines, queues the change and goes back to waiting. It never waits
// for the owning (GUI) thread, which may sit in a question to the operator for minutes:
// a change made meanwhile keeps the tick of its own moment. The GUI thread takes the
// queue in order as lineChanged, one change at a time; a handler that runs an event
// loop of its own (a message box) gets no further change until it has returned.
//
// A device that disappears (a USB adapter pulled out) ends the watcher: the port
// closes, lost() is emitted, and the port is reopened by itself once the device is
// back.
class ComPort : public QObject {
    Q_OBJECT
public:
    ComPort(IModemLines* lines, const core::ITickSource& ticks, QObject* parent = nullptr);
    ~ComPort() override;

    // Closes first if open. On failure the port stays closed and `error` (if given)
    // says why.
    bool Open(int number, QString* error);
    // Stops the watcher and waits for it; changes it had already queued are still
    // delivered, in order (after the running handler when called from one). Also ends
    // the retries after a lost device.
    void Close();
    bool IsOpen() const { return open_; }
    int Number() const { return number_; }
    // A lost port is tried again at this interval until it opens or Close() is called.
    void SetReopenInterval(int ms);
    bool Reopening() const;

signals:
    void opened();
    void closed();
    void lineChanged(const timing::ModemEvent& event);
    void lost(int number);
    void reopened(int number);

private:
    bool OpenLines(int number, QString* error);
    void CloseLines();
    void Watch(LineSample handled, int generation);
    void HandOver(const ModemEvent& event);
    void DeliverPending();
    void WatcherLost(int generation);
    void TryReopen();

    IModemLines* lines_;
    const core::ITickSource& ticks_;
    bool open_ = false;
    bool closing_ = false;
    int number_ = 0;
    int generation_ = 0;
    QTimer* reopenTimer_;

    std::thread watcher_;
    std::mutex mutex_;
    bool stop_ = false;
    // Changes seen by the watcher and not yet delivered, oldest first.
    std::deque<ModemEvent> pending_;
    // A delivery is queued on the owning thread and has not yet found the queue empty.
    bool deliveryQueued_ = false;
    // Owning thread only: a lineChanged handler is running.
    bool delivering_ = false;
};

} // namespace timing
