/*
 * Tests the per-event station journal. Add sorts each impulse into Added, Duplicate, Conflict or
 * Failed by its (station, seq) pair. The contents and each station's last sequence number survive
 * reopening the file and stay separate per event id. A station's own impulses stay listed by
 * Unacked until each named peer has acknowledged them, and the file uses WAL mode with only
 * station_-prefixed tables. Each test works in its own temporary directory.
 */
#include "station/StationJournal.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace station;

namespace {

// wallMs comes from seq (seq 3 gives 3000), so two calls with the same arguments give equal
// impulses, which the Duplicate case and the equality check after reopening rely on.
Impulse Make(const QString& station, std::int64_t seq, ImpulseKind kind = ImpulseKind::Stop) {
    Impulse impulse;
    impulse.eventId = u"e1"_s;
    impulse.stationId = station;
    impulse.role = StationRole::Ziel;
    impulse.seq = seq;
    impulse.kind = kind;
    // Only start impulses carry a car number, here simply the seq.
    if (kind == ImpulseKind::Start) {
        impulse.nr = static_cast<int>(seq);
    }
    impulse.wallMs = 1000 * seq;
    return impulse;
}

std::vector<std::int64_t> Seqs(const std::vector<Impulse>& impulses) {
    std::vector<std::int64_t> seqs;
    for (const Impulse& impulse : impulses) {
        seqs.push_back(impulse.seq);
    }
    return seqs;
}

class StationJournalTest : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(u"race.db"_s); }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(StationJournalTest, KeepsEachImpulseOnceAndSurvivesReopening) {
    {
        StationJournal journal(Path(), u"e1"_s);
        ASSERT_TRUE(journal.IsOpen()) << journal.LastError().toStdString();
        // The second argument is true for the station's own "ziel" impulses and false for the
        // peer's start impulse, which the unacknowledged test calls not ours to resend.
        EXPECT_EQ(journal.Add(Make(u"ziel"_s, 1), true), IStationJournal::Append::Added);
        EXPECT_EQ(journal.Add(Make(u"start"_s, 1, ImpulseKind::Start), false),
                  IStationJournal::Append::Added);
        EXPECT_EQ(journal.Add(Make(u"ziel"_s, 2), true), IStationJournal::Append::Added);
        // The same (station, seq) again, as a resent copy would bring it.
        EXPECT_EQ(journal.Add(Make(u"start"_s, 1, ImpulseKind::Start), false),
                  IStationJournal::Append::Duplicate);
        // A different impulse under a number already taken replaces nothing.
        Impulse other = Make(u"start"_s, 1, ImpulseKind::Start);
        other.nr = 99;
        EXPECT_EQ(journal.Add(other, false), IStationJournal::Append::Conflict);
    }
    // The first journal is destroyed at the closing brace, so this one reads only what reached the
    // file.
    StationJournal reopened(Path(), u"e1"_s);
    EXPECT_EQ(reopened.LastSeq(u"ziel"_s), 2);
    EXPECT_EQ(reopened.LastSeq(u"start"_s), 1);
    // A station never seen gives 0, so its first impulse would be number 1.
    EXPECT_EQ(reopened.LastSeq(u"zentrale"_s), 0);
    const auto all = reopened.Impulses();
    ASSERT_EQ(all.size(), 3u);
    // The start impulse is expected between the two finishes, the order in which they were added.
    EXPECT_EQ(all[1], Make(u"start"_s, 1, ImpulseKind::Start));
    // Another event in the same file sees none of them.
    StationJournal other(Path(), u"e2"_s);
    EXPECT_TRUE(other.Impulses().empty());
    EXPECT_EQ(other.LastSeq(u"ziel"_s), 0);
}

TEST_F(StationJournalTest, OwnImpulsesStayUnacknowledgedUntilEveryPeerAnswered) {
    StationJournal journal(Path(), u"e1"_s);
    for (int seq = 1; seq <= 3; ++seq) {
        journal.Add(Make(u"ziel"_s, seq), true);
    }
    journal.Add(Make(u"start"_s, 1, ImpulseKind::Start), false); // not ours to resend
    journal.MarkAcked(u"ziel"_s, 2, u"start"_s);
    journal.MarkAcked(u"ziel"_s, 3, u"start"_s);
    journal.MarkAcked(u"ziel"_s, 3, u"zentrale"_s);
    journal.MarkAcked(u"ziel"_s, 3, u"zentrale"_s); // a repeated answer changes nothing

    // seq 1 has no answer, seq 2 only start's, seq 3 both; with no peers named only seq 1 is
    // listed, with start alone still seq 1, with both peers seq 1 and 2, and the start impulse
    // never, since it is not own.
    EXPECT_EQ(Seqs(journal.Unacked({})), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(Seqs(journal.Unacked({u"start"_s})), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(Seqs(journal.Unacked({u"start"_s, u"zentrale"_s})),
              (std::vector<std::int64_t>{1, 2}));
}

TEST_F(StationJournalTest, WritesDurablyAndOnlyIntoItsOwnTables) {
    {
        StationJournal journal(Path(), u"e1"_s);
        ASSERT_TRUE(journal.IsOpen());
        journal.Add(Make(u"ziel"_s, 1), true);
        // A second named connection reads the same file; removeDatabase comes after the scope so
        // the database and query objects are gone before the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"journal-check"_s);
        db.setDatabaseName(Path());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(u"PRAGMA journal_mode"_s) && query.next());
        EXPECT_EQ(query.value(0).toString(), u"wal"_s);
        // The escaped underscore keeps LIKE from treating it as any single character, so any row
        // returned is a table not prefixed "station_".
        ASSERT_TRUE(query.exec(u"SELECT name FROM sqlite_master WHERE type = 'table' AND "
                               "name NOT LIKE 'station\\_%' ESCAPE '\\'"_s));
        EXPECT_FALSE(query.next()) << query.value(0).toString().toStdString();
    }
    QSqlDatabase::removeDatabase(u"journal-check"_s);
}

TEST_F(StationJournalTest, AJournalThatCannotBeOpenedRefusesImpulses) {
    // The folder does not exist, so the journal cannot open, and Add then answers Failed instead
    // of dropping the impulse silently.
    StationJournal journal(dir_.filePath(u"missing/folder/race.db"_s), u"e1"_s);
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_EQ(journal.Add(Make(u"ziel"_s, 1), true), IStationJournal::Append::Failed);
}
