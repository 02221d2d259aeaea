#pragma once

#include "ProtocolModel.h"
#include "core/Tick.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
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

    bool operator==(const RaceSnapshot&) const = default;
};

QByteArray SnapshotBytes(const RaceSnapshot& snapshot);
std::optional<RaceSnapshot> ParseSnapshot(const QByteArray& bytes);

// Keeps a copy of the protocol on disk that is never older than the last event: after
// every change, once the event that made it is over (one write however many cells it
// touched, and before the screen is repainted), the whole protocol is written to the
// race's own file with a temporary file, a flush to the disk and a rename. A race runs
// from start-up, a reset, a clear or a load to the next; its file is never written
// again after it, so neither a crash nor a later race or autosave can lose its times.
// A marker held while the program runs tells the next start that it was killed.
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

    CrashSafeStore(ProtocolModel& model, QString folder, std::function<RaceState()> raceState,
                   QObject* parent = nullptr);
    ~CrashSafeStore() override;

    // Creates the folder and takes the marker. Returns false when the folder cannot be
    // used; the program then runs without copies.
    bool Open();
    // The marker of an earlier run was still there: that run did not end in order.
    bool PreviousRunUnclean() const { return previousUnclean_; }
    // The newest race of an earlier run that can be read, with its file name.
    std::optional<RaceSnapshot> LastRace(QString* fileName = nullptr) const;

    // Ends the current race (its file keeps its last state); the next change goes to a
    // new file.
    void BeginRace();
    // Writes the pending change at once.
    void Flush();
    // Orderly end: the last state is written and the marker removed.
    void Shutdown();
    // Something outside the protocol (the current row) changed.
    void ScheduleWrite();

    QString Folder() const { return folder_; }
    QString CurrentFile() const { return currentFile_; }
    int WriteCount() const { return writes_; }

    static constexpr int kKeptRaces = 200;

private:
    void WritePending();
    void Write();
    QString NewRaceFile() const;
    QStringList RaceFiles() const; // newest first
    void PruneOldRaces();

    ProtocolModel& model_;
    QString folder_;
    std::function<RaceState()> raceState_;
    std::unique_ptr<QLockFile> marker_;
    QString currentFile_;
    bool fileCreated_ = false;
    bool pending_ = false;
    bool open_ = false;
    bool previousUnclean_ = false;
    int writes_ = 0;
};

} // namespace protocol
