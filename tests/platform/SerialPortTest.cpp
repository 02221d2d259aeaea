/*
 * Tests the Linux serial layer with pseudo-terminals standing in for serial devices. It covers the
 * COM number table, the error texts of a failing Open, LCK.. lock files in a temporary lock
 * folder, exclusive flocks, and the probe that returns a mask of free ports. SerialFixture maps
 * COM numbers onto devices through the environment's device function. The helpers read a device's
 * terminal settings and lock state from outside the port under test, so its clean-up can be
 * checked. Because a pty refuses the modem lines, every Open that gets past the locks ends in the
 * ENOTTY error.
 */
#include "platform/SerialPort.h"
#include "platform/ComPortTable.h"
#include "platform/PortLock.h"
#include "platform/SerialPortProbe.h"
#include "support/FakeTicks.h"
#include "timing/ComPort.h"
#include "timing/PortNumber.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using platform::PortLock;
using platform::SerialEnvironment;
using platform::SerialPort;

namespace {

// A pseudo-terminal pair; its slave stands in for a serial device. Pseudo-terminals
// have no modem lines: every modem ioctl fails with ENOTTY.
class Pty {
public:
    // grantpt and unlockpt must both succeed before ptsname gives a usable slave name. On any
    // failure Slave() stays empty, which SetUp asserts against for pty2.
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slave_ = QString::fromLocal8Bit(ptsname(master_));
        }
    }
    // Only the master descriptor is held. The slave is opened by name by whoever needs it.
    ~Pty() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    const QString& Slave() const { return slave_; }

private:
    int master_ = -1;
    QString slave_;
};

termios TermiosOf(const QString& device) {
    // Zero-initialised, so a device that cannot be opened yields an all-zero termios and not
    // garbage.
    termios t{};
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &t);
        ::close(fd);
    }
    return t;
}

// Compares the four flag words and both speeds; the control characters in c_cc are not compared.
bool SameTermios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Whether somebody holds an exclusive flock on the device.
bool Flocked(const QString& device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    // flock locks conflict between separate opens even within one process. A failed non-blocking
    // try therefore shows that the port under test or any other holder keeps the device locked.
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return taken;
}

void WriteLockFile(const QString& path, qint64 pid) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The pid is right-justified in ten columns and followed by a newline, the same layout the
    // lock test expects PortLock to write.
    f.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n');
}

// A process id that belonged to a process now gone.
qint64 DeadPid() {
    // The child exits at once and is reaped, so its pid names no running process when the lock
    // file is read.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

// Devices by COM number: pseudo-terminals, a missing device, a file that is no tty.
class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lockDir.isValid());
        ASSERT_FALSE(pty2.Slave().isEmpty());
        devices[2] = pty2.Slave();
        devices[5] = pty5.Slave();
        devices[7] = u"/dev/ttyUSB-not-here"_s;
        devices[9] = u"/dev/null"_s;
        // Numbers missing from the map, such as 3, give an empty device name. The lambda reads the
        // map through this, so a test can still change the map after SetUp.
        env.device = [this](int n) { return devices.value(n); };
        env.lockDir = lockDir.path();
        // The console list lies in the temporary folder and does not exist until a test writes it.
        env.consoleList = lockDir.filePath(u"console"_s);
    }

    QTemporaryDir lockDir;
    Pty pty2;
    Pty pty5;
    QMap<int, QString> devices;
    SerialEnvironment env;
};

TEST(ComPortTable, MapsTheSixteenNumbersOntoTheLinuxDevices) {
    const struct {
        int number;
        const char* device;
        const char* item;
    } rows[] = {
        {1, "/dev/ttyS0", "COM1 (ttyS0)"},
        {4, "/dev/ttyS3", "COM4 (ttyS3)"},
        {5, "/dev/ttyUSB0", "COM5 (ttyUSB0)"},
        {10, "/dev/ttyUSB5", "COM10 (ttyUSB5)"},
        {11, "/dev/ttyACM0", "COM11 (ttyACM0)"},
        {16, "/dev/ttyACM5", "COM16 (ttyACM5)"},
        {0, "", "COM0"},
        {17, "", "COM17"},
    };
    // Per the table, 1 to 4 map to ttyS0 to ttyS3, 5 to 10 to ttyUSB0 to ttyUSB5, and 11 to 16 to
    // ttyACM0 to ttyACM5. Numbers outside 1 to 16 get no device and a bare COM label.
    for (const auto& r : rows) {
        EXPECT_EQ(platform::ComPortDevice(r.number), QString::fromLatin1(r.device));
        EXPECT_EQ(platform::ComPortItemText(r.number), QString::fromLatin1(r.item));
    }
    // Every label in the range must parse back to its own number.
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(timing::PortNumberFromItem(platform::ComPortItemText(n)), n);
    }
}

TEST_F(SerialFixture, OpenFailuresCarryTheSystemsText) {
    SerialPort port(env);
    // 3 has no mapped device, and 7 names a path that does not exist. /dev/null opens but is not a
    // terminal, so setting its state fails with ENOTTY.
    const struct {
        int number;
        QString error;
    } cases[] = {
        {3, u"Unable to open com port: No such device"_s},
        {7, u"Unable to open com port: No such file or directory"_s},
        {9, u"Unable to set com state: Inappropriate ioctl for device"_s},
        // The pty opens, takes its settings, but refuses to raise DTR and RTS.
        {2, u"Unable to set com state: Inappropriate ioctl for device"_s},
    };
    // One port object takes every case in turn, so each failed Open must leave it closed for the
    // next.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(port.Open(c.number, &error)) << c.number;
        EXPECT_EQ(error, c.error) << c.number;
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(SerialFixture, AFailedOpenLeavesTheDeviceAsItWas) {
    const termios before = TermiosOf(pty2.Slave());
    SerialPort port(env);
    QString error;
    ASSERT_FALSE(port.Open(2, &error));
    // The pty accepted the settings before the modem lines failed, so equality here shows the old
    // settings were put back. No flock or lock file may remain either.
    EXPECT_TRUE(SameTermios(TermiosOf(pty2.Slave()), before)) << "settings put back";
    EXPECT_FALSE(Flocked(pty2.Slave()));
    EXPECT_FALSE(QFile::exists(PortLock::FilePath(env.lockDir, pty2.Slave())));
}

TEST_F(SerialFixture, APortAnotherProgramHoldsIsBusy) {
    SerialPort port(env);
    QString error;
    const QString lock = PortLock::FilePath(env.lockDir, pty2.Slave());
    // The parent's process id stands for a live program other than this one. The port must refuse
    // and leave that lock file in place.
    WriteLockFile(lock, getppid());
    EXPECT_FALSE(port.Open(2, &error));
    EXPECT_EQ(error, u"Unable to open com port: Device or resource busy"_s);
    EXPECT_TRUE(QFile::exists(lock)) << "somebody else's lock is left alone";

    // A lock whose process is gone is taken over (and the pty then fails further on).
    WriteLockFile(lock, DeadPid());
    // Now the lock names a dead pid, so Open gets past the lock and fails on the pty. The
    // taken-over lock file is gone afterwards.
    EXPECT_FALSE(port.Open(2, &error));
    EXPECT_EQ(error, u"Unable to set com state: Inappropriate ioctl for device"_s);
    EXPECT_FALSE(QFile::exists(lock));

    // pty5 has no lock file, but an exclusive flock held through a second open must make it busy
    // as well.
    const int holder =
        ::open(QFile::encodeName(pty5.Slave()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(port.Open(5, &error));
    EXPECT_EQ(error, u"Unable to open com port: Device or resource busy"_s);
    ::close(holder);
}

TEST_F(SerialFixture, TheComponentStaysClosedWhenTheDeviceRefusesItsSettings) {
    SerialPort lines(env);
    testsupport::FakeTicks ticks;
    // ComPort runs the timing over the SerialPort lines. When the lines refuse their settings
    // neither layer may stay open, and Close after the failed Open must do no harm.
    timing::ComPort port(&lines, ticks);
    QString error;
    EXPECT_FALSE(port.Open(5, &error));
    EXPECT_EQ(error, u"Unable to set com state: Inappropriate ioctl for device"_s);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(lines.IsOpen());
    port.Close();
}

TEST_F(SerialFixture, TheLockFileNamesUsByProcessId) {
    PortLock lock;
    // The device's base name gives the file name: /dev/ttyUSB3 becomes LCK..ttyUSB3 in the lock
    // folder.
    ASSERT_TRUE(lock.Acquire(env.lockDir, u"/dev/ttyUSB3"_s));
    const QString path = env.lockDir + u"/LCK..ttyUSB3"_s;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray::number(getpid()).rightJustified(10, ' ') + '\n');
    EXPECT_TRUE(PortLock::Held(env.lockDir, u"/dev/ttyUSB3"_s));
    PortLock second;
    // A second PortLock in the same process is refused while the first one holds the file.
    EXPECT_FALSE(second.Acquire(env.lockDir, u"/dev/ttyUSB3"_s));
    lock.Release();
    EXPECT_FALSE(QFile::exists(path));
    // A device below /dev/pts keeps its sub-folder, with the slash replaced by an underscore.
    EXPECT_EQ(PortLock::FilePath(u"/run/lock"_s, u"/dev/pts/4"_s), u"/run/lock/LCK..pts_4"_s);

    // Without a writable lock folder the port is still usable.
    PortLock nowhere;
    // Acquire still reports success when the lock folder cannot be written.
    EXPECT_TRUE(nowhere.Acquire(u"/proc/no-lock-folder"_s, u"/dev/ttyUSB3"_s));
}

TEST_F(SerialFixture, TheProbeListsFreeSerialLinesOnly) {
    const termios before = TermiosOf(pty5.Slave());
    // COM2 and COM5 are ptys; 7 is missing, 9 is no tty.
    EXPECT_EQ(platform::EnumerateComPorts(env), (5u << 16) | 0b10010u);
    // Probing opens pty5 but must leave its settings, its flock and the lock folder as they were.
    EXPECT_TRUE(SameTermios(TermiosOf(pty5.Slave()), before));
    EXPECT_FALSE(Flocked(pty5.Slave())) << "no lock is kept";
    EXPECT_FALSE(QFile::exists(PortLock::FilePath(env.lockDir, pty5.Slave())));

    // Held by another program: through its lock file, or an exclusive flock.
    WriteLockFile(PortLock::FilePath(env.lockDir, pty5.Slave()), getppid());
    // A live lock file on pty5 leaves only COM2, which gives 2<<16 with bit 1.
    EXPECT_EQ(platform::EnumerateComPorts(env), (2u << 16) | 0b10u);
    QFile::remove(PortLock::FilePath(env.lockDir, pty5.Slave()));
    const int holder =
        ::open(QFile::encodeName(pty2.Slave()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // An exclusive flock on pty2 leaves only COM5, which gives 5<<16 with bit 4.
    EXPECT_EQ(platform::EnumerateComPorts(env), (5u << 16) | 0b10000u);
    ::close(holder);

    // The system console is never offered.
    QFile console(env.consoleList);
    ASSERT_TRUE(console.open(QIODevice::WriteOnly));
    // The console list names pty5's device, so pty5 is dropped although nothing locks it.
    console.write(QFileInfo(pty5.Slave()).fileName().toLocal8Bit() + " tty0\n");
    console.close();
    EXPECT_EQ(platform::EnumerateComPorts(env), (2u << 16) | 0b10u);
}

TEST_F(SerialFixture, WithNoPortTheMaskIsZero) {
    // With no device mapped, the probe finds nothing and the whole mask, upper half included, is
    // 0.
    devices.clear();
    EXPECT_EQ(platform::EnumerateComPorts(env), 0u);
}

} // namespace
