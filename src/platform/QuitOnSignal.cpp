/*
 * Turns the termination signals into a Qt signal through a self-pipe. The async handler writes
 * each signal number as one byte into the global pipe, and a socket notifier on the read end calls
 * ReadPipe in the event loop, which emits Received once per byte. The pipe is process-wide state:
 * the constructor opens it and installs the handlers, and the destructor restores the defaults
 * before it closes the pipe.
 */
#include "QuitOnSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Shared with the handler, which can reach no object; -1 marks "not set up", and the destructor
// checks this.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnSignal(int signalNumber) {
    // The write may change errno, and the interrupted code may be reading it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing else is safe here; a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    // Non-blocking, so a full pipe makes the handler's write fail at once instead of hanging
    // inside the handler.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::ReadPipe);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls on the GUI thread resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        ::sigaction(s, &action, nullptr);
    }
}

QuitOnSignal::~QuitOnSignal() {
    if (g_pipe[0] < 0) {
        return;
    }
    struct sigaction action {};
    // Default handlers go back first, so no handler can still write into a pipe that is being
    // closed.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) {
        ::sigaction(s, &action, nullptr);
    }
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitOnSignal::ReadPipe() {
    unsigned char byte = 0;
    // Drains every pending byte until the non-blocking read fails, so two quick SIGINTs emit
    // Received twice.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        emit Received(byte);
    }
}

} // namespace platform
