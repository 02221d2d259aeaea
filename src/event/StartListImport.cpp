/*
 * Turns a club's start list, given as bytes or as a file, into a table of trimmed cells and then
 * into crews with problem messages. Text is decoded, a separator is chosen from the first lines,
 * and the text is split with double quotes respected. Column titles then yield a mapping, either
 * guessed or read back from its stored text and checked with MappingFits, and Apply builds the
 * crews from it. The Targets table ties each ColumnMapping field to its stored key and its
 * recognised titles, so guessing, writing and reading a mapping all follow its order.
 */
#include "StartListImport.h"

#include "protocol/ProtocolTextFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace event {

namespace {

// How many lines decide the separator.
constexpr int kSeparatorLines = 10;
// How many row numbers a problem names before it only counts the rest.
constexpr qsizetype kRowsNamed = 6;

// A UTF-16 byte-order mark is cut off here and the rest decoded in that byte order; anything else,
// including UTF-8 with or without its mark, is left to protocol::DecodeProtocolText.
QString Decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    return protocol::DecodeProtocolText(bytes);
}

// Also true for an empty row, since the loop never runs; cells of only spaces count as blank.
bool RowIsBlank(const QStringList& row) {
    for (const QString& cell : row) {
        if (!cell.trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

// "Zeile 3", "Zeilen 3 und 9", "Zeilen 3, 9 und 12", "Zeilen 2, 3, 4, 5, 6, 7 und 40 weitere".
QString RowsText(const QList<int>& rows) {
    // A single row gets the singular, e.g. {3} gives "Zeile 3".
    if (rows.size() == 1) {
        return u"Zeile %1"_s.arg(rows.front());
    }
    QStringList numbers;
    // Only the first kRowsNamed rows are written out; e.g. rows 2 to 9 give "Zeilen 2, 3, 4, 5, 6,
    // 7 und 2 weitere".
    for (qsizetype i = 0; i < rows.size() && i < kRowsNamed; ++i) {
        numbers << QString::number(rows.at(i));
    }
    if (rows.size() > kRowsNamed) {
        return u"Zeilen %1 und %2 weitere"_s.arg(numbers.join(u", "_s))
            .arg(rows.size() - kRowsNamed);
    }
    // The last number is taken off so that "und" stands before it, e.g. {3, 9, 12} gives "Zeilen
    // 3, 9 und 12".
    const QString last = numbers.takeLast();
    return u"Zeilen %1 und %2"_s.arg(numbers.join(u", "_s), last);
}

// Apply only calls this with counts above one; counts from 4 up are written in digits, e.g.
// "4-mal".
QString TimesText(qsizetype count) {
    switch (count) {
    case 2:
        return u"zweimal"_s;
    case 3:
        return u"dreimal"_s;
    default:
        return u"%1-mal"_s.arg(count);
    }
}

// A title as the guess and the key compare it: lower case, blanks collapsed, "-" and "_"
// as blanks, a trailing dot or colon dropped.
QString NormalTitle(const QString& title) {
    QString t = title.toLower();
    t.replace(u'-', u' ');
    t.replace(u'_', u' ');
    t = t.simplified();
    // A loop, so that several trailing marks go, e.g. "Nr.:" gives "nr"; trimming after each chop
    // also removes a blank before the mark, so "Klasse :" gives "klasse".
    while (t.endsWith(u'.') || t.endsWith(u':')) {
        t.chop(1);
        t = t.trimmed();
    }
    return t;
}

// A pointer to a member, so one loop can read or write any ColumnMapping field; key names the
// field in MappingToString's text; titles are already in NormalTitle's form, so they match the
// normalised titles directly.
struct Target {
    int ColumnMapping::*member;
    const char* key;
    std::initializer_list<const char16_t*> titles;
};

// Order matters: GuessMapping serves the targets in this order, and within a target the title
// listed first wins, e.g. with columns "Fahrer" and "Name", driverName takes "Name".
const std::array<Target, 7>& Targets() {
    static const std::array<Target, 7> targets{{
        {&ColumnMapping::nr,
         "nr",
         {u"nr", u"startnummer", u"startnr", u"start nr", u"st nr", u"stnr", u"nummer", u"startno",
          u"start no", u"no", u"startnumber", u"start number", u"number", u"bib"}},
        {&ColumnMapping::driverName,
         "driverName",
         {u"name", u"nachname", u"familienname", u"fahrer name", u"name fahrer", u"fahrername",
          u"fahrer nachname", u"fahrer", u"fahrer/beifahrer", u"besatzung", u"team", u"crew",
          u"surname", u"last name", u"lastname", u"driver"}},
        {&ColumnMapping::driverFirstName,
         "driverFirstName",
         {u"vorname", u"fahrer vorname", u"vorname fahrer", u"first name", u"firstname",
          u"given name"}},
        {&ColumnMapping::coDriverName,
         "coDriverName",
         {u"beifahrer", u"beifahrer name", u"name beifahrer", u"beifahrername",
          u"beifahrer nachname", u"co driver", u"codriver", u"copilot", u"co pilot"}},
        {&ColumnMapping::coDriverFirstName,
         "coDriverFirstName",
         {u"beifahrer vorname", u"vorname beifahrer", u"beifahrervorname",
          u"co driver first name"}},
        {&ColumnMapping::car,
         "car",
         {u"auto", u"fahrzeug", u"marke", u"wagen", u"fahrzeugtyp", u"marke/typ", u"fahrzeug/typ",
          u"typ", u"modell", u"car", u"vehicle"}},
        {&ColumnMapping::className,
         "className",
         {u"klasse", u"kl", u"wertungsklasse", u"fahrzeugklasse", u"class"}},
    }};
    return targets;
}

// Blanks collapsed; a part cut to the longest cell the protocol takes.
QString Clean(const QString& text, int* shortened) {
    // shortened must not be null; it counts each cut value. The cut moves back by one if it would
    // leave a lone high surrogate at the end, so a surrogate pair is never split.
    QString t = text.simplified();
    if (t.size() > protocol::kMaxCellLength) {
        qsizetype cut = protocol::kMaxCellLength;
        if (t.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        t.truncate(cut);
        ++*shortened;
    }
    return t;
}

// An unmapped column (-1) gives an empty text, and so does a column past the end of a short row,
// through value().
QString CellOf(const QStringList& row, int column) {
    return column < 0 ? QString() : row.value(column).simplified();
}

// When one part is empty the other stands alone without a stray blank; "Anna" and "Berg" give
// "Anna Berg".
QString JoinName(const QString& firstName, const QString& name) {
    if (firstName.isEmpty()) {
        return name;
    }
    return name.isEmpty() ? firstName : firstName + u' ' + name;
}

} // namespace

// Counts, for each candidate, the non-blank lines that contain it at least once, with no regard to
// how often it occurs in that line. At most kSeparatorLines lines are counted. A quote toggles
// quoted mode, so separators and line breaks inside quotes are ignored. For example, 10 lines with
// ";" and 3 with "," give ';'.
QChar DetectSeparator(const QString& text) {
    const std::array<QChar, 3> candidates{u'\t', u';', u','};
    std::array<int, 3> linesWith{};
    std::array<bool, 3> inLine{};
    bool quoted = false;
    int lines = 0;
    bool lineHasText = false;
    for (qsizetype i = 0; i <= text.size() && lines < kSeparatorLines; ++i) {
        // The end of the text acts as one more line end, so a last line without a line break still
        // counts.
        const QChar c = i < text.size() ? text.at(i) : QChar(u'\n');
        if (c == u'"') {
            quoted = !quoted;
            lineHasText = true;
            continue;
        }
        if (quoted) {
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            // Lines of only blanks are skipped, and the "\n" of "\r\n" finds lineHasText false, so
            // that pair counts as one line.
            if (lineHasText) {
                for (size_t k = 0; k < candidates.size(); ++k) {
                    linesWith[k] += inLine[k] ? 1 : 0;
                }
                ++lines;
            }
            inLine = {};
            lineHasText = false;
            continue;
        }
        lineHasText = lineHasText || !c.isSpace();
        for (size_t k = 0; k < candidates.size(); ++k) {
            inLine[k] = inLine[k] || c == candidates[k];
        }
    }
    size_t best = 0;
    for (size_t k = 1; k < candidates.size(); ++k) {
        // The strict comparison keeps the earlier candidate on a tie, and TAB when no line
        // contains any of them.
        if (linesWith[k] > linesWith[best]) {
            best = k;
        }
    }
    return candidates[best];
}

std::optional<Table> ParseTextTable(const QByteArray& bytes, QString* error, int* shortenedCells) {
    const QString text = Decode(bytes);
    // A decoded binary file shows NUL characters, which a text list never has, so it is refused
    // here.
    if (text.contains(QChar(u'\0'))) {
        *error = u"Die Datei ist keine Textliste und keine Excel-Arbeitsmappe."_s;
        return std::nullopt;
    }
    const QChar separator = DetectSeparator(text);
    Table table;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool cellWasQuoted = false;
    int line = 1;
    int quoteLine = 0;
    const auto endCell = [&] {
        row << cell.trimmed();
        cell.clear();
        cellWasQuoted = false;
    };
    // A blank row is stored as an empty list rather than dropped, so Apply's row numbers keep
    // their place in the file.
    const auto endRow = [&] {
        endCell();
        table << (RowIsBlank(row) ? QStringList() : row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes a doubled quote adds one literal quote; a single quote ends quoted mode,
        // but the cell goes on, and later characters are appended. Line breaks are counted here
        // only for the error message.
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                line += c == u'\n' ? 1 : 0;
                cell += c;
            }
        } else if (c == u'"' && !cellWasQuoted && cell.trimmed().isEmpty()) {
            quoted = true;
            cellWasQuoted = true;
            quoteLine = line;
            cell.clear();
        } else if (c == separator) {
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            // "\r\n" ends one row, not two; a lone "\r" also ends a row.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++i;
            }
            ++line;
            endRow();
        } else {
            cell += c;
        }
    }
    // The message names the line where the unclosed quote opened (quoteLine), not the end of the
    // text.
    if (quoted) {
        *error =
            u"In Zeile %1 der Datei wird ein Anführungszeichen nicht geschlossen."_s.arg(quoteLine);
        return std::nullopt;
    }
    // Stores a last row that has no line break after it; after a final line break, cell and row
    // are empty, so no extra row appears.
    if (!cell.isEmpty() || !row.isEmpty()) {
        endRow();
    }
    // Drops the empty rows that trailing line breaks or blank lines produce; blank rows between
    // records stay.
    while (!table.isEmpty() && table.back().isEmpty()) {
        table.removeLast();
    }
    const int shortened = protocol::ShortenLongCells(table);
    if (shortenedCells) {
        *shortenedCells = shortened;
    }
    return table;
}

std::optional<Table> ReadTextTable(const QString& path, QString* error, int* shortenedCells) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"Die Datei %1 kann nicht geöffnet werden: %2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    // The size is checked before reading, so an oversize file is never loaded into memory.
    if (file.size() > kMaxStartListFileSize) {
        *error = u"Die Datei %1 ist für eine Teilnehmerliste zu groß."_s.arg(path);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll itself does not report failure, so the device's error state is checked afterwards.
    if (file.error() != QFileDevice::NoError) {
        *error = u"Die Datei %1 kann nicht gelesen werden: %2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    QString why;
    auto table = ParseTextTable(bytes, &why, shortenedCells);
    if (!table) {
        *error = u"Die Datei %1 kann nicht gelesen werden: %2"_s.arg(path, why);
    }
    return table;
}

// An empty table gives no titles, since value(0) is then an empty list.
QStringList ColumnTitles(const Table& table) {
    qsizetype columns = 0;
    for (const QStringList& row : table) {
        columns = std::max(columns, row.size());
    }
    QStringList titles = table.value(0);
    // Pads the title row to the widest row, e.g. 3 titles and a data row of 5 cells give 5 titles,
    // the last two empty.
    titles.resize(columns);
    return titles;
}

// Every target tries its titles in order and takes the leftmost column with that normalised title,
// unless another target already has that column. A target with no match stays -1.
ColumnMapping GuessMapping(const QStringList& titles) {
    QStringList normal;
    for (const QString& title : titles) {
        normal << NormalTitle(title);
    }
    ColumnMapping mapping;
    QList<bool> used(normal.size(), false);
    for (const Target& target : Targets()) {
        for (const char16_t* candidate : target.titles) {
            const qsizetype column = normal.indexOf(QString::fromUtf16(candidate));
            if (column >= 0 && !used.at(column)) {
                mapping.*target.member = static_cast<int>(column);
                used[column] = true;
                break;
            }
        }
    }
    return mapping;
}

// Normalising first means case, "-" or "_", extra blanks and a trailing dot or colon do not change
// the key. Trailing empty titles, such as ColumnTitles' padding for a wider row, are dropped for
// the same reason.
QString MappingKey(const QStringList& titles) {
    QStringList normal;
    for (const QString& title : titles) {
        normal << NormalTitle(title);
    }
    while (!normal.isEmpty() && normal.back().isEmpty()) {
        normal.removeLast();
    }
    const QByteArray hash =
        QCryptographicHash::hash(normal.join(u'\n').toUtf8(), QCryptographicHash::Sha256);
    // The first 24 hex digits of the SHA-256 hash, so the key holds only the characters 0-9 and
    // a-f.
    return QString::fromLatin1(hash.toHex().left(24));
}

// Writes each target as key=column, separated by ";", in Targets order, e.g.
// "nr=0;driverName=2;...;className=-1".
QString MappingToString(const ColumnMapping& mapping) {
    QStringList parts;
    for (const Target& target : Targets()) {
        parts << u"%1=%2"_s.arg(QLatin1StringView(target.key)).arg(mapping.*target.member);
    }
    return parts.join(u';');
}

std::optional<ColumnMapping> MappingFromString(const QString& text) {
    QHash<QString, int> values;
    for (const QString& part : text.split(u';')) {
        const qsizetype eq = part.indexOf(u'=');
        bool ok = false;
        // eq > 0 requires a non-empty key before "="; otherwise ok stays false. An empty text
        // therefore fails, as its one empty part has no "=".
        const int value = eq > 0 ? part.mid(eq + 1).toInt(&ok) : 0;
        // Every value must be an integer of at least -1, since -1 means no column.
        if (!ok || value < -1) {
            return std::nullopt;
        }
        values.insert(part.left(eq), value);
    }
    ColumnMapping mapping;
    // Every target key must be present; the count check after this loop then rejects any extra key
    // that is not among the targets.
    for (const Target& target : Targets()) {
        const auto found = values.constFind(QString::fromLatin1(target.key));
        if (found == values.cend()) {
            return std::nullopt;
        }
        mapping.*target.member = *found;
    }
    if (values.size() != static_cast<qsizetype>(Targets().size())) {
        return std::nullopt;
    }
    return mapping;
}

// Only the upper bound is checked, so -1 always fits; a mapping stored for a wider file fails for
// a narrower one.
bool MappingFits(const ColumnMapping& mapping, int columns) {
    for (const Target& target : Targets()) {
        if (mapping.*target.member >= columns) {
            return false;
        }
    }
    return true;
}

bool ImportResult::HasErrors() const {
    for (const ImportProblem& p : problems) {
        if (p.kind == ImportProblem::Kind::Error) {
            return true;
        }
    }
    return false;
}

bool ImportResult::NeedsConfirmation() const {
    for (const ImportProblem& p : problems) {
        if (p.kind == ImportProblem::Kind::Confirm) {
            return true;
        }
    }
    return false;
}

// Needs at least one crew and no Error; Confirm problems block only until confirmed, and Notes
// never block.
bool ImportResult::Importable(bool confirmed) const {
    return !crews.empty() && !HasErrors() && (confirmed || !NeedsConfirmation());
}

QStringList ImportResult::ProblemTexts() const {
    QStringList texts;
    for (const ImportProblem& p : problems) {
        texts << p.text;
    }
    return texts;
}

ImportResult Apply(const Table& table, const ColumnMapping& mapping,
                   const QStringList& knownClasses) {
    using Kind = ImportProblem::Kind;
    ImportResult result;
    // columns is the widest row's width; the lambda turns any mapped index at or beyond it into
    // -1, so such a column acts as unmapped.
    const int columns = static_cast<int>(ColumnTitles(table).size());
    const auto column = [columns](int c) { return c < columns ? c : -1; };
    const int nrColumn = column(mapping.nr);
    const int classColumn = column(mapping.className);
    // The rows are still read after this error; with nrColumn -1, every row becomes a crew with an
    // empty number and no duplicate check.
    if (nrColumn < 0) {
        result.problems.push_back({Kind::Error, u"„Nr.“ ist keine Spalte zugeordnet."_s});
    }

    QList<int> withoutNr;
    QList<int> withoutClass;
    QHash<QString, QList<int>> rowsOfNr;
    QStringList numbers; // in order of first appearance
    int shortened = 0;
    // Starts at 1 to skip the title row; table index i is file row i + 1, e.g. index 1 is file row
    // 2.
    for (qsizetype i = 1; i < table.size(); ++i) {
        const QStringList& row = table.at(i);
        if (RowIsBlank(row)) {
            continue;
        }
        const int fileRow = static_cast<int>(i + 1);
        const QString nr = Clean(CellOf(row, nrColumn), &shortened);
        if (nrColumn >= 0 && nr.isEmpty()) {
            withoutNr << fileRow;
            continue;
        }
        // Only the first row of a number makes a crew; later rows are only recorded for the
        // message. For example, Nr. 7 in rows 4 and 9 gives the crew of row 4 and "Nr. 7 kommt
        // zweimal vor (Zeilen 4 und 9)".
        if (nrColumn >= 0) {
            QList<int>& rows = rowsOfNr[nr];
            rows << fileRow;
            if (rows.size() > 1) {
                continue;
            }
            numbers << nr;
        }
        const QString driver = JoinName(CellOf(row, column(mapping.driverFirstName)),
                                        CellOf(row, column(mapping.driverName)));
        const QString coDriver = JoinName(CellOf(row, column(mapping.coDriverFirstName)),
                                          CellOf(row, column(mapping.coDriverName)));
        Crew crew;
        crew.nr = nr;
        // The crew text is "Vorname Name/Vorname Name", e.g. "Anna Berg/Carl Dorn", or only the
        // driver when there is no co-driver.
        crew.crew = Clean(coDriver.isEmpty() ? driver : driver + u'/' + coDriver, &shortened);
        crew.car = Clean(CellOf(row, column(mapping.car)), &shortened);
        crew.className = Clean(CellOf(row, classColumn), &shortened);
        if (classColumn >= 0 && crew.className.isEmpty()) {
            withoutClass << fileRow;
        }
        // The comparison is exact, so case matters; each new class is listed once, in order of
        // first appearance.
        if (!knownClasses.isEmpty() && !crew.className.isEmpty() &&
            !knownClasses.contains(crew.className) && !result.newClasses.contains(crew.className)) {
            result.newClasses << crew.className;
        }
        result.crews.push_back(crew);
        result.rows.push_back(fileRow);
    }

    if (!withoutNr.isEmpty()) {
        result.problems.push_back(
            {Kind::Error, withoutNr.size() == 1
                              ? u"%1 hat keine Nr."_s.arg(RowsText(withoutNr))
                              : u"%1 haben keine Nr."_s.arg(RowsText(withoutNr))});
    }
    // Given only when no row was left out for a missing number, so one cause does not produce two
    // errors.
    if (result.crews.empty() && withoutNr.isEmpty()) {
        result.problems.push_back(
            {Kind::Error, u"Die Datei enthält unter den Spaltentiteln keine Teilnehmer."_s});
    }
    // Walks numbers rather than the hash, so duplicate messages come in the file's order.
    for (const QString& nr : numbers) {
        const QList<int>& rows = rowsOfNr.value(nr);
        if (rows.size() > 1) {
            result.problems.push_back(
                {Kind::Confirm,
                 u"Nr. %1 kommt %2 vor (%3)"_s.arg(nr, TimesText(rows.size()), RowsText(rows))});
        }
    }
    if (!withoutClass.isEmpty()) {
        result.problems.push_back({Kind::Note, u"Ohne Klasse: %1"_s.arg(RowsText(withoutClass))});
    }
    if (!result.newClasses.isEmpty()) {
        result.problems.push_back({Kind::Note, u"Noch nicht angelegte Klassen: %1"_s.arg(
                                                   result.newClasses.join(u", "_s))});
    }
    // Counts every value Clean cut here: numbers, crew texts, cars and classes.
    if (shortened > 0) {
        result.problems.push_back(
            {Kind::Note,
             u"%1 Einträge waren länger als %2 Zeichen und wurden gekürzt."_s.arg(shortened).arg(
                 protocol::kMaxCellLength)});
    }
    return result;
}

} // namespace event
