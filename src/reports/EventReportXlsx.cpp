/*
 * Builds the Excel workbook with libxlsxwriter, one worksheet per section in content order, each
 * with the heading lines above a formatted table. libxlsxwriter writes to a file, so the workbook
 * goes to a temporary directory, and WorkbookWriter::CloseAndRead closes it with the document
 * properties and returns its bytes. Each sheet is filled through a SheetWriter, which keeps the
 * first library error and sizes columns from the table cells. WriteSheet places the header row at
 * the index EventReportXlsxBytes uses for print titles and frozen panes. Unlike the text rows,
 * each run takes three columns, for raw time, penalty and total, and times are numbers counted in
 * days.
 */
#include "Branding.h"
#include "EventReport.h"
#include "EventReportContent.h"
#include "WorkbookWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <xlsxwriter.h>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// Spreadsheet times are fractions of a day: 65340 ms / 86400000 is about 0.000756, which
// [m]:ss.000 shows as 1:05.340.
constexpr double kMsPerDay = 86400000.0;
constexpr lxw_color_t kHeaderFill = 0x91B5FF;
constexpr lxw_color_t kNotCounted = 0x808080;
// Excel's limit on the characters in one cell; longer text is cut, not rejected.
constexpr qsizetype kMaxCellText = 32767;

struct Formats {
    lxw_format* title = nullptr;
    lxw_format* bold = nullptr;
    lxw_format* header = nullptr;
    lxw_format* text = nullptr;
    lxw_format* number = nullptr;
    lxw_format* time = nullptr;
    lxw_format* timeNotCounted = nullptr;
};

// Formats belong to the workbook, are created once, and are shared by every sheet. "@" marks cells
// as text, and "0" shows places as whole numbers.
Formats MakeFormats(lxw_workbook* workbook) {
    Formats f;
    f.title = workbook_add_format(workbook);
    format_set_bold(f.title);
    format_set_font_size(f.title, 14);
    f.bold = workbook_add_format(workbook);
    format_set_bold(f.bold);
    f.header = workbook_add_format(workbook);
    format_set_bold(f.header);
    format_set_border(f.header, LXW_BORDER_MEDIUM);
    format_set_pattern(f.header, LXW_PATTERN_SOLID);
    format_set_bg_color(f.header, kHeaderFill);
    format_set_align(f.header, LXW_ALIGN_CENTER);
    format_set_text_wrap(f.header);
    f.text = workbook_add_format(workbook);
    format_set_border(f.text, LXW_BORDER_THIN);
    format_set_num_format(f.text, "@");
    f.number = workbook_add_format(workbook);
    format_set_border(f.number, LXW_BORDER_THIN);
    format_set_num_format(f.number, "0");
    // Minutes beyond the hour keep counting, as the times of a run are read.
    f.time = workbook_add_format(workbook);
    format_set_border(f.time, LXW_BORDER_THIN);
    format_set_num_format(f.time, "[m]:ss.000");
    // Gray italics are the spreadsheet's counterpart of the brackets in the text formats.
    f.timeNotCounted = workbook_add_format(workbook);
    format_set_border(f.timeNotCounted, LXW_BORDER_THIN);
    format_set_num_format(f.timeNotCounted, "[m]:ss.000");
    format_set_italic(f.timeNotCounted);
    format_set_font_color(f.timeNotCounted, kNotCounted);
    return f;
}

// Writes cells of one sheet and remembers the first failure.
class SheetWriter {
public:
    explicit SheetWriter(lxw_worksheet* sheet) : sheet_(sheet) {}

    // Text is made XML-safe before the length cut, and the width is measured in UTF-16 units. An
    // empty text writes a blank cell so the format and its border still show.
    void Text(int row, int col, const QString& text, lxw_format* format) {
        const QString safe = WorkbookWriter::XmlSafe(text, true).left(kMaxCellText);
        Widen(col, safe.size());
        if (safe.isEmpty()) {
            Keep(worksheet_write_blank(sheet_, Row(row), Col(col), format));
        } else {
            Keep(worksheet_write_string(sheet_, Row(row), Col(col), safe.toUtf8().constData(),
                                        format));
        }
    }
    void Number(int row, int col, double value, lxw_format* format) {
        // A place counts as 6 characters wide.
        Widen(col, 6);
        Keep(worksheet_write_number(sheet_, Row(row), Col(col), value, format));
    }
    void Time(int row, int col, std::optional<std::int64_t> ms, lxw_format* format,
              lxw_format* blankFormat) {
        // A time counts as 10 characters wide. A missing time writes a blank cell with
        // blankFormat, the bordered text format, so the cell keeps its border.
        if (ms) {
            Widen(col, 10);
            Keep(worksheet_write_number(sheet_, Row(row), Col(col),
                                        static_cast<double>(*ms) / kMsPerDay, format));
        } else {
            Keep(worksheet_write_blank(sheet_, Row(row), Col(col), blankFormat));
        }
    }
    // Width is the longest measured text plus 2, clamped to 6..60. A 30-character crew gives 32,
    // and a column with only 1-character places gives 6. Columns below the highest measured index
    // that got no text stay at 0 and become 6.
    void Widths() {
        for (std::size_t c = 0; c < widths_.size(); ++c) {
            const double width = std::clamp(static_cast<double>(widths_[c]) + 2.0, 6.0, 60.0);
            Keep(worksheet_set_column(sheet_, Col(static_cast<int>(c)), Col(static_cast<int>(c)),
                                      width, nullptr));
        }
    }
    // Only the first error is kept; later calls still go to the library, but their results are
    // dropped.
    void Keep(lxw_error status) {
        if (status_ == LXW_NO_ERROR) {
            status_ = status;
        }
    }
    lxw_error Status() const { return status_; }
    // Only the table's cells set the widths of the columns, never the long heading lines.
    void Measure(bool on) { measuring_ = on; }

private:
    static lxw_row_t Row(int r) { return static_cast<lxw_row_t>(r); }
    static lxw_col_t Col(int c) { return static_cast<lxw_col_t>(c); }
    // Grows the vector with zeros up to the column, so columns may be measured in any order.
    void Widen(int col, qsizetype chars) {
        if (!measuring_) {
            return;
        }
        if (widths_.size() <= static_cast<std::size_t>(col)) {
            widths_.resize(static_cast<std::size_t>(col) + 1, 0);
        }
        widths_[static_cast<std::size_t>(col)] =
            std::max(widths_[static_cast<std::size_t>(col)], chars);
    }

    lxw_worksheet* sheet_;
    bool measuring_ = false;
    std::vector<qsizetype> widths_;
    lxw_error status_ = LXW_NO_ERROR;
};

// Differs from EventReportHeader. In the overall result each run yields "<run> Zeit", "<run>
// Strafe" and "<run>" for its total. A single run's sheet uses the fixed titles Zeit, Strafe and
// Gesamt.
QStringList SheetHeader(const EventReportContent& content) {
    QStringList header{u"Platz"_s, u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Fahrzeug"_s, u"Klasse"_s};
    if (content.overall) {
        for (const QString& run : content.runNames) {
            header += QStringList{run + u" Zeit"_s, run + u" Strafe"_s, run};
        }
        header.append(u"Gesamt"_s);
    } else {
        header += QStringList{u"Zeit"_s, u"Strafe"_s, u"Gesamt"_s};
    }
    header += QStringList{u"Rückstand"_s, u"Abstand Vordermann"_s, u"Bemerkung"_s};
    return header;
}

void WriteSheet(SheetWriter& w, const EventReportContent& content,
                const EventReportSection& section, const Formats& f) {
    // Layout: heading lines from row 0, then the section title, then one empty row. With n heading
    // lines the header lands on row n + 2, which is the headerRow computed in
    // EventReportXlsxBytes.
    int r = 0;
    const QStringList heading = EventReportHeading(content);
    for (qsizetype i = 0; i < heading.size(); ++i) {
        w.Text(r++, 0, heading[i], i == 0 ? f.title : nullptr);
    }
    w.Text(r++, 0, section.title, f.bold);
    ++r;
    // Measuring starts at the header row, so the long heading lines do not widen column 0.
    w.Measure(true);
    const QStringList header = SheetHeader(content);
    for (qsizetype c = 0; c < header.size(); ++c) {
        w.Text(r, static_cast<int>(c), header[c], f.header);
    }
    ++r;
    for (const event::ResultRow& row : section.result.rows) {
        int c = 0;
        if (row.place > 0) {
            w.Number(r, c++, row.place, f.number);
        } else {
            // A place of 0 or less still gets a bordered empty cell.
            w.Text(r, c++, {}, f.number);
        }
        for (const QString& text : {row.nr, row.crew, row.car, row.className}) {
            w.Text(r, c++, text, f.text);
        }
        for (const event::ResultCell& cell : row.cells) {
            // The raw time is shown only for an entered Ok cell that has one, and the penalty only
            // when positive. The third column is the total, gray when not counted. Without a total
            // it holds the status text of an entered cell and is blank otherwise.
            const bool ok = cell.entered && cell.status == event::RunStatus::Ok;
            w.Time(r, c++,
                   ok && cell.rawMs ? std::optional<std::int64_t>(*cell.rawMs) : std::nullopt,
                   f.time, f.text);
            w.Time(r, c++,
                   cell.penaltyMs > 0 ? std::optional<std::int64_t>(cell.penaltyMs) : std::nullopt,
                   f.time, f.text);
            if (cell.totalMs) {
                w.Time(r, c++, cell.totalMs, cell.counted ? f.time : f.timeNotCounted, f.text);
            } else {
                w.Text(r, c++, cell.entered ? event::StatusText(cell.status) : QString(), f.text);
            }
        }
        if (content.overall) {
            w.Time(r, c++, row.totalMs, f.time, f.text);
        }
        w.Time(r, c++, row.gapToLeaderMs, f.time, f.text);
        w.Time(r, c++, row.gapToFrontMs, f.time, f.text);
        w.Text(r, c++, row.note, f.text);
        ++r;
    }
    // The legend goes one row below the table, and only on overall sheets with rows. Measuring is
    // switched off so its length leaves column 0's width alone.
    if (content.overall && !section.result.rows.empty()) {
        w.Measure(false);
        w.Text(r + 1, 0, u"Grau und kursiv: Zeiten, die nicht zur Gesamtzeit zählen."_s, nullptr);
    }
    w.Widths();
}

} // namespace

std::optional<QByteArray> EventReportXlsxBytes(const event::Event& event, EventReportRun run,
                                               const EventPublication& publication,
                                               QString* error) {
    const EventReportContent content = MakeEventReportContent(event, run, publication);
    // The directory lives until the function returns, so the workbook file and libxlsxwriter's own
    // temporary files (tmpdir) exist while CloseAndRead runs.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = u"Kein temporärer Ordner für die Arbeitsmappe: "_s + dir.errorString();
        return std::nullopt;
    }
    const QString path = dir.filePath(u"workbook.xlsx"_s);
    const QByteArray fileName = QFile::encodeName(path);
    QByteArray tmpDir = QFile::encodeName(dir.path());
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;
    // options.tmpdir takes a char pointer into tmpDir, which must stay alive until the workbook is
    // closed.
    options.tmpdir = tmpDir.data();
    options.use_zip64 = LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(fileName.constData(), &options);
    if (!workbook) {
        *error = u"Die Arbeitsmappe kann nicht angelegt werden."_s;
        return std::nullopt;
    }
    const Formats formats = MakeFormats(workbook);
    // Five heading lines put the header on row 7, counted from 0. That row repeats on every
    // printed page, and the panes freeze below it at row 8.
    const int headerRow = static_cast<int>(EventReportHeading(content).size()) + 2;
    lxw_error status = LXW_NO_ERROR;
    for (const EventReportSection& section : content.sections) {
        const QByteArray name = section.sheetName.toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.constData());
        // The workbook is freed here; without a sheet, none of its cells exist.
        if (!sheet) {
            lxw_workbook_free(workbook);
            *error = u"Der Tabellenname wird nicht angenommen: "_s + section.sheetName;
            return std::nullopt;
        }
        SheetWriter writer(sheet);
        WriteSheet(writer, content, section, formats);
        worksheet_set_landscape(sheet);
        worksheet_set_paper(sheet, 9); // A4
        // One page wide and, with 0, as many pages tall as needed.
        worksheet_fit_to_pages(sheet, 1, 0);
        writer.Keep(worksheet_repeat_rows(sheet, static_cast<lxw_row_t>(headerRow),
                                          static_cast<lxw_row_t>(headerRow)));
        worksheet_freeze_panes(sheet, static_cast<lxw_row_t>(headerRow + 1), 0);
        // Keeps the first sheet's error, which includes the repeat-rows result recorded just
        // before.
        if (status == LXW_NO_ERROR) {
            status = writer.Status();
        }
    }

    // properties hold raw pointers into author and title, which stay alive through CloseAndRead.
    QByteArray author = Branding::Author().toUtf8();
    QByteArray title =
        WorkbookWriter::XmlSafe(content.eventName + u" – "_s + content.scopeTitle, false).toUtf8();
    lxw_doc_properties properties = {};
    properties.author = author.data();
    properties.title = title.data();
    return WorkbookWriter::CloseAndRead(workbook, status, &properties, path, error);
}

} // namespace reports
