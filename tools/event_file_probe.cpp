// Drives the event file for the kill test.
//
//   event_file_probe write FILE   opens FILE (creates it when missing) and records times as
//                                 fast as the file takes them, printing the number of each
//                                 change once it is committed, until it is killed
//   event_file_probe check FILE   reads FILE as the program would open it and prints its
//                                 journal ("journal SEQ VALUE"), its number of entries
//                                 ("entries N") and its last change ("last SEQ")

#include "event/EventFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Changes handed over but not yet committed: enough to keep the file's thread busy.
constexpr int kInFlight = 4;

void Print(const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Check(const QString& path) {
    QString error;
    const auto content = event::EventFile::Read(path, &error);
    if (!content) {
        Print(u"error "_s + error);
        return 1;
    }
    for (const event::JournalEntry& line : content->journal) {
        Print(u"journal %1 %2"_s.arg(line.seq).arg(line.newValue));
    }
    qsizetype entries = 0;
    for (const event::Run& run : content->event.runs) {
        entries += static_cast<qsizetype>(run.entries.size());
    }
    Print(u"entries %1"_s.arg(entries));
    Print(u"last %1"_s.arg(content->lastSeq));
    return 0;
}

int Write(QCoreApplication& app, const QString& path) {
    event::EventFile file;
    QString error;
    const bool ready = QFileInfo::exists(path) ? file.Open(path, &error)
                                               : file.Create(path, event::PlainRaceEvent(), &error);
    if (!ready) {
        Print(u"error "_s + error);
        return 2;
    }
    int counter = static_cast<int>(file.Journal().size());
    const auto recordNext = [&] {
        ++counter;
        const QString nr = QString::number(counter);
        event::RunEntry entry;
        entry.nr = nr;
        entry.startTick = counter;
        entry.finishTick = counter + 1000;
        entry.rawMs = 1000;
        event::JournalEntry line;
        line.kind = event::JournalKind::Stop;
        line.run = 0;
        line.nr = nr;
        line.newValue = nr;
        line.tick = counter + 1000;
        line.wallMs = QDateTime::currentMSecsSinceEpoch();
        line.who = u"probe"_s;
        file.RecordTime(0, entry, line);
    };
    QObject::connect(&file, &event::EventFile::Committed, &app, [&](quint64 seq) {
        Print(u"committed %1"_s.arg(seq));
        recordNext();
    });
    QObject::connect(&file, &event::EventFile::WriteFailed, &app, [&](const QString& text) {
        Print(u"error "_s + text);
        app.exit(3);
    });
    QTimer::singleShot(0, &app, [&] {
        Print(u"ready"_s);
        for (int i = 0; i < kInFlight; ++i) {
            recordNext();
        }
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: event_file_probe write|check FILE\n", stderr);
        return 64;
    }
    if (args[1] == u"check"_s) {
        return Check(args[2]);
    }
    if (args[1] == u"write"_s) {
        return Write(app, args[2]);
    }
    std::fputs("usage: event_file_probe write|check FILE\n", stderr);
    return 64;
}
