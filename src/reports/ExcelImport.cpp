#include "ExcelImport.h"

#include "WorkbookReader.h"
#include "core/TextRules.h"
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
    if (!text.contains(kDecimalSeparator)) {
        return text + kDecimalSeparator + u"00"_s;
    }
    if (text.size() >= 2 && text.at(text.size() - 2) == kDecimalSeparator) {
        return text + u'0';
    }
    return text;
}

std::optional<QList<QStringList>> ReadStartList(const QString& path, QString* error) {
    auto list = WorkbookReader::ReadList(path, protocol::kColumnCount, error);
    if (!list) {
        return std::nullopt;
    }
    for (qsizetype r = 1; r < list->size(); ++r) {
        QStringList& row = (*list)[r];
        row[protocol::Zeit] = WithTwoDecimals(row[protocol::Zeit]);
        row[protocol::Split] = WithTwoDecimals(row[protocol::Split]);
    }
    return list;
}

int ApplyStartList(const QList<QStringList>& list, protocol::ProtocolModel& model, int accuracy) {
    const auto& titles = protocol::ProtocolColumnTitles();
    model.ClearData();
    const QStringList header = list.value(0, QStringList(protocol::kColumnCount));
    for (int c = 0; c < protocol::kColumnCount; ++c) {
        model.SetCell(c, 0, header.value(c));
    }
    int first = 1;
    if (list.size() >= 2) {
        model.SetRowCount(static_cast<int>(list.size()));
        for (int r = 1; r < list.size(); ++r) {
            for (int c = 0; c < protocol::kColumnCount; ++c) {
                model.SetCell(c, r, list[r].value(c));
            }
        }
        first = protocol::RankProtocol(model, accuracy);
    }
    for (int c = 0; c < protocol::kColumnCount; ++c) {
        if (core::IsBlank(model.Cell(c, 0))) {
            model.SetCell(c, 0, titles[c]);
        }
    }
    if (list.size() >= 2) {
        model.SetRowCount(model.RowCount() + 1);
    }
    return first;
}

bool ImportExcel(const QString& path, protocol::ProtocolModel& model, int accuracy,
                 int* firstUntimedRow, QString* error) {
    const auto list = ReadStartList(path, error);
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
