/*
 * Tests SettingsStore, the INI file holding the sixteen timing values plus the live results' port
 * and address. Files are written by hand or inspected by a plain line split, independently of the
 * store. A parameterised suite feeds files to Read, which returns how many values it took in their
 * fixed order and stops at the first missing or malformed one. Further tests cover the WaitStart
 * default, write failures caused by a blocked folder or file, the default file location, the MIME
 * file-type labels, and a bad or missing web port.
 */
#include "platform/SettingsStore.h"
#include "core/Settings.h"
#include "platform/MimeFileTypeLabels.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace core {
// Readable failures: every field by name.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{Port " << s.port << ", Alg " << s.alg << ", Left " << s.left << ", Top " << s.top
        << ", Width " << s.width << ", Height " << s.height << ", Sound " << s.sound << ", C1 "
        << s.c1 << ", C2 " << s.c2 << ", C3 " << s.c3 << ", Acc " << s.acc << ", C4 " << s.c4
        << ", FilterInd " << s.filterInd << ", WaitStart " << s.waitStart << ", FertigTime "
        << s.fertigTime << ", AutoStart " << s.autoStart << "}";
}
} // namespace core

namespace {

// The sixteen keys in the order Read takes them; the first test checks that a fresh write contains
// each one.
const char* const kAllNames[] = {
    "Port", "Alg", "Left", "Top", "Width",     "Height",    "Sound",      "C1",
    "C2",   "C3",  "Acc",  "C4",  "FilterInd", "WaitStart", "FertigTime", "AutoStart"};

// A settings file with every value set away from its default.
const char* const kFullFile = "[General]\n"
                              "Port=3\nAlg=1\nLeft=40\nTop=50\nWidth=900\nHeight=600\nSound=0\n"
                              "C1=1\nC2=2\nC3=3\nAcc=1\nC4=4\nFilterInd=3\nWaitStart=4500\n"
                              "FertigTime=3000\nAutoStart=45\n";

// Matches kFullFile value for value, so a complete read must equal it.
core::Settings FullSettings() {
    core::Settings s;
    s.port = 3;
    s.alg = 1;
    s.left = 40;
    s.top = 50;
    s.width = 900;
    s.height = 600;
    s.sound = false;
    s.c1 = 1;
    s.c2 = 2;
    s.c3 = 3;
    s.acc = 1;
    s.c4 = 4;
    s.filterInd = 3;
    s.waitStart = 4500;
    s.fertigTime = 3000;
    s.autoStart = 45;
    return s;
}

// And the live results switched on.
core::Settings FullSettingsWithWeb() {
    core::Settings s = FullSettings();
    // A port and a loopback address, so a round trip also has to carry the web values.
    s.webPort = 8080;
    s.webAddress = u"127.0.0.1"_s;
    return s;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Every file lies in a Software sub-folder of the test's temporary folder, under the title
    // Rallye.
    QString Path() const { return dir_.path() + u"/Software/Rallye.ini"_s; }

    // The folder is created first because a fresh temporary folder has none. Truncation replaces
    // any earlier content.
    void WriteFile(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(dir_.path() + u"/Software"_s));
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // The values as they stand in the file, read independently of the store.
    QMap<QString, QString> FileValues() const {
        QMap<QString, QString> values;
        QFile f(Path());
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            return values;
        }
        // Each line with an equals sign after its first character is split at the first "=". The
        // [General] header and blank lines are skipped.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0) {
                values.insert(line.left(eq), line.mid(eq + 1));
            }
        }
        return values;
    }

    QTemporaryDir dir_;
};

TEST_F(SettingsStoreTest, FirstRunReadsNothingAndShutdownWritesEveryValue) {
    platform::SettingsStore store(Path());
    core::Settings s;
    // With no file, Read takes 0 values and leaves the defaults untouched.
    EXPECT_EQ(store.Read(s), 0);
    EXPECT_EQ(s, core::Settings());

    QString error;
    ASSERT_TRUE(store.Write(s, &error)) << error.toStdString();
    const QMap<QString, QString> values = FileValues();
    // The sixteen timing values and the live results' port and address.
    EXPECT_EQ(values.size(), 18);
    // With the page off, WebPort is still written as 0 and WebAddress as an empty value.
    EXPECT_EQ(values.value(u"WebPort"_s), u"0"_s);
    EXPECT_EQ(values.value(u"WebAddress"_s), QString());
    EXPECT_EQ(values.value(u"Port"_s), u"0"_s);
    // These are the defaults a fresh Settings carries, as they stand in the file.
    EXPECT_EQ(values.value(u"Width"_s), u"792"_s);
    EXPECT_EQ(values.value(u"Height"_s), u"472"_s);
    EXPECT_EQ(values.value(u"Sound"_s), u"1"_s);
    EXPECT_EQ(values.value(u"C2"_s), u"65535"_s);
    EXPECT_EQ(values.value(u"C3"_s), u"4210752"_s);
    EXPECT_EQ(values.value(u"C4"_s), u"65280"_s);
    EXPECT_EQ(values.value(u"WaitStart"_s), u"3000"_s);
    EXPECT_EQ(values.value(u"FertigTime"_s), u"2000"_s);
    EXPECT_EQ(values.value(u"AutoStart"_s), u"30"_s);
    for (const char* name : kAllNames) {
        EXPECT_TRUE(values.contains(QString::fromLatin1(name))) << name;
    }
}

TEST_F(SettingsStoreTest, WrittenValuesReadBackUnchanged) {
    const core::Settings written = FullSettingsWithWeb();
    ASSERT_TRUE(platform::SettingsStore(Path()).Write(written));
    core::Settings read;
    // The count covers only the sixteen timing values: 16 comes back, yet the equality below shows
    // the web port and address were read too.
    EXPECT_EQ(platform::SettingsStore(Path()).Read(read), 16);
    EXPECT_EQ(read, written);
    // Sound 0 is kept as 0.
    EXPECT_EQ(FileValues().value(u"Sound"_s), u"0"_s);
}

// One case per file: the text to write, the count Read must return, and the settings it must
// leave.
struct ReadCase {
    const char* name;
    const char* file;
    int valuesRead;
    core::Settings expected;
};

// Works on a copy, so each case changes its own Settings. The captureless lambdas below convert to
// the function pointer.
core::Settings With(core::Settings s, void (*change)(core::Settings&)) {
    change(s);
    return s;
}

// Without this the test list shows the case as a dump of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsReadTest : public SettingsStoreTest,
                         public ::testing::WithParamInterface<ReadCase> {};

// Read fills a default Settings, so every value past the stop keeps its default.
TEST_P(SettingsReadTest, ReadsInOrderAndStopsAtTheFirstBadValue) {
    WriteFile(GetParam().file);
    core::Settings s;
    EXPECT_EQ(platform::SettingsStore(Path()).Read(s), GetParam().valuesRead);
    EXPECT_EQ(s, GetParam().expected);
}

// The values up to C4, away from their defaults.
core::Settings UpToC4() {
    // FullSettings with the four values after C4 put back to their defaults, which is what a file
    // ending at C4 yields.
    core::Settings s = FullSettings();
    const core::Settings d;
    s.filterInd = d.filterInd;
    s.waitStart = d.waitStart;
    s.fertigTime = d.fertigTime;
    s.autoStart = d.autoStart;
    return s;
}

// The last argument turns each case's name into the test name, so names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTest,
    ::testing::Values(
        ReadCase{"complete", kFullFile, 16, FullSettings()},
        ReadCase{"stops_before_FilterInd",
                 "[General]\nPort=3\nAlg=1\nLeft=40\nTop=50\nWidth=900\nHeight=600\nSound=0\n"
                 "C1=1\nC2=2\nC3=3\nAcc=1\nC4=4\n",
                 12, UpToC4()},
        // A gap ends the reading even though later values are there.
        ReadCase{"missing_Sound_hides_later_values",
                 "[General]\nPort=3\nAlg=1\nLeft=40\nTop=50\nWidth=900\nHeight=600\n"
                 "C1=1\nC2=2\nC3=3\nAcc=1\nC4=4\nFilterInd=3\nWaitStart=4500\n",
                 6,
                 With(core::Settings(),
                      [](core::Settings& s) {
                          // Port to Height are the first six keys. Sound is missing, so reading
                          // stops at six, and FilterInd and WaitStart are never seen.
                          s.port = 3;
                          s.alg = 1;
                          s.left = 40;
                          s.top = 50;
                          s.width = 900;
                          s.height = 600;
                      })},
        ReadCase{"port_is_one_byte", "[General]\nPort=260\n", 1,
                 With(core::Settings(), [](core::Settings& s) { s.port = 4; })},
        ReadCase{"negative_port_is_one_byte", "[General]\nPort=-1\n", 1,
                 With(core::Settings(), [](core::Settings& s) { s.port = 255; })},
        ReadCase{"negative_alg_taken_as_stored", "[General]\nPort=2\nAlg=-1\n", 2,
                 With(core::Settings(),
                      [](core::Settings& s) {
                          // Alg -1 is kept as written. Port, unlike Alg, is reduced to one byte:
                          // 260 becomes 4 and -1 becomes 255 in the cases above.
                          s.port = 2;
                          s.alg = -1;
                      })},
        // WaitStart 0 keeps 3000 but the reading goes on.
        ReadCase{"zero_wait_start_ignored",
                 "[General]\nPort=3\nAlg=1\nLeft=40\nTop=50\nWidth=900\nHeight=600\nSound=0\n"
                 "C1=1\nC2=2\nC3=3\nAcc=1\nC4=4\nFilterInd=3\nWaitStart=0\n"
                 "FertigTime=3000\nAutoStart=45\n",
                 16, With(FullSettings(), [](core::Settings& s) { s.waitStart = 3000; })},
        ReadCase{"negative_wait_start_ignored",
                 "[General]\nPort=3\nAlg=1\nLeft=40\nTop=50\nWidth=900\nHeight=600\nSound=0\n"
                 "C1=1\nC2=2\nC3=3\nAcc=1\nC4=4\nFilterInd=3\nWaitStart=-200\n"
                 "FertigTime=3000\nAutoStart=45\n",
                 16, With(FullSettings(), [](core::Settings& s) { s.waitStart = 3000; })},
        ReadCase{"text_ends_reading",
                 "[General]\nPort=3\nAlg=1\nLeft=40\nTop=50\nWidth=900\nHeight=600\nSound=0\n"
                 "C1=1\nC2=2\nC3=3\nAcc=zwei\nC4=4\nFilterInd=3\n",
                 10,
                 With(UpToC4(),
                      [](core::Settings& s) {
                          // Acc is the eleventh key, so its text stops the read at ten. Acc and C4
                          // keep their defaults 2 and 65280 although C4 and FilterInd follow.
                          s.acc = 2;
                          s.c4 = 65280;
                      })},
        ReadCase{"beyond_32_bits_ends_reading", "[General]\nPort=3\nAlg=4294967297\nLeft=40\n", 1,
                 With(core::Settings(), [](core::Settings& s) { s.port = 3; })},
        ReadCase{"hex_is_not_decimal", "[General]\nPort=0x10\nAlg=1\n", 0, core::Settings()},
        ReadCase{"fraction_is_not_an_integer", "[General]\nPort=3\nAlg=1.5\n", 1,
                 With(core::Settings(), [](core::Settings& s) { s.port = 3; })},
        ReadCase{"empty_value_ends_reading", "[General]\nPort=\nAlg=1\n", 0, core::Settings()},
        ReadCase{"list_value_ends_reading", "[General]\nPort=1, 2\nAlg=1\n", 0, core::Settings()},
        ReadCase{"extremes_of_32_bits", "[General]\nPort=0\nAlg=-2147483648\nLeft=2147483647\n", 3,
                 With(core::Settings(),
                      [](core::Settings& s) {
                          // The 32-bit limits are accepted. In the cases above, 4294967297 ends
                          // the reading after Port, and 0x10, 1.5, an empty value and a list are
                          // each rejected at their key.
                          s.alg = -2147483648;
                          s.left = 2147483647;
                      })}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, ZeroWaitStartIsWrittenBackAsTheDefault) {
    // A complete file of defaults except WaitStart 0. Read keeps 3000 for it, and Write then
    // stores 3000 rather than the 0 from the file.
    WriteFile("[General]\nPort=0\nAlg=0\nLeft=0\nTop=0\nWidth=792\nHeight=472\nSound=1\n"
              "C1=0\nC2=65535\nC3=4210752\nAcc=2\nC4=65280\nFilterInd=1\nWaitStart=0\n"
              "FertigTime=2000\nAutoStart=30\n");
    platform::SettingsStore store(Path());
    core::Settings s;
    store.Read(s);
    ASSERT_TRUE(store.Write(s));
    EXPECT_EQ(FileValues().value(u"WaitStart"_s), u"3000"_s);
}

TEST_F(SettingsStoreTest, FolderThatCannotBeCreatedFailsTheWrite) {
    // Running as root, permissions stop nothing: a regular file where a folder should
    // be does.
    QFile blocker(dir_.path() + u"/config"_s);
    // An empty regular file named config stands where a folder should be, so the store cannot
    // create config/Software.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = blocker.fileName() + u"/Software/Rallye.ini"_s;
    QString error;
    EXPECT_FALSE(platform::SettingsStore(path).Write(core::Settings(), &error));
    // The error must name the file that could not be written.
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

TEST_F(SettingsStoreTest, FileThatCannotBeReplacedFailsTheWriteAndIsLeftAlone) {
    // A folder in the file's place cannot be replaced by the new file.
    ASSERT_TRUE(QDir().mkpath(Path()));
    QString error;
    EXPECT_FALSE(platform::SettingsStore(Path()).Write(core::Settings(), &error));
    EXPECT_FALSE(error.isEmpty());
    // The failed write must leave that folder in place.
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

TEST_F(SettingsStoreTest, DefaultLocationIsNamedAfterTheTitleInTheUserConfigFolder) {
    // The test program points XDG_CONFIG_HOME at a folder of its own before Qt starts.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.isEmpty());
    EXPECT_EQ(platform::SettingsStore::DefaultFilePath(u"Rallye"_s),
              QDir(config).filePath(u"Software/Rallye.ini"_s));
    // A different title gives a different file.
    EXPECT_NE(platform::SettingsStore::DefaultFilePath(u"Rallye2"_s),
              platform::SettingsStore::DefaultFilePath(u"Rallye"_s));
}

TEST(MimeFileTypeLabelsTest, LabelsAreDescriptionsNeverBareTypeNames) {
    const core::FileTypeLabels labels = platform::MimeFileTypeLabels();
    const QMimeDatabase db;
    // comment() is the database's description of the type. When it is missing or only repeats the
    // type name, labels.text is not compared.
    const QString text = db.mimeTypeForName(u"text/plain"_s).comment();
    // Where the database describes plain text, its words replace the built-in text.
    if (!text.isEmpty() && text != u"text/plain"_s) {
        EXPECT_EQ(labels.text, text);
    }
    // No label may be empty or contain a slash, as a bare MIME type name would.
    for (const QString& label : {labels.web, labels.text, labels.word, labels.excel}) {
        EXPECT_FALSE(label.isEmpty());
        EXPECT_FALSE(label.contains(u'/')) << label.toStdString();
    }
}

} // namespace

namespace {

// The live results' port stands on its own: a file written before it existed, or a port
// out of range, keeps the page switched off and reads every other value as before.
TEST_F(SettingsStoreTest, AMissingOrBadWebPortLeavesThePageOff) {
    // A valid file comes first, so only WebPort differs in each round.
    ASSERT_TRUE(platform::SettingsStore(Path()).Write(FullSettingsWithWeb()));
    for (const QString& bad : {u"70000"_s, u"-1"_s, u"acht"_s}) {
        {
            // The QSettings goes out of scope before the store reads, which writes the changed
            // value to the file.
            QSettings ini(Path(), QSettings::IniFormat);
            ini.setValue(u"WebPort"_s, bad);
        }
        core::Settings read;
        // 70000 lies above the port range, -1 below it, and acht is no number. Each must give
        // webPort 0 while all sixteen values, AutoStart 45 among them, still come back.
        EXPECT_EQ(platform::SettingsStore(Path()).Read(read), 16) << bad.toStdString();
        EXPECT_EQ(read.webPort, 0) << bad.toStdString();
        EXPECT_EQ(read.autoStart, 45);
    }
    {
        QSettings ini(Path(), QSettings::IniFormat);
        // With the key removed entirely, the port reads as 0 as well.
        ini.remove(u"WebPort"_s);
    }
    core::Settings read;
    platform::SettingsStore(Path()).Read(read);
    EXPECT_EQ(read.webPort, 0);
}

} // namespace
