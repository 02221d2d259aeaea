#include "platform/SoundPlayer.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The sounds the build writes next to the executable.
QString BuiltSound(const QString& name) {
    return QDir(QStringLiteral(CHRONIVO_BINARY_DIR "/src")).filePath(name);
}

// Switches the working directory for one test: the player looks there.
class InFolder {
public:
    explicit InFolder(const QString& path) : previous_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~InFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

TEST(SoundPlayer, AMissingFileRingsTheAlertInstead) {
    QTemporaryDir dir;
    InFolder here(dir.path());
    int alerts = 0;
    platform::SoundPlayer player([&] { ++alerts; });
    player.Play(u"START.wav"_s);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(player.Effect(u"START.wav"_s), nullptr);

    // Without an alert to ring, a missing file is simply silent.
    platform::SoundPlayer quiet;
    quiet.Play(u"FERTIG.wav"_s);
}

TEST(SoundPlayer, PlaysAFileOfTheWorkingDirectoryByItsBareName) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(BuiltSound(u"START.wav"_s), dir.filePath(u"START.wav"_s)));
    InFolder here(dir.path());
    int alerts = 0;
    platform::SoundPlayer player([&] { ++alerts; });
    player.Play(u"START.wav"_s); // returns at once; nothing waits for the sound
    EXPECT_EQ(alerts, 0);
    const QSoundEffect* effect = player.Effect(u"START.wav"_s);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->source(), QUrl::fromLocalFile(dir.filePath(u"START.wav"_s)));
    // Played again, the same effect is used.
    player.Play(u"START.wav"_s);
    EXPECT_EQ(player.Effect(u"START.wav"_s), effect);
}

// The program's own tones: RIFF/WAVE, 16-bit mono PCM, a fraction of a second long.
TEST(SoundPlayer, TheBuildShipsItsOwnStartAndAnnouncementTones) {
    for (const QString& name : {u"START.wav"_s, u"FERTIG.wav"_s}) {
        QFile f(BuiltSound(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), 44);
        EXPECT_EQ(bytes.left(4), "RIFF");
        EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        in.skipRawData(20);
        quint16 format = 0, channels = 0, blockAlign = 0, bits = 0;
        quint32 rate = 0, byteRate = 0, dataSize = 0;
        in >> format >> channels >> rate >> byteRate >> blockAlign >> bits;
        in.skipRawData(4);
        in >> dataSize;
        EXPECT_EQ(format, 1);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(dataSize + 44, static_cast<quint32>(bytes.size()));
        const double seconds = double(dataSize) / byteRate;
        EXPECT_GT(seconds, 0.2);
        EXPECT_LT(seconds, 1.0);
    }
}

} // namespace
