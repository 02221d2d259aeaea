/*
 * Tests for the start-list import, driven by tables of cases. Bytes go through ParseTextTable or
 * ReadTextTable into a Table of rows of cells. ColumnTitles of that table feeds GuessMapping and
 * MappingKey. Apply turns the table under a ColumnMapping, and optionally a list of known classes,
 * into crews, the file rows they came from, and problems that decide Importable. Failures compare
 * flattened strings so that a mismatch prints the whole table or mapping.
 */
#include "event/StartListImport.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace Qt::Literals::StringLiterals;

namespace event {
// Readable crews and mappings in failure messages.
inline void PrintTo(const Crew& c, std::ostream* os) {
    *os << '{' << c.nr.toStdString() << " | " << c.crew.toStdString() << " | "
        << c.car.toStdString() << " | " << c.className.toStdString() << '}';
}
// gtest finds PrintTo by argument-dependent lookup, so both overloads must live in namespace event
// next to Crew and ColumnMapping.
inline void PrintTo(const ColumnMapping& m, std::ostream* os) {
    *os << MappingToString(m).toStdString();
}
} // namespace event

namespace {

using event::ColumnMapping;
using event::ImportProblem;
using event::Table;
using Kind = ImportProblem::Kind;

// Each row becomes "[a|b]" and the rows are joined with spaces, so an empty row stays visible as
// "[]". For example, {{"Nr","Name"},{}} becomes "[Nr|Name] []".
std::string Show(const Table& table) {
    QStringList rows;
    for (const QStringList& row : table) {
        rows << u"["_s + row.join(u'|') + u"]"_s;
    }
    return rows.join(u' ').toStdString();
}

// A parse failure is reported without stopping the test, and the empty table returned then also
// fails the caller's comparison with the case label.
Table Parse(const QByteArray& bytes) {
    QString error;
    const auto table = event::ParseTextTable(bytes, &error);
    EXPECT_TRUE(table.has_value()) << error.toStdString();
    return table.value_or(Table{});
}

// The separator is chosen per file. Semicolon beats a comma that appears inside names, TAB beats a
// semicolon inside a cell, and separators inside quotes are not counted. Trailing rows that are
// blank after trimming, such as " ; ", are dropped, while inner blank lines stay as empty rows.
TEST(StartListText, SeparatorsQuotesAndLines) {
    struct Case {
        const char* what;
        QByteArray bytes;
        Table expected;
    };
    const Case cases[] = {
        {"TAB, CR LF", "Nr\tName\r\n7\tHuber\r\n", {{u"Nr"_s, u"Name"_s}, {u"7"_s, u"Huber"_s}}},
        {"semicolon wins over the comma inside a name",
         "Nr;Name;Auto\n7;Huber, Sepp;Golf\n8;Berg, Eva;Polo\n",
         {{u"Nr"_s, u"Name"_s, u"Auto"_s},
          {u"7"_s, u"Huber, Sepp"_s, u"Golf"_s},
          {u"8"_s, u"Berg, Eva"_s, u"Polo"_s}}},
        {"semicolon wins over a comma in every line",
         "Nr;Fahrer, Beifahrer\n7;Huber, Berg\n",
         {{u"Nr"_s, u"Fahrer, Beifahrer"_s}, {u"7"_s, u"Huber, Berg"_s}}},
        {"comma", "Nr,Name\n7,Huber\n", {{u"Nr"_s, u"Name"_s}, {u"7"_s, u"Huber"_s}}},
        {"TAB wins over a semicolon inside a cell",
         "Nr\tName\n7\tHuber; Sepp\n",
         {{u"Nr"_s, u"Name"_s}, {u"7"_s, u"Huber; Sepp"_s}}},
        {"quoted separator, doubled quote and line end inside a cell",
         "Nr,Name,Auto\n7,\"Huber, \"\"Sepp\"\"\njun.\",Golf\n8,Berg,Polo",
         {{u"Nr"_s, u"Name"_s, u"Auto"_s},
          {u"7"_s, u"Huber, \"Sepp\"\njun."_s, u"Golf"_s},
          {u"8"_s, u"Berg"_s, u"Polo"_s}}},
        {"separators inside quotes do not decide the separator",
         "\"Nr;x\",\"Name;y\"\n\"7;1\",\"A;B\"\n",
         {{u"Nr;x"_s, u"Name;y"_s}, {u"7;1"_s, u"A;B"_s}}},
        {"blank lines in between stay as empty rows, those at the end go",
         "Nr;Name\n\n7;Huber\n ; \n\n\n",
         {{u"Nr"_s, u"Name"_s}, {}, {u"7"_s, u"Huber"_s}}},
        {"cells are trimmed, also around quotes",
         "Nr ; Name\n 7 ; \"Huber\" \n",
         {{u"Nr"_s, u"Name"_s}, {u"7"_s, u"Huber"_s}}},
        {"one column, last line without line end, old Mac line ends",
         "Name\rHuber\rBerg",
         {{u"Name"_s}, {u"Huber"_s}, {u"Berg"_s}}},
        {"short rows stay short", "Nr;Name;Auto\n7\n", {{u"Nr"_s, u"Name"_s, u"Auto"_s}, {u"7"_s}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(Parse(c.bytes)), Show(c.expected)) << c.what;
    }
}

// The same text in five encodings must give one identical table. Three of the variants start with
// a byte-order mark that has to be removed before the first title.
TEST(StartListText, Encodings) {
    const QString text = u"Nr;Name\r\n7;Müller-Lüdenscheidt\r\n"_s;
    QStringEncoder utf16le(QStringEncoder::Utf16LE);
    QStringEncoder utf16be(QStringEncoder::Utf16BE);
    QStringEncoder cp1252("windows-1252");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-8", text.toUtf8()},
        {"Windows-1252", cp1252.encode(text)},
        {"UTF-16 LE with mark", "\xFF\xFE" + QByteArray(utf16le.encode(text))},
        {"UTF-16 BE with mark", "\xFE\xFF" + QByteArray(utf16be.encode(text))},
    };
    for (const Case& c : cases) {
        const Table table = Parse(c.bytes);
        // The mark must not stick to the first title, or "Nr" is not recognised.
        EXPECT_EQ(Show(table), Show({{u"Nr"_s, u"Name"_s}, {u"7"_s, u"Müller-Lüdenscheidt"_s}}))
            << c.what;
        // A mark left on the first title would make it differ from "Nr", and the number would no
        // longer map to column 0.
        EXPECT_EQ(event::GuessMapping(event::ColumnTitles(table)).nr, 0) << c.what;
    }
}

TEST(StartListText, UnreadableContentIsAnErrorWithTheReason) {
    struct Case {
        QByteArray bytes;
        QString reason;
    };
    const Case cases[] = {
        {"Nr;Name\n7;\"Huber\n8;Berg\n", u"Zeile 2"_s},
        {QByteArray("PK\x03\x04\x00\x00\x08\x00", 8), u"keine Textliste"_s},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(event::ParseTextTable(c.bytes, &error).has_value());
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    }
    QString error;
    // For a file that cannot be opened, the error must include the file name.
    EXPECT_FALSE(event::ReadTextTable(u"/nonexistent/liste.csv"_s, &error).has_value());
    EXPECT_TRUE(error.contains(u"liste.csv"_s)) << error.toStdString();
}

// A single 5000-character cell must come back shorter, with the cut counted once, while the other
// cells in its row stay intact.
TEST(StartListText, FileIsReadAndLongCellsAreCutAndCounted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"liste.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Nr\tName\n7\t" + QByteArray(5000, 'x') + "\n");
    file.close();
    QString error;
    // Starting at -1 means a call that never writes the count fails the check for 1.
    int shortened = -1;
    const auto table = event::ReadTextTable(path, &error, &shortened);
    ASSERT_TRUE(table) << error.toStdString();
    EXPECT_EQ(shortened, 1);
    EXPECT_LT(table->at(1).at(1).size(), 5000);
    EXPECT_EQ(table->at(1).at(0), u"7"_s);
}

// Expected mappings give one column index per target, or -1 for none, in the order of the Crews
// titles: number, name, first name, co-driver name, co-driver first name, car, class. For example,
// {"Nr.","Fahrer","Beifahrer","Auto","Kl."} gives number 0, name 1, co-driver name 2, car 3 and
// class 4. Matching ignores case and surrounding spaces, so " KLASSE: " still maps to the class
// target. Titles that match nothing give a default-constructed mapping.
TEST(StartListMapping, GuessesFromTitles) {
    struct Case {
        QStringList titles;
        ColumnMapping expected;
    };
    const Case cases[] = {
        {{u"Startnummer"_s, u"Name"_s, u"Vorname"_s, u"Verein"_s}, {0, 1, 2, -1, -1, -1, -1}},
        {{u"Name"_s, u"Vorname"_s, u"Verband"_s, u"Verein"_s, u"Jahrgang"_s, u"Geschlecht"_s,
          u"Punkte"_s, u"Startnummer"_s},
         {7, 0, 1, -1, -1, -1, -1}},
        // A code number is not the start number; "Nachname Vorname" is neither name part.
        {{u"FIS-Code-Nr."_s, u"Name"_s, u"Vorname"_s, u"Startnummer"_s, u"Nachname Vorname"_s},
         {3, 1, 2, -1, -1, -1, -1}},
        {{u"Nr."_s, u"Fahrer"_s, u"Beifahrer"_s, u"Auto"_s, u"Kl."_s}, {0, 1, -1, 2, -1, 3, 4}},
        {{u"StNr"_s, u"Fahrer Name"_s, u"Fahrer Vorname"_s, u"Beifahrer Name"_s,
          u"Beifahrer Vorname"_s, u"Fahrzeug"_s, u"Klasse"_s},
         {0, 1, 2, 3, 4, 5, 6}},
        {{u" KLASSE: "_s, u"marke"_s, u"Start-Nr."_s}, {2, -1, -1, -1, -1, 1, 0}},
        // Each column feeds one target; each target takes the best title.
        {{u"Fahrer"_s, u"Name"_s, u"Nachname"_s}, {-1, 1, -1, -1, -1, -1, -1}},
        {{u"Fahrer/Beifahrer"_s, u"Nr."_s}, {1, 0, -1, -1, -1, -1, -1}},
        {{u"Foo"_s, QString(), u"Bar"_s}, {}},
        {{}, {}},
    };
    // The comparison goes through MappingToString, so a failure shows both mappings as text.
    for (const Case& c : cases) {
        EXPECT_EQ(event::MappingToString(event::GuessMapping(c.titles)),
                  event::MappingToString(c.expected))
            << c.titles.join(u", "_s).toStdString();
    }
}

// The key is a non-empty lowercase hex string. It ignores case, surrounding spaces and trailing
// empty titles, but it changes with the order of the titles and with how many there are.
TEST(StartListMapping, KeyFollowsTheTitlesNotTheirSpelling) {
    const QStringList titles{u"Name"_s, u"Vorname"_s, u"Startnummer"_s};
    const QString key = event::MappingKey(titles);
    EXPECT_FALSE(key.isEmpty());
    for (const QChar c : key) {
        EXPECT_TRUE(c.isDigit() || (c >= u'a' && c <= u'f')) << key.toStdString();
    }
    EXPECT_EQ(event::MappingKey({u" NAME "_s, u"vorname"_s, u"Startnummer"_s}), key);
    // A workbook may report empty columns at the end.
    EXPECT_EQ(event::MappingKey(titles + QStringList{QString(), QString()}), key);
    EXPECT_NE(event::MappingKey({u"Vorname"_s, u"Name"_s, u"Startnummer"_s}), key);
    EXPECT_NE(event::MappingKey({u"Name"_s, u"Vorname"_s}), key);
}

// All seven texts must be rejected: empty, unparsable, incomplete, a non-numeric index, an index
// below -1, an extra field and a renamed field. The mapping's largest index is 6, so it fits seven
// columns but not six.
TEST(StartListMapping, TextRoundTripAndMalformedTexts) {
    const ColumnMapping mapping{3, 0, 1, -1, 5, 6, 2};
    EXPECT_EQ(event::MappingFromString(event::MappingToString(mapping)), mapping);
    const QString good = event::MappingToString(mapping);
    const QString malformed[] = {
        QString(),
        u"garbage"_s,
        u"nr=3"_s,
        QString(good).replace(u"nr=3"_s, u"nr=x"_s),
        QString(good).replace(u"nr=3"_s, u"nr=-2"_s),
        good + u";extra=1"_s,
        QString(good).replace(u"nr=3"_s, u"nummer=3"_s),
    };
    for (const QString& text : malformed) {
        EXPECT_FALSE(event::MappingFromString(text).has_value()) << text.toStdString();
    }
    EXPECT_TRUE(event::MappingFits(mapping, 7));
    EXPECT_FALSE(event::MappingFits(mapping, 6));
}

// Startnummer;Name;Vorname;Beifahrer Name;Beifahrer Vorname;Auto;Klasse
Table Crews(std::initializer_list<QStringList> rows) {
    // The titles form file row 1, so the first crew row added here is reported as row 2.
    Table table{{u"Startnummer"_s, u"Name"_s, u"Vorname"_s, u"Beifahrer Name"_s,
                 u"Beifahrer Vorname"_s, u"Auto"_s, u"Klasse"_s}};
    for (const QStringList& row : rows) {
        table << row;
    }
    return table;
}

// Each target maps to the Crews column at the same position.
const ColumnMapping kAll{0, 1, 2, 3, 4, 5, 6};

// A person is written as "first name, space, name". Driver and co-driver are joined with '/', runs
// of spaces collapse ("VW  Golf" becomes "VW Golf") and numbers are trimmed. The slash only
// appears when both sides have a name: row " 12 " gives just "Maier", while a missing driver gives
// "/Tom Roth". A row with five cells gets an empty car and class.
TEST(StartListApply, JoinsNamesIntoTheCrew) {
    const Table table = Crews({
        {u"7"_s, u"Huber"_s, u"Sepp"_s, u"Berg"_s, u"Eva"_s, u"VW  Golf"_s, u"K1"_s},
        {u" 12 "_s, u"Maier"_s, QString(), QString(), QString(), u"Polo"_s, u"K2"_s},
        {u"3"_s, QString(), u"Anna"_s, u"Roth"_s, QString()},
        {u"4"_s, QString(), QString(), u"Roth"_s, u"Tom"_s, QString(), u"K1"_s},
    });
    const auto result = event::Apply(table, kAll);
    const std::vector<event::Crew> expected{
        {u"7"_s, u"Sepp Huber/Eva Berg"_s, u"VW Golf"_s, u"K1"_s},
        {u"12"_s, u"Maier"_s, u"Polo"_s, u"K2"_s},
        {u"3"_s, u"Anna/Roth"_s, QString(), QString()},
        {u"4"_s, u"/Tom Roth"_s, QString(), u"K1"_s},
    };
    EXPECT_EQ(result.crews, expected);
    // These are file row numbers, so the four data rows after the title row are 2 to 5.
    EXPECT_EQ(result.rows, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_FALSE(result.HasErrors());
    EXPECT_TRUE(result.Importable(false));
    // A different mapping gives different crews from the same table.
    const auto swapped = event::Apply(table, {0, 2, 1, -1, -1, 6, 5});
    EXPECT_EQ(swapped.crews.front(), (event::Crew{u"7"_s, u"Huber Sepp"_s, u"K1"_s, u"VW Golf"_s}));
}

// Error always blocks the import, Confirm blocks it unless confirmed, and Note never blocks it.
// The duplicate row 9 is dropped, so only rows 2 to 8 lack a class, and the note names six of them
// plus "1 weitere". With no number column, the crew is still taken with an empty number, but the
// import is blocked. An index past the table's last column acts like an unmapped column and raises
// no problem.
TEST(StartListApply, ProblemsAndWhetherTheImportMayGoAhead) {
    struct Case {
        const char* what;
        Table table;
        ColumnMapping mapping;
        std::vector<ImportProblem> problems;
        QStringList nrs; // of the crews taken
        int importable;  // 0 never, 1 only when confirmed, 2 at once
    };
    const Case cases[] = {
        {"duplicate number: the first row is kept, confirmation needed",
         Crews({{u"7"_s, u"Huber"_s},
                {u"8"_s, u"Berg"_s},
                {u"9"_s},
                {u"10"_s},
                {u"11"_s},
                {u"12"_s},
                {u"13"_s},
                {u"7"_s, u"Roth"_s}}),
         kAll,
         {{Kind::Confirm, u"Nr. 7 kommt zweimal vor (Zeilen 2 und 9)"_s},
          {Kind::Note, u"Ohne Klasse: Zeilen 2, 3, 4, 5, 6, 7 und 1 weitere"_s}},
         {u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s, u"13"_s},
         1},
        {"three times",
         Crews({{u"7"_s, u"A"_s, {}, {}, {}, {}, u"K"_s},
                {u"7"_s, u"B"_s, {}, {}, {}, {}, u"K"_s},
                {u"7"_s, u"C"_s, {}, {}, {}, {}, u"K"_s}}),
         kAll,
         {{Kind::Confirm, u"Nr. 7 kommt dreimal vor (Zeilen 2, 3 und 4)"_s}},
         {u"7"_s},
         1},
        {"blank number is an error even when confirmed",
         Crews({{u"7"_s, u"A"_s, {}, {}, {}, {}, u"K"_s}, {u" "_s, u"B"_s}}),
         kAll,
         {{Kind::Error, u"Zeile 3 hat keine Nr."_s}},
         {u"7"_s},
         0},
        {"no column for the number",
         Crews({{u"7"_s, u"A"_s}}),
         {-1, 1, -1, -1, -1, -1, -1},
         {{Kind::Error, u"„Nr.“ ist keine Spalte zugeordnet."_s}},
         {QString()},
         0},
        {"titles only",
         Crews({}),
         kAll,
         {{Kind::Error, u"Die Datei enthält unter den Spaltentiteln keine Teilnehmer."_s}},
         {},
         0},
        {"blank rows are skipped, row numbers stay those of the file",
         Crews({{}, {u""_s, u" "_s}, {u"5"_s, u"A"_s, {}, {}, {}, {}, u"K"_s}}),
         kAll,
         {},
         {u"5"_s},
         2},
        {"blank class: crew without class, noted",
         Crews(
             {{u"5"_s, u"A"_s, {}, {}, {}, {}, u"K"_s}, {u"6"_s, u"B"_s, {}, {}, {}, {}, u" "_s}}),
         kAll,
         {{Kind::Note, u"Ohne Klasse: Zeile 3"_s}},
         {u"5"_s, u"6"_s},
         2},
        {"a mapped column the table does not have counts as none",
         {{u"Nr"_s}, {u"5"_s}},
         {0, 40, -1, -1, -1, 41, -1},
         {},
         {u"5"_s},
         2},
    };
    for (const Case& c : cases) {
        const auto result = event::Apply(c.table, c.mapping);
        // Comparing the texts first gives readable output on failure. The next check then also
        // compares each problem's kind.
        EXPECT_EQ(result.ProblemTexts(), [&] {
            QStringList texts;
            for (const ImportProblem& p : c.problems) {
                texts << p.text;
            }
            return texts;
        }()) << c.what;
        EXPECT_EQ(result.problems, c.problems) << c.what;
        QStringList nrs;
        for (const event::Crew& crew : result.crews) {
            nrs << crew.nr;
        }
        EXPECT_EQ(nrs, c.nrs) << c.what;
        // Importable(true) must hold for levels 1 and 2, while Importable(false) must hold only
        // for level 2.
        EXPECT_EQ(result.Importable(true), c.importable >= 1) << c.what;
        EXPECT_EQ(result.Importable(false), c.importable == 2) << c.what;
    }
}

// For a number that repeats, the first row wins. Rows 2 and 3 are kept and row 4 is dropped.
TEST(StartListApply, OfANumberThatComesAgainTheFirstRowIsTaken) {
    const auto result = event::Apply(
        Crews(
            {{u"7"_s, u"Huber"_s, u"Sepp"_s}, {u"8"_s, u"Berg"_s}, {u"7"_s, u"Roth"_s, u"Eva"_s}}),
        kAll);
    ASSERT_EQ(result.crews.size(), 2u);
    EXPECT_EQ(result.crews.front().crew, u"Sepp Huber"_s);
    EXPECT_EQ(result.rows, (std::vector<int>{2, 3}));
}

// Given known classes K1 and K2, each unknown class is listed once in the order it first appears
// ("K9" before "H"). The listing is a note that does not block the import and drops no crew.
TEST(StartListApply, ClassesNotYetDefinedAreListedOnce) {
    const Table table = Crews({
        {u"1"_s, u"A"_s, {}, {}, {}, {}, u"K1"_s},
        {u"2"_s, u"B"_s, {}, {}, {}, {}, u"K9"_s},
        {u"3"_s, u"C"_s, {}, {}, {}, {}, u"K9"_s},
        {u"4"_s, u"D"_s, {}, {}, {}, {}, u"H"_s},
    });
    const auto result = event::Apply(table, kAll, {u"K1"_s, u"K2"_s});
    EXPECT_EQ(result.newClasses, (QStringList{u"K9"_s, u"H"_s}));
    EXPECT_EQ(result.ProblemTexts(), QStringList{u"Noch nicht angelegte Klassen: K9, H"_s});
    EXPECT_TRUE(result.Importable(false));
    EXPECT_EQ(result.crews.size(), 4u);
    // Without a list of classes every class is taken as it is, unremarked.
    EXPECT_TRUE(event::Apply(table, kAll).newClasses.isEmpty());
}

} // namespace
