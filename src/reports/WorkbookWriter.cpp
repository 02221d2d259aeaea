/*
 * Builds a one-sheet .xlsx through libxlsxwriter and returns its bytes. Write creates the file in
 * a temporary folder, writes the block cell by cell, then sets the column widths and the print
 * layout. It passes the workbook to CloseAndRead, which sets the document properties, closes the
 * workbook and reads the file back. XmlSafe and SheetName clean every text beforehand. A single
 * libxlsxwriter status is carried through all steps; the first failure stops further writing and
 * becomes the error text.
 */
#include "WorkbookWriter.h"

#include <QFile>
#include <QStringView>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <xlsxwriter.h>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// Columns of the results block whose data cells are numbers or times, right-aligned as
// in the protocol grid.
constexpr std::array<bool, 6> kResultRightAligned = {true, false, false, true, true, true};
// Cell texts longer than this are cut to this many characters.
constexpr qsizetype kMaxCellText = 32767;
constexpr lxw_color_t kHeaderFill = 0x91B5FF;

// Width in Excel's character units of a text in the default font; wide characters count
// twice.
double TextWidth(const QString& text, bool bold) {
    double units = 0;
    for (const char32_t cp : QStringView(text).toUcs4()) {
        // One code point in the listed range counts as two units, any other as one. For example, a
        // two-letter Latin header in bold gives 2 × 1.1 = 2.2.
        units += (cp >= 0x1100 && cp <= 0xFFDC && cp != 0x20AC) ? 2.0 : 1.0;
    }
    return units * (bold ? 1.1 : 1.0);
}

} // namespace

QString WorkbookWriter::XmlSafe(const QString& text, bool controlsEscaped) {
    QString out;
    out.reserve(text.size());
    // Works on code points, not UTF-16 units, so a character beyond U+FFFF is tested and kept
    // whole. Zero is never kept; tab, line feed and carriage return are kept in both modes.
    for (const char32_t cp : QStringView(text).toUcs4()) {
        // A character XML cannot hold (U+FFFE, U+FFFF, lone surrogates) makes the part
        // unreadable for other programs; it is dropped, as in the Word document. Control
        // characters in cells travel in Excel's "_xHHHH_" form, which libxlsxwriter
        // writes; elsewhere they are dropped too.
        const bool allowed =
            (cp > 0 && cp < 0x20 && (controlsEscaped || cp == 0x9 || cp == 0xA || cp == 0xD)) ||
            (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
            (cp >= 0x10000 && cp <= 0x10FFFF);
        if (allowed) {
            out += QString::fromUcs4(&cp, 1);
        }
    }
    return out;
}

QString WorkbookWriter::SheetName(const QString& wanted) {
    QString name;
    // XmlSafe keeps control characters here, so the check below turns them into underscores
    // instead of dropping them. For example, "Lauf: 1" becomes "Lauf_ 1".
    for (const char32_t cp : QStringView(XmlSafe(wanted, true)).toUcs4()) {
        const bool forbidden = cp == U'[' || cp == U']' || cp == U':' || cp == U'*' || cp == U'?' ||
                               cp == U'/' || cp == U'\\' || cp < 0x20;
        name += forbidden ? u"_"_s : QString::fromUcs4(&cp, 1);
    }
    while (name.startsWith(u'\'')) {
        name.remove(0, 1);
    }
    // The cut counts code points, so a character beyond U+FFFF is never split.
    QList<uint> points = name.toUcs4();
    if (points.size() > 31) {
        points.resize(31);
    }
    name = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
    // Trailing apostrophes are stripped after the cut, because the cut itself can leave one at the
    // end.
    while (name.endsWith(u'\'')) {
        name.chop(1);
    }
    if (name.isEmpty()) {
        return u"Tabelle1"_s;
    }
    // Excel keeps this name for itself.
    if (name.compare(u"History", Qt::CaseInsensitive) == 0) {
        name += u'_';
    }
    return name;
}

std::optional<QByteArray> WorkbookWriter::Write(const QList<QStringList>& rows,
                                                const Properties& properties, QString* error) {
    // The folder holds both the output and libxlsxwriter's temporary files. It is removed when
    // Write returns, after CloseAndRead has read the bytes.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = u"Kein temporärer Ordner für die Arbeitsmappe: "_s + dir.errorString();
        return std::nullopt;
    }
    const QString path = dir.filePath(u"workbook.xlsx"_s);
    QByteArray fileName = QFile::encodeName(path);
    QByteArray tmpDir = QFile::encodeName(dir.path());
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = tmpDir.data();
    options.use_zip64 = LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(fileName.constData(), &options);
    if (!workbook) {
        *error = u"Die Arbeitsmappe kann nicht angelegt werden."_s;
        return std::nullopt;
    }
    const QByteArray sheetName = SheetName(properties.sheetName).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName.constData());
    // CloseAndRead is not reached on this path, so the workbook is freed here.
    if (!sheet) {
        lxw_workbook_free(workbook);
        *error = u"Der Tabellenname wird nicht angenommen: "_s + QString::fromUtf8(sheetName);
        return std::nullopt;
    }

    // Three formats are built: a bold, centred, filled header with a medium border, and
    // thin-bordered body cells aligned left or right. All three use the text number format "@".
    lxw_format* header = workbook_add_format(workbook);
    format_set_bold(header);
    format_set_border(header, LXW_BORDER_MEDIUM);
    format_set_num_format(header, "@");
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, kHeaderFill);
    format_set_align(header, LXW_ALIGN_CENTER);
    lxw_format* left = workbook_add_format(workbook);
    format_set_border(left, LXW_BORDER_THIN);
    format_set_num_format(left, "@");
    lxw_format* right = workbook_add_format(workbook);
    format_set_border(right, LXW_BORDER_THIN);
    format_set_num_format(right, "@");
    format_set_align(right, LXW_ALIGN_RIGHT);

    // The first row sets the column count. A later row that is shorter gets blank cells through
    // value(c); a longer one is cut. With no rows, columns is 0 and the sheet stays empty.
    const qsizetype columns = rows.isEmpty() ? 0 : rows.first().size();
    QList<double> widths(columns, 0.0);
    lxw_error status = LXW_NO_ERROR;
    for (qsizetype r = 0; r < rows.size() && status == LXW_NO_ERROR; ++r) {
        for (qsizetype c = 0; c < columns && status == LXW_NO_ERROR; ++c) {
            // Right alignment applies only when the block is exactly six columns wide. Any other
            // block is left-aligned below the header.
            lxw_format* format = r == 0                                     ? header
                                 : (columns == 6 && kResultRightAligned[c]) ? right
                                                                            : left;
            const QString text = XmlSafe(rows[r].value(c), true).left(kMaxCellText);
            // The width is measured on the cleaned and cut text that is actually written, with the
            // header counted as bold.
            widths[c] = std::max(widths[c], TextWidth(text, r == 0));
            const auto row = static_cast<lxw_row_t>(r);
            const auto col = static_cast<lxw_col_t>(c);
            // An empty cell is still written as a blank, so it keeps its border.
            status = text.isEmpty() ? worksheet_write_blank(sheet, row, col, format)
                                    : worksheet_write_string(sheet, row, col,
                                                             text.toUtf8().constData(), format);
        }
    }
    for (qsizetype c = 0; c < columns && status == LXW_NO_ERROR; ++c) {
        // Two units of padding are added, then the result is clamped. For example, a 10-unit text
        // gives 12, an empty column 4, and a 150-unit text 100.
        const double width = std::clamp(widths[c] + 2.0, 4.0, 100.0);
        status = worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                      width, nullptr);
    }
    // The sheet prints on A4 in portrait, one page wide and as many pages tall as needed.
    // Repeating row 0 puts the header on every page; this is skipped when there are no rows.
    worksheet_set_portrait(sheet);
    worksheet_set_paper(sheet, 9); // A4
    worksheet_fit_to_pages(sheet, 1, 0);
    if (!rows.isEmpty() && status == LXW_NO_ERROR) {
        status = worksheet_repeat_rows(sheet, 0, 0);
    }

    // Control characters other than tab and line breaks are dropped from the properties. These
    // arrays must outlive the CloseAndRead call, because docProperties only points into them.
    QByteArray author = XmlSafe(properties.author, false).toUtf8();
    QByteArray subject = XmlSafe(properties.subject, false).toUtf8();
    QByteArray comments = XmlSafe(properties.comments, false).toUtf8();
    lxw_doc_properties docProperties = {};
    docProperties.author = author.data();
    docProperties.subject = subject.data();
    docProperties.comments = comments.data();
    return CloseAndRead(workbook, status, &docProperties, path, error);
}

std::optional<QByteArray> WorkbookWriter::CloseAndRead(lxw_workbook* workbook, int status,
                                                       lxw_doc_properties* properties,
                                                       const QString& path, QString* error) {
    // A failure carried in from Write skips the properties and goes straight to freeing and
    // reporting. workbook_close is therefore only reached when every earlier step succeeded.
    auto result = static_cast<lxw_error>(status);
    if (result == LXW_NO_ERROR) {
        result = workbook_set_properties(workbook, properties);
    }
    if (result != LXW_NO_ERROR) {
        lxw_workbook_free(workbook);
        *error = u"Die Arbeitsmappe kann nicht geschrieben werden: "_s +
                 QString::fromUtf8(lxw_strerror(result));
        return std::nullopt;
    }
    result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        *error = u"Die Arbeitsmappe kann nicht geschrieben werden: "_s +
                 QString::fromUtf8(lxw_strerror(result));
        return std::nullopt;
    }
    // The file is read only after workbook_close has reported success.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"Die Arbeitsmappe kann nicht gelesen werden: "_s + file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace reports
