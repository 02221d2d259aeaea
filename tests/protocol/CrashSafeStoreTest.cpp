#include "protocol/CrashSafeStore.h"
#include "protocol/ProtocolModel.h"
#include "support/StaleMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using protocol::CrashSafeStore;
using protocol::ProtocolModel;
using protocol::RaceSnapshot;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList RaceFiles(const QString& folder) {
    return QDir(folder).entryList({u"race-*.json"_s}, QDir::Files, QDir::Name);
}

// A model with a header and a race in it, and a store writing its copies to a folder.
class CrashSafeStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(u"races"_s);
        model.WriteHeader();
    }

    std::unique_ptr<CrashSafeStore> MakeStore() {
        auto store = std::make_unique<CrashSafeStore>(model, folder, [this] { return state; });
        EXPECT_TRUE(store->Open());
        return store;
    }

    void StartRow(int row, core::Tick tick) {
        // What one Start writes within one event.
        model.SetCell(protocol::Platz, row, u"-"_s);
        model.SetCell(protocol::Split, row, u"0,00"_s);
        model.SetCell(protocol::Hidden, row, QString::number(tick));
        model.SetRowCount(model.RowCount() + 1);
        model.SetCell(protocol::Nr, row, QString::number(row));
    }

    std::optional<RaceSnapshot> OnDisk(const CrashSafeStore& store) {
        return protocol::ParseSnapshot(ReadAll(store.CurrentFile()));
    }

    QTemporaryDir dir;
    QString folder;
    ProtocolModel model;
    CrashSafeStore::RaceState state{1, false, 0, QString()};
};

} // namespace

TEST_F(CrashSafeStoreTest, OneWritePerEventHoldingEveryCell) {
    auto store = MakeStore();
    state = {2, true, -7, u"boot-1"_s};
    StartRow(1, -7);
    model.SetCell(protocol::Fahrer, 1, u"Dvořák\tund \"Łukasz\"\r\n"_s);
    EXPECT_EQ(store->WriteCount(), 0) << "nothing is written inside the event";
    QCoreApplication::processEvents();
    EXPECT_EQ(store->WriteCount(), 1);

    const auto disk = OnDisk(*store);
    ASSERT_TRUE(disk);
    ASSERT_EQ(disk->rows.size(), model.RowCount());
    for (int r = 0; r < model.RowCount(); ++r) {
        EXPECT_EQ(disk->rows[r], model.Row(r)) << "row " << r;
    }
    EXPECT_EQ(disk->rows[1][protocol::Hidden], u"-7"_s);
    EXPECT_EQ(disk->currentRow, 2);
    EXPECT_TRUE(disk->raceStarted);
    EXPECT_EQ(disk->raceStartTick, -7);
    EXPECT_EQ(disk->bootId, u"boot-1"_s);
}

TEST_F(CrashSafeStoreTest, RaceWithoutDataLeavesNoFile) {
    auto store = MakeStore();
    model.SetRowCount(3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(RaceFiles(folder).isEmpty());
}

TEST_F(CrashSafeStoreTest, ResetStartsANewRaceAndKeepsTheOldOne) {
    auto store = MakeStore();
    StartRow(1, 1000);
    model.SetCell(protocol::Zeit, 1, u"12,34"_s); // same event as the reset below
    const QString first = store->CurrentFile();
    model.ClearData();
    QCoreApplication::processEvents();
    const auto old = protocol::ParseSnapshot(ReadAll(first));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->rows[1][protocol::Zeit], u"12,34"_s) << "written before the rows went";
    EXPECT_NE(store->CurrentFile(), first);

    StartRow(1, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(RaceFiles(folder).size(), 2);
    EXPECT_EQ(protocol::ParseSnapshot(ReadAll(first))->rows[1][protocol::Hidden], u"1000"_s);
    EXPECT_EQ(OnDisk(*store)->rows[1][protocol::Hidden], u"5000"_s);
}

TEST_F(CrashSafeStoreTest, KilledRunIsRecognisedAndItsLastRaceOffered) {
    {
        auto store = MakeStore();
        StartRow(1, 111);
        QCoreApplication::processEvents();
        store->Shutdown();
    }
    auto clean = MakeStore();
    EXPECT_FALSE(clean->PreviousRunUnclean()) << "orderly end";
    clean->Shutdown();
    clean.reset();

    ASSERT_TRUE(testsupport::LeaveStaleMarker(QDir(folder).filePath(u"running.lock"_s)));
    auto next = MakeStore();
    EXPECT_TRUE(next->PreviousRunUnclean());
    QString from;
    const auto last = next->LastRace(&from);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->rows[1][protocol::Hidden], u"111"_s);

    // A newer copy that cannot be read is passed over for the one before it.
    QFile broken(QDir(folder).filePath(u"race-99999999-000000-000-1.json"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"format\":1,\"rows\":[[");
    broken.close();
    QString again;
    ASSERT_TRUE(next->LastRace(&again));
    EXPECT_EQ(again, from);
}

TEST_F(CrashSafeStoreTest, SecondInstanceIsNoCrash) {
    auto first = MakeStore();
    ProtocolModel other;
    CrashSafeStore second(other, folder, {});
    ASSERT_TRUE(second.Open());
    EXPECT_FALSE(second.PreviousRunUnclean());
}

TEST(RaceSnapshot, ReadsBackWhatWasWrittenAndRejectsDamage) {
    RaceSnapshot s;
    s.rows = {QStringList{u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s,
                          u"Platz"_s, u"*"_s},
              QStringList{u"1"_s, u" "_s, u""_s, u"1:00.00,00"_s, u""_s, u"1"_s, u"3600000"_s}};
    s.currentRow = 1;
    s.raceStarted = true;
    s.raceStartTick = -2147483647 - 1;
    s.canSort = true;
    EXPECT_EQ(protocol::ParseSnapshot(protocol::SnapshotBytes(s)), s);

    const QByteArray good = protocol::SnapshotBytes(s);
    for (const QByteArray& bad : {good.left(good.size() / 2), QByteArray("[]"),
                                  QByteArray(good).replace("\"format\":1", "\"format\":2")}) {
        EXPECT_FALSE(protocol::ParseSnapshot(bad)) << bad.constData();
    }
}
