#include "SerialPort.h"

#include "ThreadPriority.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

// Sent to the watcher to break a TIOCMIWAIT that would otherwise wait for ever. Its
// handler does nothing; being installed without SA_RESTART is what makes the ioctl
// return EINTR.
int WakeSignal() {
    static const int sig = SIGRTMIN + 7;
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(sig, &sa, nullptr);
    });
    return sig;
}

std::uint32_t StatusWord(int bits) {
    std::uint32_t s = 0;
    if (bits & TIOCM_CTS) {
        s |= timing::kStatusCts;
    }
    if (bits & TIOCM_DSR) {
        s |= timing::kStatusDsr;
    }
    if (bits & TIOCM_RNG) {
        s |= timing::kStatusRing;
    }
    if (bits & TIOCM_CAR) {
        s |= timing::kStatusCarrier;
    }
    return s;
}

bool DeviceGone(int error) {
    return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

} // namespace

SerialPort::SerialPort(SerialEnvironment environment) : env_(std::move(environment)) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Fail(const char* prefix, int error, QString* text) {
    if (text) {
        const char* system = std::strerror(error);
        *text = QString::fromLatin1(prefix) +
                (system && *system ? QString::fromLocal8Bit(system) : QString::number(error));
    }
    Close();
    return false;
}

bool SerialPort::Open(int number, QString* error) {
    static constexpr char kOpen[] = "Unable to open com port: ";
    static constexpr char kState[] = "Unable to set com state: ";
    Close();
    interrupt_ = false;
    polling_ = false;
    device_ = env_.device ? env_.device(number) : QString();
    if (device_.isEmpty()) {
        return Fail(kOpen, ENODEV, error);
    }
    if (PortLock::Held(env_.lockDir, device_)) {
        return Fail(kOpen, EBUSY, error);
    }
    const QByteArray native = QFile::encodeName(device_);
    fd_ = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return Fail(kOpen, errno, error);
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || !lock_.Acquire(env_.lockDir, device_)) {
        return Fail(kOpen, EBUSY, error);
    }
    // Programs that ignore lock files are kept out as well, until we close.
    exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;
    if (::tcgetattr(fd_, &saved_) != 0) {
        return Fail(kState, errno, error);
    }
    termios t = saved_;
    cfmakeraw(&t);
    // No hardware flow control: the driver must never drop RTS on its own. Nothing is
    // ever read, so the receiver stays off as well.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CREAD);
    t.c_cflag |= CS5 | CLOCAL | HUPCL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    termiosChanged_ = true;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        return Fail(kState, errno, error);
    }
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd_, TIOCMBIS, &lines) != 0) {
        return Fail(kState, errno, error);
    }
    linesRaised_ = true;
    serial_icounter_struct counts{};
    countsValid_ = ::ioctl(fd_, TIOCGICOUNT, &counts) == 0;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        return Fail(kState, errno, error);
    }
    return true;
}

void SerialPort::Close() {
    if (fd_ >= 0) {
        // Only what we changed is put back: a port that turned out to be somebody
        // else's keeps its lines.
        if (linesRaised_) {
            const int lines = TIOCM_DTR | TIOCM_RTS;
            ::ioctl(fd_, TIOCMBIC, &lines);
        }
        if (termiosChanged_) {
            ::tcsetattr(fd_, TCSANOW, &saved_);
        }
        if (exclusive_) {
            ::ioctl(fd_, TIOCNXCL);
        }
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
    termiosChanged_ = false;
    linesRaised_ = false;
    exclusive_ = false;
    lock_.Release();
}

bool SerialPort::Read(timing::LineSample* sample) {
    int bits = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &bits) != 0) {
        return false;
    }
    timing::LineSample s;
    s.status = StatusWord(bits);
    if (countsValid_) {
        serial_icounter_struct counts{};
        if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
            if (DeviceGone(errno)) {
                return false;
            }
            countsValid_ = false;
        } else {
            s.ctsChanges = static_cast<std::uint32_t>(counts.cts);
            s.dsrChanges = static_cast<std::uint32_t>(counts.dsr);
        }
    }
    *sample = s;
    return true;
}

timing::IModemLines::Wait SerialPort::WaitForChange(const timing::LineSample& handled) {
    // The wake-up signal must have its handler before anybody can send it.
    WakeSignal();
    waiter_ = pthread_self();
    inWait_ = true;
    Wait result = Wait::Interrupted;
    for (;;) {
        if (interrupt_) {
            result = Wait::Interrupted;
            break;
        }
        // A change during the last hand-over is already counted: no waiting for it.
        timing::LineSample now;
        if (!Read(&now)) {
            result = Wait::Lost;
            break;
        }
        if (now != handled) {
            result = Wait::Changed;
            break;
        }
        if (!polling_) {
            if (::ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR) == 0) {
                result = Wait::Changed;
                break;
            }
            const int e = errno;
            if (e == EINTR) {
                continue;
            }
            if (DeviceGone(e)) {
                result = Wait::Lost;
                break;
            }
            // The driver cannot wait for modem changes (CP210x, for one): poll.
            polling_ = true;
            continue;
        }
        const timespec oneMs{0, 1000000};
        ::nanosleep(&oneMs, nullptr);
    }
    inWait_ = false;
    return result;
}

void SerialPort::WatcherStarted() {
    RaiseThreadPriority();
}

void SerialPort::Interrupt() {
    interrupt_ = true;
    const int wake = WakeSignal();
    // The signal may land just before the watcher enters the ioctl; keep knocking until
    // it has left the wait.
    while (inWait_) {
        pthread_kill(waiter_.load(), wake);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace platform
