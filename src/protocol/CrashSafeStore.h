#pragma once

#include "ProtocolModel.h"
#include "core/Tick.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace protocol {

// Everything needed to take up a race again after the program was killed: every cell
// of every row (the hidden start ticks and time values included), the current row
// and the race clock's start. Ticks are those of the monotonic counter, which goes on
// across a program crash but starts again at a reboot.
struct RaceSnapshot {
    QList<QStringList> rows; // row 0 is the header
    int currentRow = 1;
    bool raceStarted = false;
    core::Tick raceStartTick = 0;
    bool canSort = false;
    // The boot the ticks belong to; after a reboot the tick counter starts again.
    QString bootId;
    // Set in the last copy of a race that was over in order: a new race began after it
    // or the program ended as it should. Only such races may be pruned.
    bool ended = false;
    // The wall clock when the copy was made, shown to the operator; a clock that is
    // wrong never decides which race is the newest.
    QDateTime savedAt;

    bool operator==(const RaceSnapshot&) const = default;
};

QByteArray SnapshotBytes(const RaceSnapshot& snapshot);
std::optional<RaceSnapshot> ParseSnapshot(const QByteArray& bytes);

// Where the copies of races are kept: one file per race, named by the store. Write and
// Release run on the store's writer thread only, one after another in the order of the
// copies; Read runs on the operator's thread, for files that no running program writes.
class RaceCopyFiles {
public:
    virtual ~RaceCopyFiles() = default;
    // How the files' names end (".chev").
    virtual QString Suffix() const = 0;
    // Makes the race's file when it is not there (or no longer the one written before)
    // and puts the copy into it; false with the reason when the copy is not on the disk.
    virtual bool Write(const QString& path, const RaceSnapshot& snapshot, QString* error) = 0;
    // Nothing more goes to the file written last: it is closed.
    virtual void Release() = 0;
    virtual std::optional<RaceSnapshot> Read(const QString& path) const = 0;
};

// The race offered after an unclean end.
struct RaceOffer {
    RaceSnapshot race;
    QString fileName;
    // A newer copy of the crashed run exists but could not be read.
    bool newerUnreadable = false;
};

// Keeps a copy of the protocol on disk that is never older than the last event: after
// every change, once the event that made it is over (one copy however many cells it
// touched), the rows are taken (cheap: the strings are shared) and handed to a writer
// thread, which puts the whole protocol into the race's own file (RaceCopyFiles: a
// committed transaction each), in the order the copies were taken. Copies of an earlier
// version (race-*.json) are still read and offered, never written. A race
// runs from start-up, a reset, a clear, a load or a restore to the next; its file is
// never written again after it, so neither a crash nor a later race or autosave can
// lose its times. Race files are ordered by a sequence number in their names, never
// by a clock.
//
// Every running instance holds a marker file of its own (a random id, locked with
// flock for the life of the process); a marker that no live process holds was left
// by a run that did not end in order, and that run's newest race is offered.
class CrashSafeStore : public QObject {
    Q_OBJECT
public:
    // The parts of the race that the protocol does not hold.
    struct RaceState {
        int currentRow = 1;
        bool raceStarted = false;
        core::Tick raceStartTick = 0;
        QString bootId;
    };

    CrashSafeStore(ProtocolModel& model, QString folder, std::unique_ptr<RaceCopyFiles> files,
                   std::function<RaceState()> raceState, QObject* parent = nullptr);
    // Waits for the copies handed to the writer.
    ~CrashSafeStore() override;

    // Creates the folder, looks for the markers of runs that ended uncleanly and takes
    // this run's marker. Returns false when copies cannot be written there (the reason
    // is in LastError()); the races of earlier runs are still read and offered.
    bool Open();
    // A run that did not end in order left its marker.
    bool PreviousRunUnclean() const { return !staleIds_.isEmpty(); }
    // The newest race of the runs that did not end in order that can be read.
    std::optional<RaceOffer> LastRace() const;
    // A copy of a run that did not end in order exists but cannot be read (with
    // LastRace() empty: nothing can be offered, and the operator must be told).
    bool UnreadableRace(QString* fileName = nullptr) const;
    // The operator answered the restore question: the unclean runs are not offered
    // again. Without an answer they stay, and the next start offers them.
    void DismissPreviousRuns();

    // Ends the current race (its file keeps its last state); the next change goes to a
    // new file. Called before the protocol is replaced; a reset of the model does it by
    // itself, with the rows still there.
    void BeginRace();
    // Hands a pending change to the writer at once and waits until every copy is on
    // the disk (or failed).
    void Flush();
    // Orderly end: the last state is written, the race marked as ended and the marker
    // removed.
    void Shutdown();
    // Something outside the protocol (the current row) changed.
    void ScheduleWrite();

    QString Folder() const { return folder_; }
    QString CurrentFile() const { return currentFile_; }
    QString InstanceId() const { return instanceId_; }
    // Copies on the disk so far.
    int WriteCount() const;
    // Whether the last copy (or the marker) could be written; the reason when not.
    bool Healthy() const { return healthy_; }
    QString LastError() const { return lastError_; }

    static constexpr int kKeptRaces = 200;

signals:
    // A copy could not be written (error set), or the first one after that was.
    void HealthChanged(bool healthy, const QString& error);

private:
    class Writer;

    void WritePending();
    void Enqueue(bool ended);
    void EndRace();
    void StartRace();
    QString NewRaceFile();
    std::optional<RaceSnapshot> ReadRace(const QString& path) const;
    void FindStaleMarkers();
    bool TakeMarker();
    void PruneOldRaces();
    void SetHealth(bool healthy, const QString& error);
    void WriteDone(qint64 job, bool ok, const QString& error);

    ProtocolModel& model_;
    QString folder_;
    std::shared_ptr<RaceCopyFiles> files_;
    std::function<RaceState()> raceState_;
    std::unique_ptr<Writer> writer_;
    QString instanceId_;
    QString currentFile_;
    int markerFd_ = -1;
    QString markerPath_;
    // Markers of dead runs, locked by this run until the restore question is answered.
    QList<QPair<int, QString>> staleMarkers_;
    QSet<QString> staleIds_;
    qint64 lastSequence_ = 0;
    qint64 appliedJob_ = 0;
    bool fileStarted_ = false;
    bool pending_ = false;
    bool open_ = false;
    bool healthy_ = true;
    QString lastError_;
};

} // namespace protocol
