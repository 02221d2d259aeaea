/*
 * Reads the leading list of the first sheet of an .xlsx workbook from its bytes. Read opens the
 * zip and follows the package relationships to the workbook part. From there it takes the first
 * sheet's relationship id to the sheet part and loads the shared strings if present. It then
 * streams the rows with a strict XML reader. The helpers throw Failure on any damage, and Read
 * catches it once, turning it into nullopt and the message. The list stops at the first gap in the
 * row numbers or at the row that ends it.
 */
#include "XlsxListReader.h"

#include "WorkbookReader.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// Row numbers above this mark the part as damaged.
constexpr int kMaxSheetRows = 1048576;

// Carries a message from deep inside the parsing up to the single catch in Read, so the helpers
// need no error return.
struct Failure {
    QString text;
};

QString Corrupt(const QString& part) {
    return u"Der Teil %1 der Arbeitsmappe ist beschädigt."_s.arg(part);
}

// Texts in a workbook carry characters XML cannot hold as "_xHHHH_".
QString DecodeEscapes(const QString& text) {
    // Each _xHHHH_ with four hex digits becomes one UTF-16 unit. For example, "A_x0009_B" gives A,
    // tab, B. A sequence without four hex digits, such as "_xyzab_", stays as written. Texts
    // without "_x" skip the scan.
    if (!text.contains(u"_x"_s)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' &&
            text.at(i + 6) == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(static_cast<char16_t>(code));
                i += 7;
                continue;
            }
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

// A strict reader: no document type declarations (and so no entity tricks).
class Xml {
public:
    Xml(const QByteArray& data, QString part) : reader_(data), part_(std::move(part)) {}

    // Next token; false at the end. A DTD or malformed XML throws.
    bool Next() {
        // The error state is checked even at the end, so a truncated part throws instead of
        // looking finished.
        if (reader_.atEnd()) {
            Check();
            return false;
        }
        const auto token = reader_.readNext();
        // A document type declaration rejects the whole part as damaged.
        if (token == QXmlStreamReader::DTD) {
            throw Failure{Corrupt(part_)};
        }
        Check();
        return token != QXmlStreamReader::EndDocument && token != QXmlStreamReader::Invalid;
    }
    bool IsStart(QStringView name) const {
        return reader_.isStartElement() && reader_.name() == name;
    }
    bool IsEnd(QStringView name) const { return reader_.isEndElement() && reader_.name() == name; }
    // Matches the qualified name as written, prefix included. Names whose prefix can vary go
    // through NamespacedAttribute.
    QString Attribute(QStringView name) const {
        return reader_.attributes().value(name.toString()).toString();
    }
    // The value of an attribute in any namespace, such as r:id.
    QString NamespacedAttribute(QStringView name) const {
        // The first attribute with this local name and a namespace wins. The same name without a
        // namespace is ignored.
        for (const auto& a : reader_.attributes()) {
            if (a.name() == name && !a.namespaceUri().isEmpty()) {
                return a.value().toString();
            }
        }
        return {};
    }
    // The text of the current element and all elements inside it. Read in a loop, not
    // by recursion: a small part can nest elements a hundred thousand deep.
    QString ElementText() {
        QString text;
        // depth counts the elements still open, starting with the current one. For example,
        // <t>a<b>c</b>d</t> goes from depth 1 to 2, back to 1, then to 0, and gives "acd".
        for (int depth = 1; depth > 0;) {
            const auto token = reader_.readNext();
            Check();
            switch (token) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                text += reader_.text();
                break;
            // Reaching the end or an invalid token while elements are still open means the part is
            // cut off.
            case QXmlStreamReader::EndDocument:
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::DTD:
                throw Failure{Corrupt(part_)};
            default:
                break;
            }
        }
        return text;
    }
    void Skip() {
        reader_.skipCurrentElement();
        Check();
    }
    // The text of a string item (<si> or <is>): its runs, without phonetic hints.
    QString StringItem(QStringView end) {
        QString text;
        // The text of all <t> runs is joined, and escapes are decoded once at the end. For
        // example, runs "ab" and "_x000A_" give "ab" followed by a line feed.
        while (Next()) {
            if (IsEnd(end)) {
                break;
            }
            if (IsStart(u"rPh")) {
                Skip();
            } else if (IsStart(u"t")) {
                text += ElementText();
            }
        }
        return DecodeEscapes(text);
    }

private:
    // The whole part is in memory, so even a premature end means a damaged part.
    void Check() const {
        if (reader_.hasError()) {
            throw Failure{Corrupt(part_)};
        }
    }

    QXmlStreamReader reader_;
    QString part_;
};

// A part the zip cannot deliver becomes a Failure carrying ZipReader's own message.
QByteArray ReadPart(ZipReader& zip, const QString& name) {
    auto data = zip.Read(name);
    if (!data) {
        throw Failure{zip.ErrorString()};
    }
    return *data;
}

// Relationship targets are relative to the folder of the part that names them.
QString ResolveTarget(const QString& sourcePart, const QString& target) {
    // For example, target worksheets/sheet1.xml named by xl/workbook.xml resolves to
    // xl/worksheets/sheet1.xml. A leading slash counts from the package root.
    if (target.startsWith(u'/')) {
        return QDir::cleanPath(target.mid(1));
    }
    const qsizetype slash = sourcePart.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? sourcePart.left(slash + 1) : QString();
    return QDir::cleanPath(folder + target);
}

QString RelationshipsOf(const QString& part) {
    // For example, xl/workbook.xml gives xl/_rels/workbook.xml.rels. The package itself, named by
    // an empty part, gives _rels/.rels.
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + u"_rels/"_s + part.mid(slash + 1) + u".rels"_s;
}

struct Relationship {
    QString type;
    QString target;
};

// A part without a relationships file gives an empty map, not an error. External targets are left
// out. A repeated Id keeps the later entry.
QHash<QString, Relationship> ReadRelationships(ZipReader& zip, const QString& part) {
    QHash<QString, Relationship> rels;
    const QString name = RelationshipsOf(part);
    if (!zip.Contains(name)) {
        return rels;
    }
    Xml xml(ReadPart(zip, name), name);
    while (xml.Next()) {
        if (xml.IsStart(u"Relationship") && xml.Attribute(u"TargetMode") != u"External") {
            rels.insert(xml.Attribute(u"Id"),
                        {xml.Attribute(u"Type"), ResolveTarget(part, xml.Attribute(u"Target"))});
        }
    }
    return rels;
}

// Falls back to xl/workbook.xml when the package relationships name no office document.
QString WorkbookPart(ZipReader& zip) {
    for (const Relationship& r : ReadRelationships(zip, QString())) {
        if (r.type.endsWith(u"/officeDocument")) {
            return r.target;
        }
    }
    return u"xl/workbook.xml"_s;
}

// Each <si> adds exactly one entry, so a cell's index counts the <si> items in order.
QStringList ReadSharedStrings(ZipReader& zip, const QString& part) {
    QStringList strings;
    Xml xml(ReadPart(zip, part), part);
    while (xml.Next()) {
        if (xml.IsStart(u"si")) {
            strings.append(xml.StringItem(u"si"));
        }
    }
    return strings;
}

// Column number (A = 1) of a cell reference such as "B12"; 0 when it has no letters.
int ColumnOf(const QString& ref) {
    int col = 0;
    // For example, "AB12" gives 1 × 26 + 2 = 28. Any value past 16384 returns 16385 at once, so a
    // long run of letters cannot overflow.
    for (const QChar ch : ref) {
        if (ch >= u'A' && ch <= u'Z') {
            col = col * 26 + (ch.unicode() - u'A' + 1);
        } else if (ch >= u'a' && ch <= u'z') {
            col = col * 26 + (ch.unicode() - u'a' + 1);
        } else {
            break;
        }
        if (col > 16384) {
            return 16385;
        }
    }
    return col;
}

// Reads up to the cell's closing tag, keeping the last <v> and any inline string and skipping
// formulas. The t attribute then decides the result: s indexes the shared strings, inlineStr
// prefers <is>, b gives a truth word, and str, e and d are text. Anything else is parsed as a
// number.
QString CellText(Xml& xml, const QString& type, const QStringList& shared, const QString& part) {
    QString value;
    QString inlineText;
    bool hasInline = false;
    while (xml.Next()) {
        if (xml.IsEnd(u"c")) {
            break;
        }
        if (xml.IsStart(u"v")) {
            value = xml.ElementText();
        } else if (xml.IsStart(u"is")) {
            inlineText = xml.StringItem(u"is");
            hasInline = true;
        } else if (xml.IsStart(u"f") || xml.IsStart(u"extLst")) {
            xml.Skip();
        }
    }
    if (type == u"s") {
        if (value.isEmpty()) {
            return {};
        }
        bool ok = false;
        const qsizetype index = value.trimmed().toLongLong(&ok);
        // An index that is not a number or lies outside the table marks the sheet as damaged
        // instead of giving an empty cell.
        if (!ok || index < 0 || index >= shared.size()) {
            throw Failure{Corrupt(part)};
        }
        return shared.at(index);
    }
    if (type == u"inlineStr") {
        return hasInline ? inlineText : DecodeEscapes(value);
    }
    if (type == u"b") {
        // Any non-empty value other than 1 reads as false.
        return value.isEmpty() ? QString() : (value.trimmed() == u"1" ? u"WAHR"_s : u"FALSCH"_s);
    }
    if (type == u"str" || type == u"e" || type == u"d") {
        return DecodeEscapes(value);
    }
    if (value.isEmpty()) {
        return {};
    }
    bool ok = false;
    // For example, "3.0" goes through WorkbookReader::NumberText, while "abc" is kept as written.
    const double number = value.trimmed().toDouble(&ok);
    return ok ? WorkbookReader::NumberText(number) : value;
}

bool EndsList(const QStringList& row, ListEnd end) {
    if (end == ListEnd::BlankFirstCell) {
        return row.value(0).isEmpty();
    }
    for (const QString& cell : row) {
        if (!cell.isEmpty()) {
            return false;
        }
    }
    return true;
}

// expected is the number of the next row that continues the list without a gap. Rows must come in
// increasing order, and a row without r takes this number.
QList<QStringList> ReadList(Xml& xml, int columns, const QStringList& shared, const QString& part,
                            ListEnd end) {
    QList<QStringList> rows;
    int expected = 1;
    while (xml.Next()) {
        if (xml.IsEnd(u"sheetData")) {
            break;
        }
        if (!xml.IsStart(u"row")) {
            continue;
        }
        bool ok = true;
        const QString r = xml.Attribute(u"r");
        const int number = r.isEmpty() ? expected : r.toInt(&ok);
        // A number that goes backwards, exceeds the sheet limit or is not a number marks the part
        // as damaged.
        if (!ok || number < expected || number > kMaxSheetRows) {
            throw Failure{Corrupt(part)};
        }
        if (number > expected) {
            break; // a missing row: its column A is empty
        }
        QStringList row(columns);
        int nextColumn = 1;
        while (xml.Next()) {
            if (xml.IsEnd(u"row")) {
                break;
            }
            if (!xml.IsStart(u"c")) {
                continue;
            }
            const QString ref = xml.Attribute(u"r");
            // A cell without r takes the column after the previous cell. For example, after C5,
            // the next bare cell is column 4.
            const int col = ref.isEmpty() ? nextColumn : ColumnOf(ref);
            if (col < 1 || col > 16384) {
                throw Failure{Corrupt(part)};
            }
            nextColumn = col + 1;
            // CellText runs even for columns past columns, because it also consumes the cell's XML
            // up to its closing tag.
            const QString text = CellText(xml, xml.Attribute(u"t"), shared, part);
            if (col <= columns) {
                row[col - 1] = text;
            }
        }
        if (EndsList(row, end)) {
            break;
        }
        rows.append(row);
        // For example, once row 3 is kept, expected becomes 4, so a following row 5 ends the list.
        expected = number + 1;
    }
    return rows;
}

} // namespace

std::optional<QList<QStringList>> XlsxListReader::Read(const QByteArray& bytes, int columns,
                                                       const ZipReader::Limits& limits,
                                                       QString* error, ListEnd end) {
    ZipReader zip(limits);
    if (!zip.Open(bytes)) {
        *error = zip.ErrorString();
        return std::nullopt;
    }
    try {
        const QString workbook = WorkbookPart(zip);
        const QHash<QString, Relationship> rels = ReadRelationships(zip, workbook);
        QString firstSheetId;
        {
            Xml xml(ReadPart(zip, workbook), workbook);
            while (xml.Next()) {
                if (xml.IsStart(u"sheet")) {
                    // Only the first <sheet> counts; its relationship id selects the sheet part.
                    firstSheetId = xml.NamespacedAttribute(u"id");
                    break;
                }
            }
        }
        const auto sheet = rels.constFind(firstSheetId);
        if (firstSheetId.isEmpty() || sheet == rels.cend() || !zip.Contains(sheet->target)) {
            throw Failure{u"Die Arbeitsmappe hat keine Tabelle."_s};
        }
        QStringList shared;
        // The first sharedStrings relationship whose part exists supplies the table. Without one,
        // shared stays empty and any s cell with a value throws.
        for (const Relationship& r : rels) {
            if (r.type.endsWith(u"/sharedStrings") && zip.Contains(r.target)) {
                shared = ReadSharedStrings(zip, r.target);
                break;
            }
        }
        Xml xml(ReadPart(zip, sheet->target), sheet->target);
        // A sheet without sheetData yields an empty list, not an error.
        while (xml.Next()) {
            if (xml.IsStart(u"sheetData")) {
                return ReadList(xml, columns, shared, sheet->target, end);
            }
        }
        return QList<QStringList>{};
    } catch (const Failure& failure) {
        *error = failure.text;
        return std::nullopt;
    }
}

} // namespace reports
