#pragma once

#include "EventFileTypes.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace event {

class EventFileWorker;

// One event in one SQLite file of the operator's choosing (also the plain race the
// program keeps in its data folder: an event with no name and one run).
//
// The GUI thread keeps the whole event in memory and hands every change to a thread of
// the file's own, which commits each change as one transaction (write-ahead log,
// synchronous FULL) before it takes the next, so a commit never delays a timestamp or a
// key. Committed(seq) reports each commit. A change that cannot be committed (the stick
// pulled, the disk full) is reported through WriteFailed with a German text, stays in
// memory in order and is tried again with the next change; SaveAs writes everything,
// committed or not, to a new file and continues there.
//
// A file is checked before anything may write to it, on a copy: a file of a newer
// version, a damaged one or one that is no event file is refused and stays as it was.
// While open, the file is locked for this writer alone (no shared index beside it); a
// file another writer has open is neither read, opened nor replaced.
//
// Close() with HasUncommitted() true loses those changes from the file (they stay in
// Content() until the next Create or Open): the window offers SaveAs first.
class EventFile : public QObject {
    Q_OBJECT
public:
    explicit EventFile(QObject* parent = nullptr);
    // Tries once more what waits, then closes the file.
    ~EventFile() override;

    // Writes a new file for the event (an existing file of that name is replaced only once
    // the new one is complete) and continues there.
    bool Create(const QString& path, const Event& event, QString* error = nullptr);
    // Checks and loads the file, then continues there. On failure error holds the German
    // text for the operator and the file is left as it was.
    bool Open(const QString& path, QString* error = nullptr);
    // Checks and reads a file without changing it (nor creating anything beside it); a
    // file that an event file of this or another process has open is refused.
    static std::optional<EventFileContent> Read(const QString& path, QString* error = nullptr);
    // Writes the whole event as it is in memory to a new file and continues there.
    bool SaveAs(const QString& path, QString* error = nullptr);
    // Tries once more what waits, then closes the file.
    void Close();

    bool IsOpen() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }
    const EventFileContent& Content() const { return content_; }
    const Event& CurrentEvent() const { return content_.event; }
    const std::vector<JournalEntry>& Journal() const { return content_.journal; }
    // Changes that could not be committed yet and wait in memory.
    bool HasUncommitted() const;

    // Each change returns its sequence number (0 when no file is open or the run does not
    // exist) and is committed in the order of these calls.
    std::uint64_t SetHeader(const QString& name, const QDate& date, const QString& place,
                            const QString& organiser);
    std::uint64_t SetRules(const Rules& rules);
    std::uint64_t SetClasses(const std::vector<ClassDef>& classes);
    std::uint64_t SetCrews(const std::vector<Crew>& crews);
    // The new run's index is the number of runs before it.
    std::uint64_t AddRun(const Run& run);
    std::uint64_t RenameRun(int run, const QString& name);
    // Replaces the run's entry of the same Nr. in place, or adds it at the end.
    std::uint64_t UpsertRunEntry(int run, const RunEntry& entry);
    // The entry's seq is set to the returned number.
    std::uint64_t AppendJournal(const JournalEntry& entry);
    // A time and its journal line in one transaction: neither is ever on the disk alone.
    std::uint64_t RecordTime(int run, const RunEntry& entry, const JournalEntry& line);
    std::uint64_t Publish(bool official, const QDateTime& at);

    // Waits until every change so far was tried and delivers their signals.
    void Flush();
    // The last change's time on the file's thread from taking it to its commit being done.
    std::int64_t LastCommitNanoseconds() const;

signals:
    void Committed(quint64 seq);
    void WriteFailed(const QString& germanText);

private:
    std::uint64_t Queue(std::function<bool(QSqlDatabase&, QString*)> apply);
    void DeliverNotices();
    void Shutdown(bool deliver);
    bool ValidRun(int run) const;
    void SetPath(const QString& path);

    std::unique_ptr<EventFileWorker> worker_;
    QString path_;
    // The file as the list of this process's open files knows it.
    QString key_;
    EventFileContent content_;
};

} // namespace event
