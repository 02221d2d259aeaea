#pragma once

#include "ProtocolModel.h"

namespace protocol {

enum class SortStyle { Numeric, Normal, Custom };

// How a column compares its cells when the grid is sorted by it.
SortStyle SortStyleOf(int col);

// Stable sort of the data rows by one column; descending reverses every comparison,
// equal rows keep their order in both directions.
void SortProtocol(ProtocolModel& model, int col, bool descending);

// Time order, places, gaps to the fastest run. Returns the first untimed row (a "Zeit"
// of exactly " " first, else exactly empty) or -1 when every row has a time.
int RankProtocol(ProtocolModel& model, int accuracy);

int FindFirstUntimedRow(const ProtocolModel& model);

// Direction after a click on a header cell: right click always descending; otherwise
// descending turns ascending, and ascending turns descending only on the sort column.
bool NextSortDescending(bool currentlyDescending, bool sameColumn, bool rightButton);

} // namespace protocol
