// Feeds arbitrary bytes to the protocol text reader. Beyond not crashing, a protocol
// read from any file must survive a save and a second read with every visible cell
// of its numbered rows unchanged (empty cells come back as " "). The rows are compared
// as a set: blank "Zeit" cells made of control characters rank against " " by their
// bytes, so such rows may change places.
#include "protocol/ProtocolModel.h"
#include "protocol/ProtocolTextFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

QString Normalised(const QString& cell) {
    return cell.isEmpty() ? QStringLiteral(" ") : cell;
}

// "Platz" is renumbered when unnumbered rows drop out; the hidden cell is never written.
QStringList Visible(const protocol::ProtocolModel& model, int row) {
    QStringList cells;
    for (int c = protocol::Nr; c <= protocol::Split; ++c) {
        cells.append(Normalised(model.Cell(c, row)));
    }
    return cells;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    protocol::ProtocolModel first;
    first.WriteHeader();
    protocol::PutProtocolRows(first, protocol::ParseProtocolText(bytes), 2);

    protocol::ProtocolModel second;
    second.WriteHeader();
    protocol::PutProtocolRows(second,
                              protocol::ParseProtocolText(protocol::ProtocolTextBytes(first)), 2);

    QList<QStringList> written;
    for (int r = 1; r < first.RowCount(); ++r) {
        if (!first.Cell(protocol::Nr, r).isEmpty()) { // rows without a number are not saved
            written.append(Visible(first, r));
        }
    }
    // The second read ends with the empty row every load appends; a load of no rows
    // still keeps its one empty data row.
    if (second.RowCount() != std::max<int>(static_cast<int>(written.size()), 1) + 2) {
        __builtin_trap();
    }
    QList<QStringList> read;
    for (int r = 1; r <= static_cast<int>(written.size()); ++r) {
        read.append(Visible(second, r));
    }
    std::sort(written.begin(), written.end());
    std::sort(read.begin(), read.end());
    if (written != read) {
        __builtin_trap();
    }
    return 0;
}
