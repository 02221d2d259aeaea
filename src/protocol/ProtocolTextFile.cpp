/*
 * Turns the protocol model into a tab-separated text list and back. Writing passes each of the six
 * visible cells of every row through FileCell, ends each cell with a TAB and each line with CR LF,
 * and encodes the whole text once; SaveProtocolText hands the bytes to WriteFileAtomically.
 * Reading decodes the bytes, cuts them into lines, splits each line into at most seven fields and
 * drops header lines. It then shortens long cells before PutProtocolRows overwrites the model and
 * ranks it.
 */
#include "ProtocolTextFile.h"

#include "AtomicFile.h"
#include "Ranking.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::Literals::StringLiterals;

namespace protocol {

namespace {

// Only the six visible columns are written; reading still takes a seventh field, which then lands
// in the hidden column.
constexpr int kFileColumns = 6;
constexpr int kMaxFields = kColumnCount;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// The stateless decoder sets hasError on any malformed sequence, including one cut off at the end
// of the bytes.
bool IsValidUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool IsAscii(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// A cell may not bring its own separators or line ends into the file: they would
// shift the cells of its row or split it in two when read back.
QString FileCell(const QString& cell) {
    // An empty cell is written as one blank because the reader merges a run of TABs into one
    // separator: an empty cell would vanish and shift the cells after it one column left.
    if (cell.isEmpty()) {
        return u" "_s;
    }
    QString out = cell;
    for (QChar& c : out) {
        if (c == u'\t' || c == u'\r' || c == u'\n') {
            c = u' ';
        }
    }
    return out;
}

} // namespace

QByteArray EncodeProtocolText(const QString& text) {
    QStringEncoder encoder("windows-1252");
    const QByteArray single = encoder.encode(text);
    // Example: "Müller" gives the byte 0xFC before "l", which is not valid UTF-8, so it stays
    // single-byte; "Ã¤" gives C3 A4, which the reader would take as UTF-8 "ä", so it goes out as
    // UTF-8 with a byte-order mark instead.
    if (!encoder.hasError() && (IsAscii(single) || !IsValidUtf8(single))) {
        // The reader takes valid UTF-8 as UTF-8, so only bytes that cannot be read that
        // way stay single-byte; the check below covers characters the code page lacks.
        QStringDecoder back("windows-1252");
        if (back.decode(single) == text) {
            return single;
        }
    }
    // The byte-order mark makes DecodeProtocolText take the UTF-8 branch whatever the bytes after
    // it look like.
    return kUtf8Bom + text.toUtf8();
}

QString DecodeProtocolText(const QByteArray& bytes) {
    if (bytes.startsWith(kUtf8Bom)) {
        return QString::fromUtf8(QByteArrayView(bytes).sliced(kUtf8Bom.size()));
    }
    if (IsValidUtf8(bytes)) {
        return QString::fromUtf8(bytes);
    }
    QStringDecoder decoder("windows-1252");
    return decoder.decode(bytes);
}

QByteArray ProtocolTextBytes(const ProtocolModel& model) {
    QString text;
    for (int r = 0; r < model.RowCount(); ++r) {
        // The header row has the number title in its Nr cell and is written as the first line,
        // which the reader drops as a header; a Nr of blanks only is not empty and is written.
        if (model.Cell(Nr, r).isEmpty()) {
            continue;
        }
        for (int c = 0; c < kFileColumns; ++c) {
            text += FileCell(model.Cell(c, r));
            text += u'\t';
        }
        text += u"\r\n"_s;
    }
    return EncodeProtocolText(text);
}

FileResult WriteProtocolText(const ProtocolModel& model, QIODevice& device) {
    const QByteArray bytes = ProtocolTextBytes(model);
    if (device.write(bytes) != bytes.size()) {
        return {false, device.errorString()};
    }
    return {};
}

FileResult SaveProtocolText(const ProtocolModel& model, const QString& fileName) {
    QString error;
    if (!WriteFileAtomically(fileName, ProtocolTextBytes(model), &error)) {
        return {false, error};
    }
    return {};
}

QStringList SplitProtocolLine(const QString& line) {
    QStringList fields;
    // The separator is chosen per line, so one file may mix TAB lines and semicolon lines.
    const QChar sep = line.contains(u'\t') ? u'\t' : u';';
    const qsizetype n = line.size();
    qsizetype i = 0;
    // Example: "\t12\tMax" gives " ", "12", "Max".
    if (n > 0 && line.at(0) == sep) {
        fields.append(u" "_s);
        while (i < n && line.at(i) == sep) {
            ++i;
        }
    }
    // Fields past the seventh are dropped. Skipping the separator run after each field means the
    // TAB written after the last cell adds no field: "12\tMax\t" gives "12", "Max".
    while (i < n && fields.size() < kMaxFields) {
        const qsizetype begin = i;
        while (i < n && line.at(i) != sep) {
            ++i;
        }
        fields.append(line.mid(begin, i - begin));
        while (i < n && line.at(i) == sep) {
            ++i;
        }
    }
    return fields;
}

bool IsHeaderLine(const QStringList& fields) {
    return !fields.isEmpty() && fields.first().contains(ProtocolColumnTitles()[Nr]);
}

QList<QStringList> ParseProtocolText(const QByteArray& bytes) {
    const QString text = DecodeProtocolText(bytes);
    QList<QStringList> rows;
    qsizetype begin = 0;
    const qsizetype n = text.size();
    // A last line without LF is still read, and text ending in LF adds no empty row; an empty line
    // inside the text gives an empty field list, which is no header and becomes an all-empty row.
    while (begin < n) {
        qsizetype end = text.indexOf(u'\n', begin);
        if (end < 0) {
            end = n;
        }
        QString line = text.mid(begin, end - begin);
        // CR LF ends a line like LF; a CR on its own is dropped.
        line.remove(u'\r');
        const QStringList fields = SplitProtocolLine(line);
        if (!IsHeaderLine(fields)) {
            rows.append(fields);
        }
        begin = end + 1;
    }
    return rows;
}

int ShortenLongCells(QList<QStringList>& rows) {
    int count = 0;
    for (QStringList& row : rows) {
        for (QString& cell : row) {
            if (cell.size() > kMaxCellLength) {
                // When the character at index 999 starts a surrogate pair, cutting at 1000 would
                // keep half of it, so the cell keeps 999 characters.
                qsizetype keep = kMaxCellLength;
                if (cell.at(keep - 1).isHighSurrogate()) {
                    --keep;
                }
                cell.truncate(keep);
                ++count;
            }
        }
    }
    return count;
}

QString ShortenedCellsText(int count) {
    return count == 1
               ? u"Eine Zelle war länger als %1 Zeichen und wurde gekürzt."_s.arg(kMaxCellLength)
               : u"%1 Zellen waren länger als %2 Zeichen und wurden gekürzt."_s.arg(count).arg(
                     kMaxCellLength);
}

int PutProtocolRows(ProtocolModel& model, const QList<QStringList>& rows, int accuracy) {
    // The old protocol goes first: two rows, row 1 empty. A text list has no titles of
    // its own (header lines are skipped), so titles a workbook brought do not stay.
    model.WriteHeader();
    model.SetRowCount(2);
    for (int c = 0; c < kColumnCount; ++c) {
        model.SetCell(c, 1, QString());
    }
    model.SetRowCount(static_cast<int>(rows.size()) + 1);
    int r = 1;
    for (const QStringList& fields : rows) {
        for (int c = 0; c < kColumnCount; ++c) {
            // A line with fewer fields leaves its remaining cells empty, the hidden one included,
            // so nothing of the rows before the load remains.
            model.SetCell(c, r, c < fields.size() ? fields.at(c) : QString());
        }
        ++r;
    }
    // Ranking sorts by Zeit before the empty row is appended, so that row stays last.
    RankProtocol(model, accuracy);
    model.SetRowCount(model.RowCount() + 1);
    return FindFirstUntimedRow(model);
}

FileResult ReadProtocolText(ProtocolModel& model, QIODevice& device, int accuracy,
                            int* firstUntimedRow) {
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly)) {
        return {false, device.errorString()};
    }
    const QByteArray bytes = device.readAll();
    // This check comes before any change to the model, so a rejected file leaves the protocol as
    // it was.
    if (bytes.contains('\0')) {
        return {false, u"Die Datei ist keine Textdatei (sie enthält binäre Daten)."_s};
    }
    QList<QStringList> rows = ParseProtocolText(bytes);
    FileResult result;
    result.shortenedCells = ShortenLongCells(rows);
    const int row = PutProtocolRows(model, rows, accuracy);
    if (firstUntimedRow) {
        *firstUntimedRow = row;
    }
    return result;
}

FileResult LoadProtocolText(ProtocolModel& model, const QString& fileName, int accuracy,
                            int* firstUntimedRow) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {false, file.errorString()};
    }
    return ReadProtocolText(model, file, accuracy, firstUntimedRow);
}

} // namespace protocol
