#include "event/EventFile.h"
#include "event/EventFileSql.h"
#include "support/Eventually.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using event::EventFile;
using event::JournalEntry;
using event::JournalKind;
using event::RunEntry;

namespace {

QDateTime Wall(int hour, int minute, int second, int ms) {
    return QDateTime(QDate(2026, 6, 13), QTime(hour, minute, second, ms));
}

RunEntry Entry(const QString& nr, std::optional<std::int32_t> rawMs, event::RunStatus status,
               std::optional<core::Tick> start, std::optional<core::Tick> finish) {
    RunEntry entry;
    entry.nr = nr;
    entry.rawMs = rawMs;
    entry.penaltyCounts = {1, 0, 2};
    entry.status = status;
    entry.startTick = start;
    entry.finishTick = finish;
    if (start) {
        entry.startWall = Wall(10, 0, 5, 123);
    }
    if (finish) {
        entry.finishWall = Wall(10, 1, 7, 9);
    }
    return entry;
}

// Every field of an event set to something other than its default; the ticks straddle the
// 32-bit wrap.
event::Event FullEvent() {
    event::Event ev;
    ev.name = u"Bergslalom Großröhrsdorf"_s;
    ev.date = QDate(2026, 6, 13);
    ev.place = u"Kamenz"_s;
    ev.organiser = u"MSC Oberlausitz e.V."_s;
    ev.classes = {{u"G1"_s, 2}, {u"F9 über 2000 cm³"_s, 1}};
    ev.crews = {{u"7"_s, u"Jörg Müller/Anna Weiß"_s, u"Golf II"_s, u"G1"_s},
                {u"12a"_s, u"Ümit Öz"_s, u"BMW 325i"_s, u"F9 über 2000 cm³"_s},
                {u" 3 "_s, u""_s, u""_s, u""_s}};
    ev.rules.counting = event::Counting::SumBestK;
    ev.rules.bestK = 3;
    ev.rules.penalties = {{u"Pylone"_s, 2000}, {u"Tor"_s, 10000}, {u"Frühstart"_s, 5000}};
    ev.rules.missingRun = event::MissingRun::LeaveOut;
    ev.rules.tieBreak = event::TieBreak::BestSingleRuns;
    event::Run training{u"Training"_s, event::RunKind::Training, {}};
    training.entries = {
        Entry(u"7"_s, 61234, event::RunStatus::Ok, -5000, 56234),
        Entry(u"12a"_s, std::nullopt, event::RunStatus::Ausgefallen, 2147480000, std::nullopt),
        Entry(u" 3 "_s, std::nullopt, event::RunStatus::NichtGestartet, std::nullopt,
              std::nullopt)};
    event::Run first{u"1. Lauf"_s, event::RunKind::Scored, {}};
    first.entries = {Entry(u"12a"_s, 0, event::RunStatus::Disqualifiziert, 0, 0)};
    ev.runs = {training, first};
    return ev;
}

JournalEntry Line(JournalKind kind, int run, const QString& nr, const QString& newValue) {
    JournalEntry line;
    line.kind = kind;
    line.run = run;
    line.nr = nr;
    line.oldValue = u"1:01,23"_s;
    line.newValue = newValue;
    line.tick = -17;
    line.wallMs = 1781340000123;
    line.stationId = u"ziel"_s;
    line.stationSeq = 4294967301ULL;
    line.who = u"Zeitnahme Jürgen"_s;
    return line;
}

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList Listing(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Statements run on the file directly, as another program (or a careless one) would.
bool RawSql(const QString& path, const QStringList& statements, QString* error = nullptr) {
    static int count = 0;
    const QString name = u"raw-%1"_s.arg(++count);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            if (ok && !query.exec(sql)) {
                ok = false;
                if (error) {
                    *error = query.lastError().text();
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The file and its log as a program killed right after the statement leaves them.
void KilledWith(const QString& path, const QString& statement) {
    const QString name = u"killed"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& sql :
             {u"PRAGMA locking_mode = EXCLUSIVE"_s, u"PRAGMA wal_autocheckpoint = 0"_s,
              u"PRAGMA journal_mode = WAL"_s, statement}) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        }
        ASSERT_TRUE(QFile::copy(path, path + u"-main"_s));
        ASSERT_TRUE(QFile::copy(path + u"-wal"_s, path + u"-log"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + u"-main"_s, path));
    ASSERT_TRUE(QFile::rename(path + u"-log"_s, path + u"-wal"_s));
}

// The helper program that writes an event file as another process.
QString ProbePath() {
    return QStringLiteral(CHRONIVO_BINARY_DIR "/tests/event_file_probe");
}

std::vector<quint64> Seqs(const QSignalSpy& spy) {
    std::vector<quint64> seqs;
    for (const QList<QVariant>& args : spy) {
        seqs.push_back(args.at(0).toULongLong());
    }
    return seqs;
}

class EventFileTest : public ::testing::Test {
public:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }
    // A file holding the full event and a few committed changes.
    QString MakeEventFile(const QString& name) {
        const QString path = PathOf(name);
        EventFile file;
        QString error;
        EXPECT_TRUE(file.Create(path, FullEvent(), &error)) << error.toStdString();
        file.AppendJournal(Line(JournalKind::Start, 0, u"7"_s, u""_s));
        file.UpsertRunEntry(1, Entry(u"7"_s, 59000, event::RunStatus::Ok, 100, 59100));
        file.Close();
        return path;
    }

protected:
    QTemporaryDir dir_;
};

// A full event survives the file with every kind of change applied after it was created,
// and the signals report each change once, in order.
TEST_F(EventFileTest, EveryChangeComesBackFromTheFile) {
    const QString path = PathOf(u"bergslalom.chev"_s);
    EventFile file;
    QSignalSpy committed(&file, &EventFile::Committed);
    QSignalSpy failed(&file, &EventFile::WriteFailed);
    QString error;
    ASSERT_TRUE(file.Create(path, FullEvent(), &error)) << error.toStdString();

    std::vector<quint64> queued;
    queued.push_back(file.SetHeader(u"Slalom"_s, QDate(2026, 7, 1), u"Görlitz"_s, u"AC Görlitz"_s));
    event::Rules rules;
    rules.counting = event::Counting::BestRun;
    rules.penalties = {{u"Kegel"_s, 1000}};
    queued.push_back(file.SetRules(rules));
    queued.push_back(file.SetClasses({{u"H"_s, 0}}));
    auto crews = FullEvent().crews;
    crews.push_back({u"99"_s, u"Neu"_s, u"Trabant"_s, u"H"_s});
    queued.push_back(file.SetCrews(crews));
    queued.push_back(file.AddRun({u"2. Lauf"_s, event::RunKind::Scored, {}}));
    queued.push_back(file.RenameRun(0, u"Freies Training"_s));
    // An existing Nr. is replaced in place, a new one goes to the end of the run.
    queued.push_back(file.UpsertRunEntry(
        0, Entry(u"12a"_s, 70001, event::RunStatus::Ok, 2147480000, -2147483000)));
    queued.push_back(
        file.UpsertRunEntry(0, Entry(u"99"_s, std::nullopt, event::RunStatus::Ok, 5, {})));
    queued.push_back(file.AppendJournal(Line(JournalKind::Correction, 0, u"12a"_s, u"x"_s)));
    queued.push_back(file.RecordTime(2, Entry(u"7"_s, 60000, event::RunStatus::Ok, 1, 60001),
                                     Line(JournalKind::Stop, 2, u"7"_s, u"1:00,00"_s)));
    queued.push_back(file.Publish(true, Wall(17, 30, 0, 0)));
    // Changes the file cannot take are refused before they are queued.
    EXPECT_EQ(file.RenameRun(7, u"x"_s), 0u);
    EXPECT_EQ(file.UpsertRunEntry(-1, RunEntry{}), 0u);

    std::vector<quint64> expected;
    for (quint64 seq = 1; seq <= queued.size(); ++seq) {
        expected.push_back(seq);
    }
    EXPECT_EQ(queued, expected);
    // The signals arrive through the event loop without anyone waiting for the thread.
    EXPECT_TRUE(testsupport::Eventually([&] { return committed.size() == int(queued.size()); }));
    file.Flush();
    EXPECT_EQ(Seqs(committed), expected);
    EXPECT_TRUE(failed.isEmpty()) << failed.value(0).value(0).toString().toStdString();

    const auto& entries = file.CurrentEvent().runs[0].entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].nr, u"12a"_s);
    EXPECT_EQ(entries[1].rawMs, 70001);
    EXPECT_EQ(entries[3].nr, u"99"_s);

    const event::EventFileContent inMemory = file.Content();
    file.Close();
    // A closed file is one file: it can be copied to a stick as it is.
    EXPECT_EQ(Listing(dir_.path()), QStringList{u"bergslalom.chev"_s});

    const auto read = EventFile::Read(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, inMemory);
    ASSERT_EQ(read->journal.size(), 2u);
    EXPECT_EQ(read->journal[0].seq, 9u);
    EXPECT_EQ(read->journal[1].seq, 10u);
    EXPECT_EQ(read->lastSeq, 11u);

    // Opened again, numbering goes on after the last change.
    EventFile again;
    ASSERT_TRUE(again.Open(path, &error)) << error.toStdString();
    EXPECT_EQ(again.Content(), inMemory);
    EXPECT_EQ(again.AppendJournal(Line(JournalKind::Undo, 2, u"7"_s, u""_s)), 12u);
}

// The plain race the program keeps for a race without an event: no name, no date, one run.
TEST_F(EventFileTest, PlainRaceRoundTrip) {
    const QString path = PathOf(u"rennen.chev"_s);
    EventFile file;
    QString error;
    ASSERT_TRUE(file.Create(path, event::PlainRaceEvent(), &error)) << error.toStdString();
    RunEntry entry = Entry(u"1"_s, 12345, event::RunStatus::Ok, 10, 12355);
    entry.penaltyCounts.clear();
    file.RecordTime(0, entry, Line(JournalKind::Stop, 0, u"1"_s, u"12,34"_s));
    file.Close();
    const auto read = EventFile::Read(path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(event::IsPlainRace(read->event));
    EXPECT_FALSE(read->event.date.isValid());
    ASSERT_EQ(read->event.runs.size(), 1u);
    ASSERT_EQ(read->event.runs[0].entries.size(), 1u);
    EXPECT_EQ(read->event.runs[0].entries[0], entry);
    EXPECT_FALSE(read->publication.has_value());
}

// A file that must not be opened is refused with the operator's reason and stays exactly
// as it was: the same bytes and nothing new beside it.
TEST_F(EventFileTest, RefusedFilesStayUntouched) {
    struct Case {
        const char* name;
        std::function<void(EventFileTest&, const QString&)> make;
        QString reason;
    };
    const auto fromEvent = [](const std::function<void(const QString&)>& change) {
        return [change](EventFileTest& test, const QString& path) {
            QFile::rename(test.MakeEventFile(u"source.chev"_s), path);
            change(path);
        };
    };
    const std::vector<Case> cases = {
        {"newer version", fromEvent([](const QString& path) {
             ASSERT_TRUE(RawSql(
                 path, {u"PRAGMA user_version = %1"_s.arg(event::sqlfile::kSchemaVersion + 1)}));
         }),
         u"wurde mit einer neueren Version geschrieben"_s},
        {"newer version only in the log", fromEvent([](const QString& path) {
             // What a killed program left: the change is in the log, the header in the
             // main file is still the old one.
             KilledWith(path, u"PRAGMA user_version = 9"_s);
             ASSERT_EQ(Bytes(path).at(63), 1);
         }),
         u"wurde mit einer neueren Version geschrieben"_s},
        {"damaged page", fromEvent([](const QString& path) {
             QByteArray bytes = Bytes(path);
             ASSERT_GT(bytes.size(), 3 * 4096);
             bytes.replace(2 * 4096, 4096, QByteArray(4096, '\xA5'));
             WriteBytes(path, bytes);
         }),
         u"ist beschädigt"_s},
        {"cut short",
         fromEvent([](const QString& path) { WriteBytes(path, Bytes(path).left(4096 + 100)); }),
         u"ist beschädigt"_s},
        {"table missing",
         fromEvent([](const QString& path) { ASSERT_TRUE(RawSql(path, {u"DROP TABLE crews"_s})); }),
         u"ist beschädigt"_s},
        {"value never written", fromEvent([](const QString& path) {
             ASSERT_TRUE(RawSql(path, {u"UPDATE run_entries SET status = 42"_s}));
         }),
         u"ist beschädigt"_s},
        {"other SQLite file",
         [](EventFileTest&, const QString& path) {
             ASSERT_TRUE(RawSql(
                 path, {u"CREATE TABLE crews(nr TEXT)"_s, u"INSERT INTO crews VALUES ('7')"_s}));
         },
         u"ist keine Veranstaltungsdatei"_s},
        {"text file",
         [](EventFileTest&, const QString& path) {
             WriteBytes(path, "Nr;Fahrer\n7;J\xC3\xB6rg M\xC3\xBCller\n");
         },
         u"ist keine Veranstaltungsdatei"_s},
        {"empty file", [](EventFileTest&, const QString& path) { WriteBytes(path, {}); },
         u"ist keine Veranstaltungsdatei"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"event.chev"_s);
        c.make(*this, path);
        const QByteArray before = Bytes(path);
        const QByteArray logBefore = Bytes(path + u"-wal"_s);
        const QStringList listing = Listing(folder.path());

        EventFile file;
        QString error;
        EXPECT_FALSE(file.Open(path, &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_TRUE(error.contains(u"event.chev"_s)) << error.toStdString();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.AppendJournal(Line(JournalKind::Start, 0, u"7"_s, u""_s)), 0u);

        EXPECT_EQ(Bytes(path), before);
        EXPECT_EQ(Bytes(path + u"-wal"_s), logBefore);
        EXPECT_EQ(Listing(folder.path()), listing);
    }
}

// A new file that cannot be written leaves the event where it was, still taking changes.
TEST_F(EventFileTest, FailedCreateOrSaveAsKeepsTheCurrentFile) {
    const QString missingFolder = PathOf(u"fehlt/event.chev"_s);
    EventFile file;
    QString error;
    EXPECT_FALSE(file.Create(missingFolder, FullEvent(), &error));
    EXPECT_TRUE(error.contains(u"kann nicht als"_s)) << error.toStdString();
    EXPECT_FALSE(file.IsOpen());

    const QString path = PathOf(u"event.chev"_s);
    ASSERT_TRUE(file.Create(path, FullEvent()));
    for (const QString& target : {missingFolder, path}) {
        error.clear();
        EXPECT_FALSE(file.SaveAs(target, &error)) << target.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(file.Path(), path);
    }
    QSignalSpy failed(&file, &EventFile::WriteFailed);
    file.AppendJournal(Line(JournalKind::Start, 0, u"7"_s, u"still here"_s));
    file.Close();
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(Listing(dir_.path()), QStringList{u"event.chev"_s});
    const auto read = EventFile::Read(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->journal.size(), 1u);
    EXPECT_EQ(read->journal[0].newValue, u"still here"_s);
}

// Nothing may rewrite the journal, even a program that goes around this class.
TEST_F(EventFileTest, JournalCannotBeRewritten) {
    const QString path = MakeEventFile(u"journal.chev"_s);
    for (const QString& sql : {u"DELETE FROM journal"_s, u"UPDATE journal SET new_value = 'x'"_s}) {
        QString error;
        EXPECT_FALSE(RawSql(path, {sql}, &error)) << sql.toStdString();
        EXPECT_TRUE(error.contains(u"append-only"_s)) << error.toStdString();
    }
    const auto read = EventFile::Read(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->journal.size(), 1u);
    EXPECT_EQ(read->journal[0].kind, JournalKind::Start);
}

// Two programs writing one event would lose each other's times: the second is refused
// and the first goes on.
TEST_F(EventFileTest, SecondWriterIsRefused) {
    const QString path = MakeEventFile(u"shared.chev"_s);
    EventFile first;
    ASSERT_TRUE(first.Open(path));
    EventFile second;
    QString error;
    EXPECT_FALSE(second.Open(path, &error));
    EXPECT_TRUE(error.contains(u"von einem anderen Programm benutzt"_s)) << error.toStdString();
    error.clear();
    EXPECT_FALSE(second.Create(path, FullEvent(), &error));
    EXPECT_TRUE(error.contains(u"von einem anderen Programm benutzt"_s)) << error.toStdString();
    error.clear();
    EXPECT_FALSE(EventFile::Read(path, &error));
    EXPECT_TRUE(error.contains(u"von einem anderen Programm benutzt"_s)) << error.toStdString();

    // The refusal must not have loosened the first writer's hold on the file: another
    // process is still kept out.
    const QString probe = ProbePath();
    if (QFileInfo::exists(probe)) {
        QProcess writer;
        writer.start(probe, {u"write"_s, path});
        const bool ended = writer.waitForFinished(10000);
        if (!ended) {
            writer.kill();
            writer.waitForFinished();
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(writer.readAllStandardOutput().contains("benutzt"));
    }

    QSignalSpy failed(&first, &EventFile::WriteFailed);
    first.AppendJournal(Line(JournalKind::Stop, 0, u"7"_s, u"after"_s));
    first.Close();
    EXPECT_TRUE(failed.isEmpty());
    const auto read = EventFile::Read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->journal.back().newValue, u"after"_s);
}

// Another program writing the event holds it: the file is refused, and opens once that
// program is gone.
TEST_F(EventFileTest, FileWrittenByAnotherProcessIsRefused) {
    const QString probe = ProbePath();
    if (!QFileInfo::exists(probe)) {
        GTEST_SKIP() << "event_file_probe is not built";
    }
    const QString path = MakeEventFile(u"other.chev"_s);
    QProcess writer;
    QByteArray output;
    writer.start(probe, {u"write"_s, path});
    ASSERT_TRUE(writer.waitForStarted());
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            writer.waitForReadyRead(10);
            output += writer.readAllStandardOutput();
            return output.contains("committed");
        },
        20000))
        << output.toStdString();

    EventFile file;
    QString error;
    EXPECT_FALSE(file.Open(path, &error));
    EXPECT_TRUE(error.contains(u"von einem anderen Programm benutzt"_s)) << error.toStdString();
    EXPECT_FALSE(file.IsOpen());
    // Nor is it replaced under the other program's hands.
    error.clear();
    EXPECT_FALSE(file.Create(path, FullEvent(), &error));
    EXPECT_TRUE(error.contains(u"von einem anderen Programm benutzt"_s)) << error.toStdString();
    ASSERT_TRUE(file.Create(PathOf(u"mine.chev"_s), FullEvent()));
    EXPECT_FALSE(file.SaveAs(path));
    EXPECT_EQ(file.Path(), PathOf(u"mine.chev"_s));
    file.Close();

    writer.kill();
    writer.waitForFinished();
    EXPECT_TRUE(file.Open(path, &error)) << error.toStdString();
}

class EventFileFailureTest : public EventFileTest {
protected:
    // Opens a file with a few committed changes; Limit() then makes the next commit fail.
    void SetUp() override {
        path_ = MakeEventFile(u"stick.chev"_s);
        ASSERT_TRUE(file_.Open(path_));
        file_.AppendJournal(Line(JournalKind::Start, 1, u"12a"_s, u"committed"_s));
        file_.Flush();
        committedBefore_ = file_.Content();
    }
    std::unique_ptr<testsupport::FileSizeLimit> Limit() {
        // Commits only append to the log until it is checkpointed at close.
        const qint64 size = QFileInfo(path_ + u"-wal"_s).size();
        EXPECT_GT(size, 0);
        auto limit = std::make_unique<testsupport::FileSizeLimit>(static_cast<rlim_t>(size));
        EXPECT_TRUE(limit->Active());
        return limit;
    }

    QString path_;
    EventFile file_;
    event::EventFileContent committedBefore_;
};

// The stick fills up: the operator is told, timing goes on, the times stay in memory and
// a new file elsewhere gets every one of them.
TEST_F(EventFileFailureTest, FailedWritesAreKeptAndSaveAsRecoversThem) {
    QSignalSpy committed(&file_, &EventFile::Committed);
    QSignalSpy failed(&file_, &EventFile::WriteFailed);
    std::vector<quint64> lost;
    {
        auto limit = Limit();
        lost.push_back(file_.RecordTime(1, Entry(u"7"_s, 58000, event::RunStatus::Ok, 1, 58001),
                                        Line(JournalKind::Stop, 1, u"7"_s, u"58,00"_s)));
        lost.push_back(file_.SetCrews({{u"1"_s, u"Neu"_s, u""_s, u""_s}}));
        file_.Flush();
    }
    EXPECT_TRUE(committed.isEmpty());
    ASSERT_FALSE(failed.isEmpty());
    const QString text = failed.first().at(0).toString();
    EXPECT_TRUE(text.contains(u"stick.chev"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Speichern unter"_s)) << text.toStdString();
    EXPECT_TRUE(file_.HasUncommitted());
    EXPECT_EQ(file_.CurrentEvent().crews.size(), 1u);

    const QString elsewhere = PathOf(u"elsewhere.chev"_s);
    QString error;
    ASSERT_TRUE(file_.SaveAs(elsewhere, &error)) << error.toStdString();
    EXPECT_EQ(file_.Path(), elsewhere);
    EXPECT_EQ(Seqs(committed), lost);
    EXPECT_FALSE(file_.HasUncommitted());

    // Work goes on in the new file.
    const quint64 next = file_.AppendJournal(Line(JournalKind::Undo, 1, u"7"_s, u""_s));
    file_.Flush();
    EXPECT_EQ(Seqs(committed).back(), next);
    const event::EventFileContent inMemory = file_.Content();
    file_.Close();
    const auto saved = EventFile::Read(elsewhere, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(*saved, inMemory);

    // The old file still holds everything committed before it failed.
    const auto old = EventFile::Read(path_, &error);
    ASSERT_TRUE(old) << error.toStdString();
    EXPECT_EQ(*old, committedBefore_);
}

// Once the disk takes writes again, the next change commits the waiting ones first, in
// order.
TEST_F(EventFileFailureTest, WaitingChangesGoFirstOnceTheFileWorksAgain) {
    QSignalSpy committed(&file_, &EventFile::Committed);
    QSignalSpy failed(&file_, &EventFile::WriteFailed);
    std::vector<quint64> seqs;
    {
        auto limit = Limit();
        seqs.push_back(file_.AppendJournal(Line(JournalKind::Start, 1, u"7"_s, u"a"_s)));
        seqs.push_back(file_.AppendJournal(Line(JournalKind::Stop, 1, u"7"_s, u"b"_s)));
        file_.Flush();
    }
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_TRUE(committed.isEmpty());
    seqs.push_back(file_.AppendJournal(Line(JournalKind::Correction, 1, u"7"_s, u"c"_s)));
    file_.Flush();
    EXPECT_EQ(Seqs(committed), seqs);
    EXPECT_FALSE(file_.HasUncommitted());
    const event::EventFileContent inMemory = file_.Content();
    file_.Close();
    const auto read = EventFile::Read(path_);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, inMemory);
}

// A file that vanished with its stick is never created again empty by a retry; the
// changes wait until the event is saved again.
TEST_F(EventFileFailureTest, RetryNeverCreatesAnEmptyFile) {
    QSignalSpy failed(&file_, &EventFile::WriteFailed);
    {
        auto limit = Limit();
        file_.AppendJournal(Line(JournalKind::Start, 1, u"7"_s, u"a"_s));
        file_.Flush();
    }
    ASSERT_EQ(failed.size(), 1);
    QFile::remove(path_);
    QFile::remove(path_ + u"-wal"_s);
    file_.AppendJournal(Line(JournalKind::Stop, 1, u"7"_s, u"b"_s));
    file_.Flush();
    EXPECT_EQ(failed.size(), 2);
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_TRUE(file_.HasUncommitted());

    // The stick is back: the event is written again where it was.
    QString error;
    ASSERT_TRUE(file_.SaveAs(path_, &error)) << error.toStdString();
    const event::EventFileContent inMemory = file_.Content();
    file_.Close();
    const auto read = EventFile::Read(path_);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, inMemory);
    ASSERT_EQ(read->journal.size(), 4u);
    EXPECT_EQ(read->journal[2].newValue, u"a"_s);
    EXPECT_EQ(read->journal[3].newValue, u"b"_s);
}

// A file deleted or replaced while the event is open still takes writes through the open
// connection, into a file no one reaches: the next change notices, waits in memory, and is
// never written into whatever file now lies there.
TEST_F(EventFileFailureTest, RemovedOrReplacedFileIsNoticed) {
    QSignalSpy committed(&file_, &EventFile::Committed);
    QSignalSpy failed(&file_, &EventFile::WriteFailed);
    // A copy of this very file, one change behind.
    const QByteArray olderMain = Bytes(path_);
    const QByteArray olderLog = Bytes(path_ + u"-wal"_s);
    file_.AppendJournal(Line(JournalKind::Stop, 1, u"7"_s, u"last"_s));
    file_.Flush();
    ASSERT_EQ(committed.size(), 1);

    QFile::remove(path_);
    QFile::remove(path_ + u"-wal"_s);
    file_.AppendJournal(Line(JournalKind::Stop, 1, u"7"_s, u"a"_s));
    file_.Flush();
    EXPECT_EQ(committed.size(), 1);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().at(0).toString().contains(u"entfernt oder ersetzt"_s));
    EXPECT_TRUE(file_.HasUncommitted());

    // Another event, then the older copy, put where the file was: neither is written.
    const QString other = MakeEventFile(u"other.chev"_s);
    const std::vector<std::pair<QByteArray, QByteArray>> strangers = {{Bytes(other), {}},
                                                                      {olderMain, olderLog}};
    for (const auto& [main, log] : strangers) {
        WriteBytes(path_, main);
        QFile::remove(path_ + u"-wal"_s);
        if (!log.isEmpty()) {
            WriteBytes(path_ + u"-wal"_s, log);
        }
        QTemporaryDir before;
        QFile::copy(path_, before.filePath(u"f"_s));
        QFile::copy(path_ + u"-wal"_s, before.filePath(u"f-wal"_s));
        file_.AppendJournal(Line(JournalKind::Correction, 1, u"7"_s, u"b"_s));
        file_.Flush();
        EXPECT_EQ(committed.size(), 1);
        EXPECT_TRUE(file_.HasUncommitted());
        QTemporaryDir after;
        QFile::copy(path_, after.filePath(u"f"_s));
        QFile::copy(path_ + u"-wal"_s, after.filePath(u"f-wal"_s));
        const auto expected = EventFile::Read(before.filePath(u"f"_s));
        const auto found = EventFile::Read(after.filePath(u"f"_s));
        ASSERT_TRUE(expected && found);
        EXPECT_EQ(*found, *expected);
    }

    const QString elsewhere = PathOf(u"elsewhere.chev"_s);
    ASSERT_TRUE(file_.SaveAs(elsewhere));
    EXPECT_EQ(committed.size(), 4);
    const event::EventFileContent inMemory = file_.Content();
    file_.Close();
    const auto read = EventFile::Read(elsewhere);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, inMemory);
}

} // namespace
