/*
 * Checks that the impulse log writes each line change and each note as one tab-separated line into
 * a file named after the day of the entry's timestamp, creating the folder when first needed. It
 * also checks that a folder that cannot be written is tolerated.
 */
#include "timing/ImpulseLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList Lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Splitting with SkipEmptyParts drops the empty piece after the final newline, so one entry
    // gives one line. A file that cannot be opened gives an empty list, which then fails the size
    // check.
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(ImpulseLog, AppendsEveryChangeToTheFileOfItsDay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(u"data"_s); // made when first needed
    timing::ImpulseLog log(folder);
    // Ten milliseconds before midnight, so the note 20 ms later falls on the next day and must
    // land in that day's file.
    const QDateTime evening(QDate(2026, 6, 13), QTime(23, 59, 59, 990));
    timing::ModemEvent e;
    e.tick = -12345;
    e.status = timing::kStatusCts;
    e.dsrRises = 1;
    log.Append(evening, 5, e, u"Stopp; Start ignoriert: Sperrzeit läuft"_s);
    log.Note(evening.addMSecs(20), u"COM5 getrennt"_s);

    const QStringList first = Lines(QDir(folder).filePath(u"impulse-2026-06-13.log"_s));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0], u"2026-06-13 23:59:59.990\tCOM5\tTick -12345\tStatus 0x00000010\t"
                        "CTS an\tDSR aus (1x an)\t-> Stopp; Start ignoriert: Sperrzeit läuft"_s);
    const QStringList next = Lines(QDir(folder).filePath(u"impulse-2026-06-14.log"_s));
    ASSERT_EQ(next.size(), 1);
    EXPECT_TRUE(next[0].endsWith(u"\tCOM5 getrennt"_s));
}

// The test passes as long as constructing the log and writing a note neither crash nor throw;
// there is no result to check.
TEST(ImpulseLog, AFolderThatCannotBeWrittenIsNoError) {
    timing::ImpulseLog log(u"/proc/no-such-folder"_s);
    log.Note(QDateTime::currentDateTime(), u"x"_s);
    SUCCEED();
}

} // namespace
