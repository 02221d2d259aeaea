#pragma once

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

// One headless station process (the probe) driven through its stdin and stdout.
class ProbeProcess {
public:
    struct RunLine {
        int nr = 0;
        double timeMs = 0;
        bool flagged = false;
        QString startRef;
        QString finishRef;
    };

#ifdef CHRONIVO_BINARY_DIR
    static QString Program() {
        return QStringLiteral(CHRONIVO_BINARY_DIR "/src/chronivo_station_probe");
    }
    static bool Built() {
        return QFileInfo(Program()).isExecutable();
    }
    explicit ProbeProcess(QStringList arguments) : ProbeProcess(Program(), std::move(arguments)) {}
#endif

    ProbeProcess(QString program, QStringList arguments)
        : program_(std::move(program)), arguments_(std::move(arguments)) {}
    ~ProbeProcess() {
        Kill();
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // Starts the process and waits until it is ready.
    bool Start() {
        lines_.clear();
        partial_.clear();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program_, arguments_);
        return process_.waitForStarted(5000) && WaitFor(QStringLiteral("ready"), 10000);
    }

    // SIGKILL, as a crash or a pulled plug would end it.
    void Kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void Send(const QString& line) {
        process_.write(line.toUtf8() + '\n');
        process_.waitForBytesWritten(1000);
    }

    // Waits for a line starting with `prefix` at or after line `from`; its index or -1.
    // Blocks on the process's output, so a line is seen as soon as it is written.
    qsizetype WaitFor(const QString& prefix, int limitMs = 10000, qsizetype from = 0) {
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = from;;) {
            Read();
            for (; i < lines_.size(); ++i) {
                if (lines_[i].startsWith(prefix)) {
                    return i;
                }
            }
            const qint64 left = limitMs - clock.elapsed();
            if (left <= 0 || process_.state() == QProcess::NotRunning) {
                return -1;
            }
            process_.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 100)));
        }
    }

    // Sends a command and waits for the line that answers it.
    bool Command(const QString& line, const QString& answer, int limitMs = 10000) {
        Read();
        const qsizetype from = lines_.size();
        Send(line);
        return WaitFor(answer, limitMs, from) >= 0;
    }

    // The finished runs as the station shows them now, and how many finishes it holds.
    std::optional<std::vector<RunLine>> Runs(int* held = nullptr) {
        Read();
        const qsizetype from = lines_.size();
        Send(QStringLiteral("runs"));
        const qsizetype end = WaitFor(QStringLiteral("runs end"), 10000, from);
        if (end < 0) {
            return std::nullopt;
        }
        std::vector<RunLine> runs;
        for (qsizetype i = from; i < end; ++i) {
            const QStringList words = lines_[i].split(u' ');
            if (words.size() == 6 && words[0] == QStringLiteral("run")) {
                runs.push_back(
                    {words[1].toInt(), words[2].toDouble(), words[3] == u'1', words[4], words[5]});
            } else if (words.size() == 2 && words[0] == QStringLiteral("held") && held) {
                *held = words[1].toInt();
            }
        }
        return runs;
    }

    // The measured offset of a peer's clock (peer minus this station), when known.
    std::optional<double> Offset(const QString& peer) {
        Read();
        const qsizetype from = lines_.size();
        Send(QStringLiteral("offset"));
        const qsizetype at = WaitFor(QStringLiteral("offset ") + peer, 10000, from);
        if (at < 0) {
            return std::nullopt;
        }
        const QStringList words = lines_[at].split(u' ');
        if (words.size() != 5 || words[2] != u'1') {
            return std::nullopt;
        }
        return words[3].toDouble();
    }

    const QStringList& Lines() {
        Read();
        return lines_;
    }

private:
    void Read() {
        partial_ += process_.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = partial_.indexOf('\n')) >= 0) {
            lines_ << QString::fromUtf8(partial_.left(end));
            partial_.remove(0, end + 1);
        }
    }

    QString program_;
    QStringList arguments_;
    QProcess process_;
    QByteArray partial_;
    QStringList lines_;
};
