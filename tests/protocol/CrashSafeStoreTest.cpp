/*
 * Tests a store that writes one copy of the whole race to a numbered file after each event-loop
 * turn in which the protocol model changed, and that on start-up finds the copies of runs that
 * ended without Shutdown(). The fixture builds each store over its own model and a RaceState that
 * the store reads through a lambda, so a test changes `state` before it settles. Settle lets the
 * loop hand the copy over and then waits for the write, after which WriteCount, CurrentFile and
 * reading the file back show the result. Marker files named running-<id>.lock tell live runs from
 * killed ones, and LastRace chooses which copy of a killed run is offered.
 */
#include "protocol/CrashSafeStore.h"
#include "event/EventFile.h"
#include "event/RaceCopyFile.h"
#include "protocol/ProtocolModel.h"
#include "support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using protocol::CrashSafeStore;
using protocol::ProtocolModel;
using protocol::RaceSnapshot;

namespace {

// Reads a copy back through a fresh RaceCopyFile, the same kind of reader each store here is
// handed; an empty optional means no race could be read from the path.
std::optional<RaceSnapshot> ReadRace(const QString& path) {
    return event::RaceCopyFile().Read(path);
}

// The sequence in a name is zero-padded to ten digits (see RaceFile), so sorting by name is
// sorting by sequence.
QStringList RaceFiles(const QString& folder) {
    return QDir(folder).entryList({u"race-*.chev"_s}, QDir::Files, QDir::Name);
}

// setFileTime works on an open file, hence the read-write open. Tests use this to make
// modification times disagree with sequence order.
void SetMTime(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// A model with a header and a race in it, and a store writing its copies to a folder.
// A store destroyed without Shutdown() is a program killed: its marker stays behind,
// held by nobody.
class CrashSafeStoreTest : public ::testing::Test {
protected:
    // The races folder is left uncreated, so each test decides whether the store must make it,
    // finds it ready, or finds a file in its place. WriteHeader fills row 0, which WriteRace
    // copies.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(u"races"_s);
        model.WriteHeader();
    }

    // The lambda captures `this`, so the store sees the fixture's `state` as it is when a copy is
    // taken, not as it was at construction. With expectOpen false a test still gets a working
    // store after Open() has failed.
    std::unique_ptr<CrashSafeStore> MakeStore(bool expectOpen = true) {
        auto store = std::make_unique<CrashSafeStore>(
            model, folder, std::make_unique<event::RaceCopyFile>(), [this] { return state; });
        EXPECT_EQ(store->Open(), expectOpen);
        return store;
    }

    // Fills row `row` and then grows the model by one row, so an open empty row always follows it.
    // Each call adds exactly one row, which the row counts below rely on.
    void StartRow(int row, core::Tick tick) {
        // What one Start writes within one event.
        model.SetCell(protocol::Platz, row, u"-"_s);
        model.SetCell(protocol::Split, row, u"0,00"_s);
        model.SetCell(protocol::Hidden, row, QString::number(tick));
        model.SetRowCount(model.RowCount() + 1);
        model.SetCell(protocol::Nr, row, QString::number(row));
    }

    // One event: its change, then the loop hands the copy over; wait until it is written.
    static void Settle(CrashSafeStore& store) {
        // The order matters: processEvents lets the store take the copy that this event's changes
        // queued, and only then is there something for Flush to wait on. Without processEvents,
        // WriteCount stays 0, as the first test checks.
        QCoreApplication::processEvents();
        store.Flush();
    }

    // Reads whichever file the store is currently writing, which changes on BeginRace or a reset.
    std::optional<RaceSnapshot> OnDisk(const CrashSafeStore& store) {
        return ReadRace(store.CurrentFile());
    }

    // A race file as a run with that id left it.
    void WriteRace(qint64 sequence, const QString& id, const QString& tick, bool ended) {
        // Two rows: the model's header and one row numbered 1 with Platz "-" and the given tick in
        // the Hidden column, so a test can tell the files apart by that tick.
        RaceSnapshot s;
        s.rows = {model.Row(0), QStringList{u"1"_s, u""_s, u""_s, u""_s, u""_s, u"-"_s, tick}};
        s.ended = ended;
        event::RaceCopyFile file;
        QString error;
        ASSERT_TRUE(file.Write(RaceFile(sequence, id), s, &error)) << error.toStdString();
    }

    // Sequence 41 with id X gives race-0000000041-X.chev.
    QString RaceFile(qint64 sequence, const QString& id) const {
        return QDir(folder).filePath(
            u"race-%1-%2.chev"_s.arg(sequence, 10, 10, QLatin1Char('0')).arg(id));
    }

    QTemporaryDir dir;
    QString folder;
    ProtocolModel model;
    // From the first test, the fields are currentRow, raceStarted, raceStartTick and bootId, in
    // that order.
    CrashSafeStore::RaceState state{1, false, 0, QString()};
};

} // namespace

// Several changes inside one event must give exactly one write, and a cell holding a tab, quotes,
// CR LF and non-Latin letters must come back unchanged.
TEST_F(CrashSafeStoreTest, OneWritePerEventHoldingEveryCell) {
    auto store = MakeStore();
    state = {2, true, -7, u"boot-1"_s};
    StartRow(1, -7);
    model.SetCell(protocol::Fahrer, 1, u"Dvořák\tund \"Łukasz\"\r\n"_s);
    // Before the loop runs, the changes are only in the model.
    EXPECT_EQ(store->WriteCount(), 0) << "nothing is taken inside the event";
    Settle(*store);
    EXPECT_EQ(store->WriteCount(), 1);

    const auto disk = OnDisk(*store);
    ASSERT_TRUE(disk);
    ASSERT_EQ(disk->rows.size(), model.RowCount());
    // Every cell of every row is compared, the hidden tick included.
    for (int r = 0; r < model.RowCount(); ++r) {
        EXPECT_EQ(disk->rows[r], model.Row(r)) << "row " << r;
    }
    EXPECT_EQ(disk->rows[1][protocol::Hidden], u"-7"_s);
    EXPECT_EQ(disk->currentRow, 2);
    EXPECT_TRUE(disk->raceStarted);
    EXPECT_EQ(disk->raceStartTick, -7);
    EXPECT_EQ(disk->bootId, u"boot-1"_s);
    EXPECT_FALSE(disk->ended);
    EXPECT_TRUE(disk->savedAt.isValid());
    // The copy is an event file: a plain race, with nothing beside the file but its log.
    const auto asEvent = event::EventFile::Read(store->CurrentFile());
    // The same file must also read as an event file, not only as a race copy.
    ASSERT_TRUE(asEvent);
    EXPECT_TRUE(event::IsPlainRace(asEvent->event));
}

// Between events the copy is deleted, or swapped for a same-named file of foreign bytes. The next
// copy must stand at the same path again and hold all rows, including those written before the
// loss.
TEST_F(CrashSafeStoreTest, RaceFileRemovedOrReplacedUnderTheWriterIsMadeAgain) {
    auto store = MakeStore();
    StartRow(1, 10);
    Settle(*store);
    const QString path = store->CurrentFile();
    // Removed (a cleaning tool), then replaced by a file of the same name.
    const std::function<void()> attacks[] = {
        [&] { ASSERT_TRUE(QFile::remove(path)); },
        [&] {
            ASSERT_TRUE(QFile::remove(path));
            QFile other(path);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("not a race");
        },
    };
    // Row 1 was started above, so the loop continues at row 2.
    int row = 2;
    for (const auto& attack : attacks) {
        attack();
        StartRow(row, 10 * row);
        Settle(*store);
        const auto disk = ReadRace(path);
        ASSERT_TRUE(disk) << "row " << row;
        EXPECT_EQ(disk->rows.size(), model.RowCount()) << "every start is in the new file";
        // Row 2 carries tick 20 and row 3 carries tick 30.
        EXPECT_EQ(disk->rows[row][protocol::Hidden], QString::number(10 * row));
        ++row;
    }
}

// Forty events each queue a copy that is written behind while the model keeps changing. The first
// race's file must end with its final state, not with one of the copies still in flight.
TEST_F(CrashSafeStoreTest, CopiesReachTheDiskInTheirOrderWhileTheModelGoesOn) {
    auto store = MakeStore();
    for (int i = 1; i <= 40; ++i) {
        StartRow(i, 1000 * i);
        QCoreApplication::processEvents(); // one copy per event, written behind
    }
    const QString first = store->CurrentFile();
    store->BeginRace();
    StartRow(1, 7); // the old rows stay in their file, the new race starts over them
    Settle(*store);
    const auto old = ReadRace(first);
    ASSERT_TRUE(old);
    // Forty StartRow calls each add one row, so 42 rows is the model as it was just before
    // BeginRace.
    EXPECT_EQ(old->rows.size(), 42) << "the last state of the first race, not an earlier one";
    EXPECT_TRUE(old->ended);
    // The new race's copy goes to a new file and holds the tick of the row started after
    // BeginRace.
    EXPECT_EQ(OnDisk(*store)->rows[1][protocol::Hidden], u"7"_s);
}

// Only the row count grows and no cell is set, so there is nothing worth keeping and no file may
// appear.
TEST_F(CrashSafeStoreTest, RaceWithoutDataLeavesNoFile) {
    auto store = MakeStore();
    model.SetRowCount(3);
    Settle(*store);
    EXPECT_TRUE(RaceFiles(folder).isEmpty());
}

// ClearData runs in the same event as the Zeit change. The old file must still get that change, be
// marked ended, and the store must move on to a new file.
TEST_F(CrashSafeStoreTest, ResetStartsANewRaceAndKeepsTheOldOne) {
    auto store = MakeStore();
    StartRow(1, 1000);
    model.SetCell(protocol::Zeit, 1, u"12,34"_s); // same event as the reset below
    const QString first = store->CurrentFile();
    model.ClearData();
    Settle(*store);
    const auto old = ReadRace(first);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->rows[1][protocol::Zeit], u"12,34"_s) << "written before the rows went";
    EXPECT_TRUE(old->ended);
    EXPECT_NE(store->CurrentFile(), first);

    StartRow(1, 5000);
    Settle(*store);
    // Both races are kept: the old one in its own file, the new one in another.
    EXPECT_EQ(RaceFiles(folder).size(), 2);
    EXPECT_EQ(ReadRace(first)->rows[1][protocol::Hidden], u"1000"_s);
    EXPECT_EQ(OnDisk(*store)->rows[1][protocol::Hidden], u"5000"_s);
}

// Shutdown removes a run's marker; a store dropped without it leaves the marker behind unheld. A
// second store in the same process shows that a repeated process id does not hide the killed run.
TEST_F(CrashSafeStoreTest, KilledRunIsRecognisedAndItsLastRaceOffered) {
    {
        auto store = MakeStore();
        StartRow(1, 111);
        Settle(*store);
        store->Shutdown();
    }
    auto clean = MakeStore();
    EXPECT_FALSE(clean->PreviousRunUnclean()) << "orderly end";
    // After an orderly end there is nothing to offer.
    EXPECT_FALSE(clean->LastRace());
    QString killedId;
    {
        // Killed in this same process: a process id that comes again must not matter.
        auto killed = MakeStore();
        killedId = killed->InstanceId();
        StartRow(2, 222);
        Settle(*killed);
    }
    // Only after `clean` ends is the killed store's marker the one left behind for `next`.
    clean->Shutdown();
    clean.reset();

    auto next = MakeStore();
    EXPECT_TRUE(next->PreviousRunUnclean());
    const auto last = next->LastRace();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->race.rows[2][protocol::Hidden], u"222"_s);
    EXPECT_FALSE(last->newerUnreadable);

    // A newer copy of the killed run that cannot be read is passed over for the one
    // before it, and the offer says so.
    QFile broken(RaceFile(9999999999, killedId));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // These bytes are not a race copy, so the reader must fail on the file.
    broken.write(QByteArray("SQLite format 3").append('\0').append(200, '\x7f'));
    broken.close();
    const auto again = next->LastRace();
    ASSERT_TRUE(again);
    // The offer falls back to the killed run's last readable copy and flags that a newer one could
    // not be read.
    EXPECT_EQ(again->fileName, last->fileName);
    EXPECT_TRUE(again->newerUnreadable);

    // Unanswered (the program ended before the question was), it is offered again ...
    next->Shutdown();
    next.reset();
    next = MakeStore();
    ASSERT_TRUE(next->LastRace());
    // ... and once answered, no more.
    next->DismissPreviousRuns();
    next->Shutdown();
    next.reset();
    next = MakeStore();
    EXPECT_FALSE(next->PreviousRunUnclean());
}

// Two stores in one folder, each with its own marker. The living first store must not count as a
// crash, while the second, dropped without Shutdown, must. The second is given an empty function
// for its race state.
TEST_F(CrashSafeStoreTest, EachInstanceHasItsOwnMarker) {
    auto first = MakeStore();
    ProtocolModel otherModel;
    otherModel.WriteHeader();
    {
        CrashSafeStore second(otherModel, folder, std::make_unique<event::RaceCopyFile>(), {});
        ASSERT_TRUE(second.Open());
        EXPECT_FALSE(second.PreviousRunUnclean()) << "the first one is alive";
        otherModel.SetCell(protocol::Nr, 1, u"77"_s);
        QCoreApplication::processEvents();
        second.Flush();
        // The second instance is killed; the first goes on.
    }
    // The third store finds the second's unheld marker; the first's marker is still held.
    CrashSafeStore third(otherModel, folder, std::make_unique<event::RaceCopyFile>(), {});
    ASSERT_TRUE(third.Open());
    EXPECT_TRUE(third.PreviousRunUnclean());
    const auto last = third.LastRace();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->race.rows[1][protocol::Nr], u"77"_s) << "the killed one's race";
    // The first instance still runs: its race is not offered, it sees no crash of its own.
    EXPECT_FALSE(first->PreviousRunUnclean());
}

// Which copy counts as newest follows the sequence in the name, not the file dates.
TEST_F(CrashSafeStoreTest, NewestRaceIsTheOneWithTheHighestSequenceWhateverTheClock) {
    QString older;
    QString newer;
    {
        auto store = MakeStore();
        StartRow(1, 1);
        Settle(*store);
        older = store->CurrentFile();
        store->BeginRace();
        StartRow(2, 2);
        Settle(*store);
        newer = store->CurrentFile();
    }
    // A clock battery that died: the newest file carries a date from last week.
    SetMTime(newer, QDateTime::currentDateTime().addDays(-7));
    // Dates reversed against sequence: the newer file is a week old, and the older one is a minute
    // in the future.
    SetMTime(older, QDateTime::currentDateTime().addSecs(60));
    auto next = MakeStore();
    const auto last = next->LastRace();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->fileName, newer);
    EXPECT_EQ(last->race.rows[2][protocol::Hidden], u"2"_s);
}

// There are kKeptRaces + 9 ended races of otherId (sequences 2 to kKeptRaces + 10) and one unended
// race of a run whose marker is unheld. With K kept, pruning leaves sequences 11 to K + 10, plus
// the crashed race, even though that race is the oldest.
TEST_F(CrashSafeStoreTest, PruningKeepsRacesThatDidNotEndInOrder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString crashedId = u"a000000000000001"_s;
    const QString otherId = u"b000000000000002"_s;
    // The crashed race is the oldest by sequence and by modification time.
    WriteRace(1, crashedId, u"4711"_s, false);
    SetMTime(RaceFile(1, crashedId), QDateTime::currentDateTime().addDays(-30));
    for (int i = 2; i <= CrashSafeStore::kKeptRaces + 10; ++i) {
        WriteRace(i, otherId, QString::number(i), true);
    }
    // An empty marker file that no one holds, as a killed run leaves it.
    QFile marker(QDir(folder).filePath(u"running-%1.lock"_s.arg(crashedId)));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    auto store = MakeStore();
    const QStringList files = RaceFiles(folder);
    // The store has written nothing of its own yet, so only the kept races and the crashed one
    // remain.
    EXPECT_EQ(files.size(), CrashSafeStore::kKeptRaces + 1);
    EXPECT_TRUE(files.contains(u"race-0000000001-%1.chev"_s.arg(crashedId)));
    EXPECT_FALSE(files.contains(u"race-0000000002-%1.chev"_s.arg(otherId)));
    EXPECT_TRUE(files.contains(u"race-0000000011-%1.chev"_s.arg(otherId)));
    const auto last = store->LastRace();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->race.rows[1][protocol::Hidden], u"4711"_s);
    // A new race follows the highest sequence, not a clock.
    EXPECT_TRUE(store->CurrentFile().contains(
        u"race-%1-"_s.arg(CrashSafeStore::kKeptRaces + 11, 10, 10, QLatin1Char('0'))));
}

// Write failures make the store unhealthy and set LastError. The first copy that succeeds makes it
// healthy again and holds every row, including rows started while writing failed.
TEST_F(CrashSafeStoreTest, FailingCopiesAreReportedUntilOneSucceeds) {
    // A file where the folder should be: nothing can be written.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto store = MakeStore(false);
    EXPECT_FALSE(store->Healthy()) << "known at start-up, before the first start";
    QSignalSpy health(store.get(), &CrashSafeStore::HealthChanged);
    StartRow(1, 1);
    Settle(*store);
    EXPECT_FALSE(store->Healthy());
    EXPECT_FALSE(store->LastError().isEmpty());

    // With the blocker gone, the next copy can create the folder.
    ASSERT_TRUE(QFile::remove(folder));
    StartRow(2, 2);
    Settle(*store);
    EXPECT_TRUE(store->Healthy());
    ASSERT_FALSE(health.isEmpty());
    // The last HealthChanged signal carried true.
    EXPECT_TRUE(health.constLast().at(0).toBool());
    const auto disk = OnDisk(*store);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->rows[2][protocol::Hidden], u"2"_s) << "every start, also those before";
    EXPECT_EQ(QDir(folder).entryList({u"running-*.lock"_s}, QDir::Files).size(), 1)
        << "marked as running once the folder could be written";

    // A full disk.
    {
        // Writes over 100 bytes fail while this object lives.
        const testsupport::FileSizeLimit full(100);
        ASSERT_TRUE(full.Active());
        StartRow(3, 3);
        Settle(*store);
    }
    EXPECT_FALSE(store->Healthy());
    // A failed write leaves the previous copy readable in place.
    EXPECT_EQ(OnDisk(*store)->rows[2][protocol::Hidden], u"2"_s) << "the last good copy stays";
    StartRow(4, 4);
    Settle(*store);
    EXPECT_TRUE(store->Healthy());
}

TEST_F(CrashSafeStoreTest, ReadOnlyFolderAfterACrashStillOffersTheRace) {
    {
        auto killed = MakeStore();
        StartRow(1, 31);
        Settle(*killed);
    }
    // All write bits are removed from both folders, so the store can neither write copies nor
    // place its marker.
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readOnly));
    ASSERT_TRUE(QFile::setPermissions(folder, readOnly));
    // Root writes anywhere: take the rights of an ordinary user for the read-only part.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    {
        // Open fails and the store is unhealthy, but reading the killed run's copy still works.
        auto store = MakeStore(false);
        EXPECT_FALSE(store->Healthy());
        EXPECT_TRUE(store->PreviousRunUnclean());
        const auto last = store->LastRace();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->race.rows[1][protocol::Hidden], u"31"_s);
    }
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    // Write bits are restored so QTemporaryDir can remove the tree afterwards.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::WriteOwner);
}

// An older layout: a single running.lock and race files named without a sequence, ending in .json.
// Of the two, the one whose name sorts later, with tick "2", must be offered.
TEST_F(CrashSafeStoreTest, RaceOfAnEarlierVersionIsOfferedAfterItsCrash) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // Its one marker, left by a killed process: a child takes the lock and ends without
    // releasing it.
    const pid_t pid = ::fork();
    // _exit skips destructors, so the QLockFile is never unlocked and its file stays behind,
    // naming a process that has ended.
    if (pid == 0) {
        QLockFile lock(QDir(folder).filePath(u"running.lock"_s));
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must have taken the lock; otherwise there is no marker to find.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const auto& [name, tick] : {std::pair{u"race-20261216-180000-000-77.json"_s, u"1"_s},
                                     std::pair{u"race-20261217-101500-123-4567.json"_s, u"2"_s}}) {
        RaceSnapshot s;
        s.rows = {model.Row(0), QStringList{u"5"_s, u""_s, u""_s, u""_s, u""_s, u"-"_s, tick}};
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(protocol::SnapshotBytes(s));
    }
    auto store = MakeStore();
    EXPECT_TRUE(store->PreviousRunUnclean());
    const auto last = store->LastRace();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->race.rows[1][protocol::Hidden], u"2"_s);
}

// A .json copy with sequence 41 and an unheld marker. It must be offered, and the store's own file
// must continue at sequence 42 with the store's id and the .chev ending.
TEST_F(CrashSafeStoreTest, SequencedCopyOfAnEarlierVersionIsOfferedAndCountedOn) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString killedId = u"c000000000000003"_s;
    RaceSnapshot s;
    s.rows = {model.Row(0), QStringList{u"9"_s, u""_s, u""_s, u""_s, u""_s, u"-"_s, u"99"_s}};
    QFile copy(QDir(folder).filePath(u"race-0000000041-%1.json"_s.arg(killedId)));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(protocol::SnapshotBytes(s));
    copy.close();
    QFile marker(QDir(folder).filePath(u"running-%1.lock"_s.arg(killedId)));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    auto store = MakeStore();
    const auto last = store->LastRace();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->race.rows[1][protocol::Hidden], u"99"_s);
    EXPECT_TRUE(
        store->CurrentFile().endsWith(u"race-0000000042-%1.chev"_s.arg(store->InstanceId())))
        << store->CurrentFile().toStdString();
}

// Fields written by SnapshotBytes must parse back equal, and damaged input must give no snapshot.
TEST(RaceSnapshot, ReadsBackWhatWasWrittenAndRejectsDamage) {
    RaceSnapshot s;
    s.rows = {QStringList{u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s,
                          u"Platz"_s, u"*"_s},
              QStringList{u"1"_s, u" "_s, u""_s, u"1:00.00,00"_s, u""_s, u"1"_s, u"3600000"_s}};
    s.currentRow = 1;
    s.raceStarted = true;
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int; this is the smallest
    // 32-bit tick.
    s.raceStartTick = -2147483647 - 1;
    s.canSort = true;
    s.ended = true;
    s.savedAt = QDateTime(QDate(2026, 5, 3), QTime(14, 7, 1, 250), Qt::UTC);
    EXPECT_EQ(protocol::ParseSnapshot(protocol::SnapshotBytes(s)), s);

    const QByteArray good = protocol::SnapshotBytes(s);
    // Rejected: a cut-off document, a JSON array in place of an object, and a format number other
    // than 1.
    for (const QByteArray& bad : {good.left(good.size() / 2), QByteArray("[]"),
                                  QByteArray(good).replace("\"format\":1", "\"format\":2")}) {
        EXPECT_FALSE(protocol::ParseSnapshot(bad)) << bad.constData();
    }
}
