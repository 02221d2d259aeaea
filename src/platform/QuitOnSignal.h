#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the GUI thread, so that a program
// asked to end by the system (log-out, shutdown, kill) still ends in order: settings
// written, port closed, protocol saved. The handler itself only writes one byte into a
// pipe; everything else runs in the event loop. One instance at a time.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform
