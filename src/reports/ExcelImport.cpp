/*
 * Loads a start list from a workbook into the protocol in two steps. ReadStartList reads the cells
 * through the reader process, pads times to two decimals and cuts long cells. ApplyStartList
 * clears the model, copies the rows, ranks them, titles blank header cells and appends the open
 * row. ImportExcel runs both and touches the model only after the read succeeded.
 */
#include "ExcelImport.h"

#include "WorkbookReaderProcess.h"
#include "core/TextRules.h"
#include "protocol/ProtocolTextFile.h"
#include "protocol/Ranking.h"

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

constexpr QChar kDecimalSeparator = u',';

} // namespace

QString WithTwoDecimals(const QString& text) {
    if (core::IsBlank(text)) {
        return text;
    }
    // With no comma, "12" becomes "12,00".
    if (!text.contains(kDecimalSeparator)) {
        return text + kDecimalSeparator + u"00"_s;
    }
    // With a comma as the second-to-last character, "12,5" becomes "12,50"; "12,34" falls through
    // unchanged.
    if (text.size() >= 2 && text.at(text.size() - 2) == kDecimalSeparator) {
        return text + u'0';
    }
    return text;
}

std::optional<QList<QStringList>> ReadStartList(const QString& path, QString* error,
                                                int* shortenedCells) {
    auto list = WorkbookReaderProcess::ReadList(path, protocol::kColumnCount, error);
    if (!list) {
        return std::nullopt;
    }
    // Starts at 1 so row 0, the header, is not padded. Indexing Zeit and Split relies on every row
    // holding kColumnCount cells, as requested from the reader.
    for (qsizetype r = 1; r < list->size(); ++r) {
        QStringList& row = (*list)[r];
        row[protocol::Zeit] = WithTwoDecimals(row[protocol::Zeit]);
        row[protocol::Split] = WithTwoDecimals(row[protocol::Split]);
    }
    // Cutting runs after padding, so the appended digits count toward the length.
    const int shortened = protocol::ShortenLongCells(*list);
    if (shortenedCells) {
        *shortenedCells = shortened;
    }
    return list;
}

bool StartsWithCrew(const QList<QStringList>& list) {
    return !list.isEmpty() && core::ParseInt32(list.first().value(protocol::Nr)).has_value();
}

int ApplyStartList(const QList<QStringList>& list, protocol::ProtocolModel& model, int accuracy) {
    const auto& titles = protocol::ProtocolColumnTitles();
    // A first row whose number is an integer is a crew, not a row of titles.
    QList<QStringList> rows = list;
    if (StartsWithCrew(rows)) {
        // An empty row at index 0 stands in for the header, so the crew becomes data row 1 and its
        // header cells receive the standard titles below.
        rows.prepend(QStringList(protocol::kColumnCount));
    }
    model.ClearData();
    // An empty list yields a blank header, so every column gets its title.
    const QStringList header = rows.value(0, QStringList(protocol::kColumnCount));
    for (int c = 0; c < protocol::kColumnCount; ++c) {
        model.SetCell(c, 0, header.value(c));
    }
    if (rows.size() >= 2) {
        // The row count equals the list size including the header: a header and three crews give 4
        // rows, and the open row makes it 5 below.
        model.SetRowCount(static_cast<int>(rows.size()));
        for (int r = 1; r < rows.size(); ++r) {
            for (int c = 0; c < protocol::kColumnCount; ++c) {
                model.SetCell(c, r, rows[r].value(c));
            }
        }
        protocol::RankProtocol(model, accuracy);
    }
    for (int c = 0; c < protocol::kColumnCount; ++c) {
        if (core::IsBlank(model.Cell(c, 0))) {
            model.SetCell(c, 0, titles[c]);
        }
    }
    if (rows.size() >= 2) {
        model.SetRowCount(model.RowCount() + 1);
    }
    // Only now, with the open row in place, is there always a row without a time: a
    // results sheet where every row is timed continues on the open row.
    return protocol::FindFirstUntimedRow(model);
}

bool ImportExcel(const QString& path, protocol::ProtocolModel& model, int accuracy,
                 int* firstUntimedRow, QString* error, int* shortenedCells) {
    const auto list = ReadStartList(path, error, shortenedCells);
    if (!list) {
        return false;
    }
    const int first = ApplyStartList(*list, model, accuracy);
    if (firstUntimedRow) {
        *firstUntimedRow = first;
    }
    return true;
}

} // namespace reports
