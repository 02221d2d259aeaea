#pragma once

#include "protocol/ProtocolModel.h"

#include <QList>
#include <QStringList>

namespace testsupport {

// Puts rows (header first, the open row last) into a protocol as they are.
inline void FillProtocol(protocol::ProtocolModel& model, const QList<QStringList>& rows) {
    model.SetRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < protocol::kColumnCount; ++c) {
            model.SetCell(c, r, rows[r].value(c));
        }
    }
}

inline QList<QStringList> ProtocolRows(const protocol::ProtocolModel& model) {
    QList<QStringList> rows;
    for (int r = 0; r < model.RowCount(); ++r) {
        rows.append(model.Row(r));
    }
    return rows;
}

// A finished race of three crews, one still waiting, and the open row.
inline QList<QStringList> RaceRows() {
    using namespace Qt::Literals::StringLiterals;
    return {
        {u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s, u"Platz"_s, u"*"_s},
        {u"7"_s, u"Müller & Söhne"_s, u"VW Golf"_s, u"1.01,23"_s, u"0,00"_s, u"1"_s, u"61230"_s},
        {u"12"_s, u"Anna \"Blitz\" Dvořák"_s, u"Škoda <Fabia>"_s, u"1.05,00"_s, u"3,77"_s, u"2"_s,
         u"65000"_s},
        {u"3"_s, u"Jürgen\tKlein"_s, u"Audi"_s, u"59,99"_s, u"12"_s, u"3"_s, u"59990"_s},
        {u"4"_s, u"Petra Weiß"_s, QString(), QString(), QString(), u"-"_s, QString()},
        {QString(), QString(), QString(), QString(), QString(), QString(), QString()},
    };
}

} // namespace testsupport
