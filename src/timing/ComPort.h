#pragma once

#include "IModemLines.h"
#include "ModemLines.h"
#include "core/Tick.h"

#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class QTimer;

namespace timing {

// The light-barrier port: opens a line source by number and runs one watcher thread
// while it is open. The watcher only waits: when CTS or DSR change it takes the tick
// at once, reads the lines and hands the change to the owning (GUI) thread as
// lineChanged, then blocks until that has been handled. So every effect runs on the GUI
// thread, one change at a time and in order, while each change keeps its own tick
// however busy the GUI thread is.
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
    // Stops the watcher and waits for it; a change it had already handed over is still
    // delivered meanwhile, so neither side can wait for the other for ever. Also ends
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
    enum class HandOverState { Idle, Pending, Handling };

    bool OpenLines(int number, QString* error);
    void CloseLines();
    void Watch(LineSample handled, int generation);
    bool HandOver(const ModemEvent& event);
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
    std::condition_variable cv_;
    bool stop_ = false;
    bool watcherDone_ = true;
    HandOverState state_ = HandOverState::Idle;
    std::optional<ModemEvent> pending_;
};

} // namespace timing
