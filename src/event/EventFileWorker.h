#pragma once

#include "EventFileTypes.h"

#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace event {

// The thread that owns the event file's database connection. Changes arrive in order and
// each is one transaction, committed to the disk before the next one starts. A change
// that cannot be committed stays in memory, in order, and is tried again before the next
// change; nothing after it is committed ahead of it.
class EventFileWorker : public QThread {
public:
    // Writes one change inside the worker's transaction; false with the database's error.
    using Apply = std::function<bool(QSqlDatabase&, QString*)>;

    struct Notice {
        bool committed = true;
        std::uint64_t seq = 0;
        // The path the failure happened on and the database's reason.
        QString path;
        QString error;
    };

    // wake is called on the worker thread when a notice waits for TakeNotices().
    explicit EventFileWorker(QString connectionName, std::function<void()> wake);
    // Closes the file after one last try of what is still waiting.
    ~EventFileWorker() override;

    // Each of these waits for the worker and returns the reason of a failure, or an empty
    // text on success.
    // A new file at path with the content (replacing one there); the worker goes on there.
    QString CreateFile(const QString& path, const EventFileContent& content);
    // Continues in an existing file (checked before).
    QString Attach(const QString& path);
    // The content to a new file; on success the worker goes on there, and whatever waited
    // for the old file counts as committed.
    QString SaveAs(const QString& path, const EventFileContent& content);
    // Tries once more what waits, then closes the file.
    void Detach();

    void Enqueue(std::uint64_t seq, Apply apply);
    // Waits until every change handed over so far was tried.
    void Flush();

    std::vector<Notice> TakeNotices();
    // Changes that failed and wait in memory.
    bool HasPending() const;
    // The last change's time from taking it off the queue to its commit being done.
    std::int64_t LastItemNanoseconds() const { return lastItemNs_.load(); }

    // Writes the content into a new file beside path and renames it over path, so a
    // failure leaves what was there. Runs on the calling thread.
    static QString WriteNewFile(const QString& path, const EventFileContent& content,
                                const QString& connectionName);

protected:
    void run() override;

private:
    struct Item {
        std::uint64_t seq = 0;
        Apply apply;
    };
    struct Job {
        enum class Kind { Write, Create, Attach, SaveAs, Detach, Stop } kind = Kind::Write;
        Item item;
        QString path;
        std::shared_ptr<const EventFileContent> content;
        std::shared_ptr<std::promise<QString>> reply;
    };

    QString Call(Job job);
    void Handle(Job& job);
    void ProcessPending(std::int64_t dequeuedNs);
    bool Commit(const Item& item, QString* error);
    // With sameAsBefore the file must still be the one this worker last wrote, as far as
    // its last change.
    QString OpenConnection(const QString& path, bool sameAsBefore);
    // The path still leads to the file the connection writes.
    bool StillThere() const;
    void CloseConnection();
    void Notify(Notice notice);

    const QString baseName_;
    const std::function<void()> wake_;

    mutable std::mutex mutex_;
    std::condition_variable jobsChanged_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    std::vector<Notice> notices_;
    bool pendingShared_ = false;

    // Worker thread only.
    QSqlDatabase db_;
    QString connectionName_;
    QString path_;
    int connectionCount_ = 0;
    bool reopen_ = false;
    // Which file the connection writes: its id inside, its last committed change, and
    // where it lies on the disk.
    QString fileId_;
    std::uint64_t lastSeq_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::deque<Item> pending_;

    std::atomic<std::int64_t> lastItemNs_{0};
};

} // namespace event
