/*
 * Tests how the protocol is written and read as a text table. WriteProtocolText writes the header
 * and the numbered rows with a tab after each cell and CR LF, and picks the character set.
 * ReadProtocolText replaces the model's data rows from bytes and returns the first row without a
 * time through an out parameter. LoadProtocolText and SaveProtocolText do the same over files, and
 * saving must leave the old file intact when it fails. FillRace, SaveBytes, LoadBytes and DataRows
 * drive the round trips; golden folders fix how given files load, and line splitting, header
 * recognition and cell shortening are tested alone.
 */
#include "protocol/ProtocolTextFile.h"
#include "protocol/ProtocolModel.h"
#include "support/FileSizeLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using protocol::ProtocolModel;

namespace {

// One subfolder per golden case, each holding input.txt and expected.json.
QString DataDir() {
    return QStringLiteral(CHRONIVO_TEST_DATA) + u"/textfile"_s;
}

// Starts at row 1, so the header row is never compared.
QList<QStringList> DataRows(const ProtocolModel& model) {
    QList<QStringList> rows;
    for (int r = 1; r < model.RowCount(); ++r) {
        rows.append(model.Row(r));
    }
    return rows;
}

// `current` starts at -1, so a reader that never sets it shows up.
struct Loaded {
    QList<QStringList> rows;
    int current = -1;
};

// The header is written first, so the reader meets the model in its usual form. With `into`, a
// test loads over an existing protocol to see it replaced. EXPECT is used because gtest's ASSERT
// only works in functions returning void.
Loaded LoadBytes(const QByteArray& bytes, ProtocolModel* into = nullptr) {
    ProtocolModel local;
    ProtocolModel& model = into ? *into : local;
    model.WriteHeader();
    QBuffer buffer;
    buffer.setData(bytes);
    Loaded out;
    EXPECT_TRUE(protocol::ReadProtocolText(model, buffer, 2, &out.current).ok);
    out.rows = DataRows(model);
    return out;
}

QByteArray SaveBytes(const ProtocolModel& model) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(protocol::WriteProtocolText(model, buffer).ok);
    return buffer.data();
}

// A protocol as timing leaves it: finished rows, a running row, an untouched start-list
// row with empty cells, and the open last row.
void FillRace(ProtocolModel& model, const QStringList& names) {
    // Row 1 of the model is the first data row. Row 3 is running: no Zeit, split text in Split, a
    // negative tick. Row 4 has only a number, and row 5 is the open row. names.value gives an
    // empty string when fewer than three names are passed.
    model.WriteHeader();
    const QList<QStringList> rows = {
        {u"1"_s, names.value(0), u"Golf GTI"_s, u"1.05,30"_s, u"0,00"_s, u"1"_s, u"65300"_s},
        {u"2"_s, names.value(1), u""_s, u"1.07,02"_s, u"1,72"_s, u"2"_s, u"67020"_s},
        {u"3"_s, names.value(2), u"Polo"_s, u""_s, u"2.10,05"_s, u"-"_s, u"-5123"_s},
        {u"4"_s, u""_s, u""_s, u""_s, u""_s, u"-"_s, u""_s},
        {u""_s, u""_s, u""_s, u""_s, u""_s, u"-"_s, u""_s},
    };
    // One more than the listed rows, for the header.
    model.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < protocol::kColumnCount; ++c) {
            model.SetCell(c, r + 1, rows[r][c]);
        }
    }
}

// Empty cells are written as one blank and come back as that blank.
QString Visible(const QString& cell) {
    return cell.isEmpty() ? u" "_s : cell;
}

} // namespace

// Splitting on '\n' keeps each '\r'. Six pieces means the header, rows 1 to 4, and the empty rest
// after the last CR LF. The hidden column is not written, even in the header, and the open row is
// not written at all.
TEST(ProtocolTextFile, WritesTabAfterEveryCellBlankForEmptyAndCrLf) {
    ProtocolModel model;
    FillRace(model, {u"Anna"_s, u"Bert"_s, u"Cem"_s});
    const QByteArray bytes = SaveBytes(model);
    const QList<QByteArray> lines = bytes.split('\n');
    // Header, four numbered rows, nothing after the last CR LF; the open row is not written.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QByteArray("Nr.\tFahrer/Beifahrer\tAuto\tZeit\tSplit\tPlatz\t\r"));
    EXPECT_EQ(lines[2], QByteArray("2\tBert\t \t1.07,02\t1,72\t2\t\r"));
    EXPECT_EQ(lines[3], QByteArray("3\tCem\tPolo\t \t2.10,05\t-\t\r"));
    EXPECT_EQ(lines[4], QByteArray("4\t \t \t \t \t-\t\r"));
    EXPECT_TRUE(lines[5].isEmpty());
}

// Windows-1252 is used only if every character fits and the bytes cannot be misread as UTF-8;
// otherwise UTF-8 with a byte order mark. "Müller/Weiß" fits, so ü and ß are written as one byte
// each.
TEST(ProtocolTextFile, CharacterSetIsWindows1252WhenItFitsElseUtf8WithMark) {
    struct Case {
        QString name;
        QByteArray expectedStart; // bytes of the crew cell as written
        bool bom;
    };
    const QList<Case> cases = {
        {u"Müller/Weiß"_s, QByteArray("M\xFCller/Wei\xDF"), false},
        {u"Dvořák"_s, QByteArray("Dvo\xC5\x99\xC3\xA1k"), true},
        {u"Łukasz"_s, QByteArray("\xC5\x81ukasz"), true},
        // Both characters exist in the code page, but their two bytes would read back
        // as UTF-8 "é".
        {u"Ã©"_s, QByteArray("\xC3\x83\xC2\xA9"), true},
    };
    for (const Case& c : cases) {
        ProtocolModel model;
        FillRace(model, {c.name, u"B"_s, u"C"_s});
        const QByteArray bytes = SaveBytes(model);
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.bom) << c.name.toStdString();
        EXPECT_TRUE(bytes.contains("1\t" + c.expectedStart + "\t")) << c.name.toStdString();
    }
}

// For each set of names, the written and reread visible cells must match, with empty cells turned
// into one blank. Hidden cells come back empty, and `current` points at the first row without a
// time.
TEST(ProtocolTextFile, SavedProtocolReadsBackWithEveryVisibleCell) {
    const QList<QStringList> nameSets = {
        {u"Anna / Bert"_s, u"Cem"_s, u"Dana"_s},
        {u"Müller / Weiß"_s, u"Ökonom; Jäger"_s, u"Façade"_s},
        {u"Antonín Dvořák"_s, u"Łukasz Żółć"_s, u"Nr. 1 Racing"_s},
    };
    for (const QStringList& names : nameSets) {
        ProtocolModel saved;
        FillRace(saved, names);
        const Loaded loaded = LoadBytes(SaveBytes(saved));
        // Four numbered rows come back in time order, then the appended empty row.
        ASSERT_EQ(loaded.rows.size(), 5) << names.join(u',').toStdString();
        // Rows come back in the order they were written.
        const QList<int> order = {1, 2, 3, 4};
        for (int i = 0; i < order.size(); ++i) {
            const QStringList& in = saved.Row(order[i]);
            const QStringList& out = loaded.rows[i];
            for (int c = protocol::Nr; c <= protocol::Split; ++c) {
                EXPECT_EQ(out[c], Visible(in[c])) << "row " << i + 1 << " col " << c;
            }
            EXPECT_EQ(out[protocol::Hidden], QString()) << "hidden cells are not saved";
        }
        EXPECT_EQ(loaded.rows[0][protocol::Platz], u"1"_s);
        EXPECT_EQ(loaded.rows[1][protocol::Platz], u"2"_s);
        // The row that was running comes back with its split text, waiting.
        EXPECT_EQ(loaded.rows[2][protocol::Zeit], u" "_s);
        EXPECT_EQ(loaded.rows[2][protocol::Split], u"2.10,05"_s);
        EXPECT_EQ(loaded.rows[2][protocol::Platz], u"-"_s);
        // The reader appends an open row with every cell empty.
        EXPECT_EQ(loaded.rows[4], QStringList(protocol::kColumnCount, QString()));
        // Row 3 ("Cem") has no Zeit.
        EXPECT_EQ(loaded.current, 3) << "first row read without a time";
    }
}

// A tab inside a cell becomes one space and CR LF becomes two, so the row is not split; Auto
// staying "Golf GTI" shows the columns did not shift.
TEST(ProtocolTextFile, CellWithSeparatorOrLineEndKeepsItsRowTogether) {
    ProtocolModel model;
    FillRace(model, {u"Anna\tBert"_s, u"Cem\r\nDana"_s, u"E"_s});
    const Loaded loaded = LoadBytes(SaveBytes(model));
    ASSERT_EQ(loaded.rows.size(), 5);
    EXPECT_EQ(loaded.rows[0][protocol::Fahrer], u"Anna Bert"_s);
    EXPECT_EQ(loaded.rows[0][protocol::Auto], u"Golf GTI"_s);
    EXPECT_EQ(loaded.rows[1][protocol::Fahrer], u"Cem  Dana"_s);
}

// One folder per case: the file's bytes and the protocol expected after loading it.
TEST(ProtocolTextFile, GoldenFiles) {
    const QDir root(DataDir());
    const QStringList cases = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // At least ten cases are required, so a missing or empty data folder cannot pass with no
    // checks.
    ASSERT_GE(cases.size(), 10);
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        QFile input(root.filePath(name + u"/input.txt"_s));
        QFile expectedFile(root.filePath(name + u"/expected.json"_s));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
        const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll()).object();
        const Loaded loaded = LoadBytes(input.readAll());
        QList<QStringList> rows;
        for (const QJsonValue& row : expected[u"rows"_s].toArray()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray()) {
                cells.append(cell.toString());
            }
            rows.append(cells);
        }
        EXPECT_EQ(loaded.rows, rows);
        EXPECT_EQ(loaded.current, expected[u"current"_s].toInt());
    }
}

// A line with a tab splits on tabs only, so ';' stays in the text; otherwise it splits on ';'.
// From the cases: separators in a row give one break, a leading empty field becomes a blank, a
// trailing separator adds no field, an empty line gives no fields, and nine fields are cut to
// seven.
TEST(ProtocolTextFile, SplitsEachLineByItsOwnSeparator) {
    struct Case {
        QString line;
        QStringList fields;
    };
    const QList<Case> cases = {
        {u"1;A;B"_s, {u"1"_s, u"A"_s, u"B"_s}},
        {u"1;A\tB"_s, {u"1;A"_s, u"B"_s}},
        {u"1\t\t\tB"_s, {u"1"_s, u"B"_s}},
        {u";;A"_s, {u" "_s, u"A"_s}},
        {u"A;"_s, {u"A"_s}},
        {u""_s, {}},
        {u"1;2;3;4;5;6;7;8;9"_s, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s}},
        {u" ; "_s, {u" "_s, u" "_s}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::SplitProtocolLine(c.line), c.fields) << c.line.toStdString();
    }
}

// Only the first field decides, and case matters: "nr." and a blank first field do not count as a
// header.
TEST(ProtocolTextFile, HeaderIsRecognisedByItsFirstFieldOnly) {
    EXPECT_TRUE(protocol::IsHeaderLine({u"Nr."_s, u"Fahrer/Beifahrer"_s}));
    EXPECT_TRUE(protocol::IsHeaderLine({u"Start-Nr."_s}));
    EXPECT_FALSE(protocol::IsHeaderLine({u"12"_s, u"Nr. 1 Racing"_s}));
    EXPECT_FALSE(protocol::IsHeaderLine({u" "_s, u"Nr."_s}));
    EXPECT_FALSE(protocol::IsHeaderLine({u"nr."_s}));
    EXPECT_FALSE(protocol::IsHeaderLine({}));
}

// Two lines with 50,000,000-character crews, one split by ';' and one by tabs. Both crews are cut
// to kMaxCellLength and counted in shortenedCells. Rows: three read plus the appended open row.
TEST(ProtocolTextFile, LinesOfAnyLengthAreReadButLongCellsAreCut) {
    // A 50 MB crew would hold up every repaint of the grid.
    const QByteArray crew(50'000'000, 'x');
    ProtocolModel model;
    model.WriteHeader();
    QBuffer buffer;
    buffer.setData("7;" + crew + ";Auto\n8\t" + crew + "\n9;kurz");
    int current = -1;
    const protocol::FileResult result = protocol::ReadProtocolText(model, buffer, 2, &current);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.shortenedCells, 2);
    const QList<QStringList> rows = DataRows(model);
    ASSERT_EQ(rows.size(), 4);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(rows[r][protocol::Fahrer], QString(protocol::kMaxCellLength, u'x'));
    }
    EXPECT_EQ(rows[0][protocol::Auto], u"Auto"_s);
    EXPECT_EQ(rows[2][protocol::Fahrer], u"kurz"_s);
}

// Lengths are in UTF-16 units. With max - 1 letters and a pair, the cut at max would fall inside
// the pair, so only max - 1 units stay. With max - 2 letters, a pair and "b", the pair ends
// exactly at max and is kept whole. The return value counts the cells cut.
TEST(ProtocolTextFile, ShortenLongCellsNeverSplitsACharacter) {
    const QString pair = u"\U0001F3C1"_s; // two UTF-16 units
    const qsizetype max = protocol::kMaxCellLength;
    struct Case {
        QString cell;
        QString kept;
        int cut;
    };
    const Case cases[] = {
        {QString(max, u'a'), QString(max, u'a'), 0},
        {QString(max + 1, u'a'), QString(max, u'a'), 1},
        {QString(max - 1, u'a') + pair, QString(max - 1, u'a'), 1},
        {QString(max - 2, u'a') + pair + u"b"_s, QString(max - 2, u'a') + pair, 1},
    };
    for (const Case& c : cases) {
        QList<QStringList> rows = {{c.cell, u"x"_s}};
        EXPECT_EQ(protocol::ShortenLongCells(rows), c.cut);
        EXPECT_EQ(rows[0][0], c.kept);
        EXPECT_EQ(rows[0][1], u"x"_s);
    }
}

TEST(ProtocolTextFile, BinaryContentIsRefusedAndLeavesTheProtocol) {
    ProtocolModel model;
    FillRace(model, {u"A"_s, u"B"_s});
    const QList<QStringList> before = DataRows(model);
    // The second input is "1;A\n" as UTF-16, which has a zero byte after each character.
    const QByteArray inputs[] = {
        QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + QByteArray(200, 'z'),
        QByteArray("1\0;\0A\0\n\0", 8), // UTF-16
    };
    // Refused input must leave the rows and `current` untouched and give an error text.
    for (const QByteArray& bytes : inputs) {
        QBuffer buffer;
        buffer.setData(bytes);
        int current = -1;
        const protocol::FileResult result = protocol::ReadProtocolText(model, buffer, 2, &current);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(current, -1);
        EXPECT_EQ(DataRows(model), before);
    }
}

TEST(ProtocolTextFile, MissingFileLeavesProtocolUntouched) {
    ProtocolModel model;
    FillRace(model, {u"A"_s, u"B"_s, u"C"_s});
    const QList<QStringList> before = DataRows(model);
    QTemporaryDir dir;
    int current = -1;
    // A missing file fails before anything in the model changes.
    const protocol::FileResult result =
        protocol::LoadProtocolText(model, dir.filePath(u"fehlt.txt"_s), 2, &current);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(DataRows(model), before);
    EXPECT_EQ(current, -1);
}

TEST(ProtocolTextFile, SaveThroughFileAndLoadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lauf.txt"_s);
    ProtocolModel saved;
    FillRace(saved, {u"Dvořák"_s, u"Łukasz"_s, u"Müller"_s});
    ASSERT_TRUE(protocol::SaveProtocolText(saved, path).ok);
    ProtocolModel loaded;
    loaded.WriteHeader();
    int current = 0;
    ASSERT_TRUE(protocol::LoadProtocolText(loaded, path, 2, &current).ok);
    EXPECT_EQ(loaded.Cell(protocol::Fahrer, 1), u"Dvořák"_s);
    EXPECT_EQ(loaded.Cell(protocol::Fahrer, 2), u"Łukasz"_s);
    EXPECT_EQ(loaded.Cell(protocol::Fahrer, 3), u"Müller"_s);
    // Only the temporary of the atomic write would be left beside it on a failure.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"lauf.txt"_s});
}

TEST(ProtocolTextFile, FailedSaveKeepsThePreviousFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lauf.txt"_s);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alte Ergebnisse\r\n");
    }
    ProtocolModel model;
    // A crew of 4000 characters makes the file larger than the 1 KiB limit below.
    FillRace(model, {QString(4000, u'x'), u"B"_s, u"C"_s});

    // A full disk, as the process meets it: writes beyond 1 KiB fail with EFBIG.
    protocol::FileResult result;
    {
        const testsupport::FileSizeLimit full(1024);
        ASSERT_TRUE(full.Active());
        result = protocol::SaveProtocolText(model, path);
    }

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The earlier file keeps its bytes, and no temporary is left beside it.
    EXPECT_EQ(old.readAll(), QByteArray("alte Ergebnisse\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"lauf.txt"_s});

    // A folder that cannot hold the file at all.
    EXPECT_FALSE(protocol::SaveProtocolText(model, path + u"/unter.txt"_s).ok);
}

// Loading one line over a filled model leaves just that row plus the open row. Unset cells are
// empty, Platz reads "-", and the header in row 0 is kept.
TEST(ProtocolTextFile, LoadReplacesTheWholeProtocol) {
    ProtocolModel model;
    FillRace(model, {u"A"_s, u"B"_s, u"C"_s});
    const Loaded loaded = LoadBytes("9;Neu;Auto\n", &model);
    ASSERT_EQ(loaded.rows.size(), 2);
    EXPECT_EQ(loaded.rows[0],
              (QStringList{u"9"_s, u"Neu"_s, u"Auto"_s, u""_s, u""_s, u"-"_s, u""_s}));
    EXPECT_EQ(model.Cell(protocol::Nr, 0), u"Nr."_s) << "the header row stays";
}
