// Feeds arbitrary bytes to the start-list import: the text reader, the guess of the
// mapping and the crews under it. Beyond not crashing: no cell is longer than a load
// keeps, a list never ends in an empty row, every crew taken has its own non-empty
// number, each comes from a later row than the one before, and a list with an error is
// never importable.
#include "event/StartListImport.h"
#include "protocol/ProtocolTextFile.h"

#include <QSet>
#include <cstddef>
#include <cstdint>

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void CheckCrews(const event::Table& table, const event::ColumnMapping& mapping) {
    const event::ImportResult result = event::Apply(table, mapping, {QStringLiteral("K1")});
    Check(result.crews.size() == result.rows.size());
    QSet<QString> numbers;
    int previous = 1;
    for (size_t i = 0; i < result.crews.size(); ++i) {
        Check(result.rows[i] > previous);
        previous = result.rows[i];
        if (mapping.nr >= 0 && mapping.nr < event::ColumnTitles(table).size()) {
            Check(!result.crews[i].nr.isEmpty());
            Check(!numbers.contains(result.crews[i].nr));
            numbers.insert(result.crews[i].nr);
        }
        Check(result.crews[i].crew.size() <= protocol::kMaxCellLength);
    }
    Check(!result.HasErrors() || !result.Importable(true));
    Check(event::MappingFromString(event::MappingToString(mapping)) == mapping);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto table = event::ParseTextTable(bytes, &error);
    if (!table) {
        Check(!error.isEmpty());
        return 0;
    }
    Check(table->isEmpty() || !table->back().isEmpty());
    for (const QStringList& row : *table) {
        for (const QString& cell : row) {
            Check(cell.size() <= protocol::kMaxCellLength);
        }
    }
    const QStringList titles = event::ColumnTitles(*table);
    CheckCrews(*table, event::GuessMapping(titles));
    // A mapping taken from the first bytes, also past the last column.
    event::ColumnMapping mapping;
    int* targets[] = {&mapping.nr,           &mapping.driverName,        &mapping.driverFirstName,
                      &mapping.coDriverName, &mapping.coDriverFirstName, &mapping.car,
                      &mapping.className};
    for (size_t i = 0; i < std::size(targets); ++i) {
        *targets[i] = i < size ? static_cast<int>(data[i] % 9) - 1 : -1;
    }
    CheckCrews(*table, mapping);
    return 0;
}
