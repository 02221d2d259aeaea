#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

// A broker of its own for a test: a free loopback port, its own configuration with one
// listener and persistence in a scratch folder. Stop and Start keep port and folder, so
// a stopped broker comes back with what it had saved.
class TestBroker {
public:
    static QString Program() { return QStringLiteral("/usr/sbin/mosquitto"); }
    static bool Installed() { return QFileInfo(Program()).isExecutable(); }

    // `extraConfig` replaces the anonymous access of the listener (TLS, password file).
    explicit TestBroker(const QString& extraConfig = {}) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        // Started by root, the broker goes on as its own user: it must be able to reach
        // the folder and write its database there.
        const QString data = dir_.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write(QStringLiteral("listener %1 127.0.0.1\n"
                                      "persistence true\n"
                                      "persistence_location %2/\n"
                                      "set_tcp_nodelay true\n"
                                      "log_dest stderr\n")
                           .arg(port_)
                           .arg(data)
                           .toUtf8());
            conf.write(extraConfig.isEmpty() ? QByteArrayLiteral("allow_anonymous true\n")
                                             : extraConfig.toUtf8());
        }
    }

    // True when the broker saved its sessions and their messages at its last stop.
    bool SavedItsState() const {
        return QFileInfo(dir_.filePath(QStringLiteral("data/mosquitto.db"))).size() > 0;
    }
    ~TestBroker() { Stop(); }
    TestBroker(const TestBroker&) = delete;
    TestBroker& operator=(const TestBroker&) = delete;

    int Port() const { return port_; }
    QString Folder() const { return dir_.path(); }

    // True once the broker accepts connections.
    bool Start() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("broker.log")),
                                       QIODevice::Append);
        process_.start(Program(),
                       {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
        if (!process_.waitForStarted(5000)) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            if (socket.waitForConnected(200)) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    // An orderly stop: the broker saves its persistent sessions and their messages.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

private:
    QTemporaryDir dir_;
    int port_ = 0;
    QProcess process_;
};
