#include "Ranking.h"

#include "core/TextRules.h"
#include "core/Tick.h"
#include "core/TimeText.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace protocol {

namespace {

// Text is ordered as a German desktop orders it ("Đ" beside "D", "Ä" beside "A"),
// capitals and small letters alike.
QCollator MakeGermanCollator() {
    QCollator c(QLocale(QLocale::German, QLocale::Germany));
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

const QCollator& GermanCollator() {
    static const QCollator collator = MakeGermanCollator();
    return collator;
}

// From this many rows on, a second thread makes half of the collation keys, which
// take most of a long list's sorting time. It has a collator of its own: one collator
// is not to be shared between threads.
constexpr int kKeysOnTwoThreads = 2000;

int CompareCodeUnits(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::optional<double> ReadFloat(const QString& s) {
    bool ok = false;
    const QString t = core::TrimCell(s);
    const double v = QLocale().toDouble(t, &ok);
    if (ok) {
        return v;
    }
    return std::nullopt;
}

} // namespace

SortStyle SortStyleOf(int col) {
    switch (col) {
    case Nr:
        return SortStyle::Numeric;
    case Zeit:
    case Split:
    case Platz:
        return SortStyle::Custom;
    default:
        return SortStyle::Normal;
    }
}

void SortProtocol(ProtocolModel& model, int col, bool descending) {
    model.sortCol = col;
    model.sortDescending = descending;
    const SortStyle style = SortStyleOf(col);
    // Each cell is prepared once (its collation key, its number, its time rank), not at
    // every comparison.
    struct Key {
        QString text;
        std::optional<QCollatorSortKey> collation;
        std::optional<double> number;
        qsizetype timeRank = 0;
    };
    const int n = model.RowCount() - 1;
    std::vector<Key> keys(static_cast<size_t>(n) + 1);
    for (int r = 1; r <= n; ++r) {
        Key& k = keys[static_cast<size_t>(r)];
        k.text = model.Cell(col, r);
        if (style == SortStyle::Custom) {
            // Time columns keep their own order: rank first, then the characters.
            k.timeRank = core::TimeTextRank(k.text);
        } else if (style == SortStyle::Numeric) {
            k.number = ReadFloat(k.text);
        }
    }
    if (style != SortStyle::Custom) {
        auto makeKeys = [&keys](const QCollator& collator, int from, int to) {
            for (int r = from; r < to; ++r) {
                Key& k = keys[static_cast<size_t>(r)];
                k.collation = collator.sortKey(k.text);
            }
        };
        const int split = n >= kKeysOnTwoThreads ? n / 2 + 1 : n + 1;
        std::thread helper;
        if (split <= n) {
            helper = std::thread([&makeKeys, split, n] {
                const QCollator own = MakeGermanCollator();
                makeKeys(own, split, n + 1);
            });
        }
        makeKeys(GermanCollator(), 1, split);
        if (helper.joinable()) {
            helper.join();
        }
    }
    auto compare = [&](int a, int b) {
        const Key& x = keys[static_cast<size_t>(a)];
        const Key& y = keys[static_cast<size_t>(b)];
        int c = 0;
        if (style == SortStyle::Numeric && x.number && y.number) {
            c = *x.number < *y.number ? -1 : (*x.number > *y.number ? 1 : 0);
        } else if (style == SortStyle::Custom) {
            c = x.timeRank != y.timeRank ? (x.timeRank < y.timeRank ? -1 : 1)
                                         : CompareCodeUnits(x.text, y.text);
        } else {
            const int k = x.collation->compare(*y.collation);
            c = k < 0 ? -1 : (k > 0 ? 1 : 0);
        }
        return descending ? -c : c;
    };
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    // Equal rows keep their previous order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
    model.ReorderDataRows(order);
}

int FindFirstUntimedRow(const ProtocolModel& model) {
    const int r = model.FindRow(Zeit, u" "_s);
    if (r > 0) {
        return r;
    }
    return model.FindRow(Zeit, QString());
}

int RankProtocol(ProtocolModel& model, int accuracy) {
    model.canSort = true;
    SortProtocol(model, Zeit, false);

    model.BeginUpdate();
    const std::int32_t fastest = core::ParseInt32(model.Cell(Hidden, 1)).value_or(-1);
    const bool writeGaps = fastest >= 0;

    QString previous;
    int groupPlace = 1;
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString zeit = model.Cell(Zeit, r);
        if (core::IsBlank(zeit)) {
            if (writeGaps) {
                model.SetCell(Split, r, QString());
            }
            model.SetCell(Platz, r, u"-"_s);
            continue;
        }
        if (zeit != previous) {
            model.SetCell(Platz, r, QString::number(r));
            previous = zeit;
            groupPlace = r;
        } else {
            model.SetCell(Platz, r, QString::number(groupPlace));
        }
        if (writeGaps) {
            // A timed row without a time value of its own (a time typed into a file or
            // pasted from the stop-time list) has no gap to show.
            const auto value = core::ParseInt32(model.Cell(Hidden, r));
            model.SetCell(Split, r,
                          value ? core::FormatElapsed(core::TickDiff(*value, fastest), accuracy)
                                : QString());
        }
    }
    model.EndUpdate();
    return FindFirstUntimedRow(model);
}

bool NextSortDescending(bool currentlyDescending, bool sameColumn, bool rightButton) {
    if (rightButton) {
        return true;
    }
    if (currentlyDescending) {
        return false;
    }
    return sameColumn;
}

} // namespace protocol
