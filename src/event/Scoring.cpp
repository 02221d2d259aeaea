/*
 * Turns an event's runs into ranked results. MakeCell prices each attempt with its penalties;
 * RunResult lists one run's entries, and OverallResult combines each crew's scored runs by the
 * counting and missing-run rules. Both hand their rows to RankRows, which sorts by total and
 * assigns places and gaps. Roster decides which crews appear, including numbers known only from
 * runs. The remaining functions give the class order, the rules as text, and the time and penalty
 * texts.
 */
#include "Scoring.h"

#include "core/TimeText.h"

#include <QHash>
#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace event {

namespace {

// Caps penalty sums and clamps result times so that they fit a 32-bit value.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A crew as the result lists it: from the start list, or only a number when a run holds
// an entry for a number the start list lacks (its time must not vanish from the result).
struct Listed {
    QString nr;
    QString crew;
    QString car;
    QString className;
};

// The start list, each number once, then the numbers only the given runs know, in the
// order they first appear.
std::vector<Listed> Roster(const Event& event, const std::vector<int>& runIndexes) {
    std::vector<Listed> roster;
    roster.reserve(event.crews.size());
    QHash<QString, int> seen;
    seen.reserve(static_cast<qsizetype>(event.crews.size()));
    for (const Crew& c : event.crews) {
        // A number repeated on the start list keeps only its first crew.
        if (!seen.contains(c.nr)) {
            seen.insert(c.nr, static_cast<int>(roster.size()));
            roster.push_back({c.nr, c.crew, c.car, c.className.trimmed()});
        }
    }
    for (const int r : runIndexes) {
        for (const RunEntry& e : event.runs[static_cast<std::size_t>(r)].entries) {
            // A number that only the runs know gets a row with blank crew, car and class, which
            // ClassKey lists as "ohne Klasse".
            if (!seen.contains(e.nr)) {
                seen.insert(e.nr, static_cast<int>(roster.size()));
                roster.push_back({e.nr, {}, {}, {}});
            }
        }
    }
    return roster;
}

// The first entry of every number in a run.
QHash<QString, const RunEntry*> EntriesByNr(const Run& run) {
    QHash<QString, const RunEntry*> byNr;
    byNr.reserve(static_cast<qsizetype>(run.entries.size()));
    for (const RunEntry& e : run.entries) {
        // Later entries with the same number in one run are ignored.
        if (!byNr.contains(e.nr)) {
            byNr.insert(e.nr, &e);
        }
    }
    return byNr;
}

ResultCell MakeCell(const Rules& rules, const RunEntry* entry) {
    ResultCell cell;
    if (!entry) {
        return cell;
    }
    cell.entered = true;
    cell.rawMs = entry->rawMs;
    cell.status = entry->status;
    cell.penaltyMs = PenaltyMs(rules, *entry);
    // A negative or missing raw time, or any status other than Ok, leaves totalMs empty; the sum
    // is taken in 64 bits, e.g. 61234 + 3000 = 64234.
    if (entry->status == RunStatus::Ok && entry->rawMs && *entry->rawMs >= 0) {
        cell.totalMs = std::int64_t{*entry->rawMs} + cell.penaltyMs;
    }
    return cell;
}

// How much a run without a time weighs when a note has to name one of several.
int Severity(const ResultCell& cell) {
    // A cell with no entry, or one with status Ok but no usable time, weighs 0 and is noted as
    // "ohne Zeit"; Disqualifiziert outranks NichtGewertet, then Ausgefallen, then NichtGestartet.
    if (!cell.entered || cell.status == RunStatus::Ok) {
        return 0;
    }
    switch (cell.status) {
    case RunStatus::Disqualifiziert:
        return 4;
    case RunStatus::NichtGewertet:
        return 3;
    case RunStatus::Ausgefallen:
        return 2;
    default:
        return 1;
    }
}

QString CellNote(const ResultCell& cell) {
    return Severity(cell) == 0 ? u"ohne Zeit"_s : StatusText(cell.status);
}

bool InClass(const Listed& crew, const QString& className) {
    // An empty filter takes every crew; otherwise a blank class matches "ohne Klasse", and
    // surrounding spaces are ignored.
    return className.isEmpty() || ClassKey(crew.className) == ClassKey(className);
}

ResultRow MakeRow(const Listed& crew) {
    ResultRow row;
    row.nr = crew.nr;
    row.crew = crew.crew;
    row.car = crew.car;
    row.className = crew.className;
    return row;
}

// A row on its way into the ranking: the single-run times that break a tie, best first,
// and its position in the start order.
struct Ranked {
    ResultRow row;
    std::vector<std::int64_t> tieKey;
    std::size_t order = 0;
};

// Negative when a is ahead of b by the tie-break: the better of the first differing
// single runs; when one list runs out first, the crew with more runs is ahead.
int CompareTieKeys(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // E.g. {58000, 60000} is ahead of {58000}: after an equal prefix, the longer list wins.
    return a.size() > b.size() ? -1 : 1;
}

std::vector<ResultRow> RankRows(std::vector<Ranked> items, bool tieBreak) {
    // Rows with a total move to the front, keeping their start-order positions; rows without one
    // stay behind in start order and get no place.
    auto withTotal = std::stable_partition(
        items.begin(), items.end(), [](const Ranked& r) { return r.row.totalMs.has_value(); });
    // Compares totals and, when asked for, the tie-break; 0 means the same place.
    auto compare = [tieBreak](const Ranked& a, const Ranked& b) {
        if (*a.row.totalMs != *b.row.totalMs) {
            return *a.row.totalMs < *b.row.totalMs ? -1 : 1;
        }
        return tieBreak ? CompareTieKeys(a.tieKey, b.tieKey) : 0;
    };
    // Rows the comparison calls equal keep their start order through order.
    std::sort(items.begin(), withTotal, [&compare](const Ranked& a, const Ranked& b) {
        const int c = compare(a, b);
        return c != 0 ? c < 0 : a.order < b.order;
    });
    std::vector<ResultRow> rows;
    rows.reserve(items.size());
    const auto ranked = static_cast<std::size_t>(withTotal - items.begin());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ResultRow& row = items[i].row;
        if (i < ranked) {
            // A row equal to the one before takes that row's place, so totals of 60, 60 and 65 s
            // give places 1, 1 and 3; with the tie-break, the keys must match as well.
            const bool shared = i > 0 && compare(items[i - 1], items[i]) == 0;
            row.place = shared ? rows.back().place : static_cast<int>(i) + 1;
            if (i > 0) {
                // Gaps are taken to the first and to the previous ranked row; the leader has none,
                // and a shared place gives a front gap of 0.
                row.gapToLeaderMs = *row.totalMs - *rows.front().totalMs;
                row.gapToFrontMs = *row.totalMs - *rows.back().totalMs;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString SortKey(const QString& name) {
    return name.toCaseFolded();
}

// Case-folded order comes first, then exact order, so names that differ only in case still sort
// the same way every time.
bool NameLess(const QString& a, const QString& b) {
    const int folded = SortKey(a).compare(SortKey(b));
    return folded != 0 ? folded < 0 : a < b;
}

QString Seconds(std::int64_t ms) {
    // Three decimals with trailing zeros cut: 1500 gives "1.5", and 3000 gives "3." and then "3";
    // the point becomes a comma.
    QString text = QString::number(static_cast<double>(ms) / 1000.0, 'f', 3);
    while (text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    text.replace(u'.', u',');
    return text;
}

} // namespace

std::int32_t PenaltyMs(const Rules& rules, const RunEntry& entry) {
    std::int64_t total = 0;
    const std::size_t n = std::min(rules.penalties.size(), entry.penaltyCounts.size());
    for (std::size_t i = 0; i < n; ++i) {
        // E.g. counts {2, 1} with 3000 and 15000 ms give 21000; counts beyond the listed kinds,
        // and kinds without a count, add nothing.
        const std::int64_t count = std::max(entry.penaltyCounts[i], 0);
        const std::int64_t ms = std::max(rules.penalties[i].ms, 0);
        // Capping at each step keeps the total within int32, and count times ms cannot overflow in
        // 64 bits.
        total = std::min(total + count * ms, kInt32Max);
    }
    return static_cast<std::int32_t>(total);
}

QString NoClassName() {
    return u"ohne Klasse"_s;
}

QString ClassKey(const QString& className) {
    const QString trimmed = className.trimmed();
    return trimmed.isEmpty() ? NoClassName() : trimmed;
}

Result RunResult(const Event& event, int runIndex, const QString& className) {
    Result result;
    if (runIndex < 0 || static_cast<std::size_t>(runIndex) >= event.runs.size()) {
        return result;
    }
    result.runIndexes = {runIndex};
    const Run& run = event.runs[static_cast<std::size_t>(runIndex)];
    const std::vector<Listed> roster = Roster(event, result.runIndexes);
    QHash<QString, const Listed*> crewByNr;
    crewByNr.reserve(static_cast<qsizetype>(roster.size()));
    for (const Listed& c : roster) {
        crewByNr.insert(c.nr, &c);
    }

    std::vector<Ranked> items;
    items.reserve(run.entries.size());
    QHash<QString, bool> listed;
    for (const RunEntry& e : run.entries) {
        // Roster was built from this run, so every entry's number has a crew and the pointer is
        // never null.
        const Listed* crew = crewByNr.value(e.nr);
        // A number repeated in the run is listed once, with its first entry.
        if (listed.contains(e.nr) || !InClass(*crew, className)) {
            continue;
        }
        listed.insert(e.nr, true);
        Ranked item{MakeRow(*crew), {}, items.size()};
        ResultCell cell = MakeCell(event.rules, &e);
        // In a single run, an attempt counts whenever it has a total.
        cell.counted = cell.totalMs.has_value();
        item.row.totalMs = cell.totalMs;
        if (!cell.totalMs) {
            item.row.note = CellNote(cell);
        }
        item.row.cells.push_back(cell);
        items.push_back(std::move(item));
    }
    // A single run has no tie-break: equal totals share a place.
    result.rows = RankRows(std::move(items), false);
    return result;
}

Result OverallResult(const Event& event, const QString& className) {
    Result result;
    std::vector<QHash<QString, const RunEntry*>> entries;
    std::vector<bool> held;
    for (std::size_t r = 0; r < event.runs.size(); ++r) {
        const Run& run = event.runs[r];
        if (run.kind != RunKind::Scored) {
            continue;
        }
        result.runIndexes.push_back(static_cast<int>(r));
        entries.push_back(EntriesByNr(run));
        // A scored run counts as held once any entry has a time or a status other than Ok.
        held.push_back(std::any_of(run.entries.begin(), run.entries.end(), [](const RunEntry& e) {
            return e.rawMs.has_value() || e.status != RunStatus::Ok;
        }));
    }
    const auto heldCount = static_cast<std::size_t>(std::count(held.begin(), held.end(), true));
    const Rules& rules = event.rules;
    // needed is how many timed runs make a total: all held runs for SumAll, one for BestRun, and
    // bestK (at least 1) for SumBestK, never more than are held; e.g. bestK 3 with 2 held runs
    // gives 2.
    std::size_t needed = heldCount;
    if (rules.counting == Counting::BestRun) {
        needed = std::min<std::size_t>(1, heldCount);
    } else if (rules.counting == Counting::SumBestK) {
        needed = std::min(static_cast<std::size_t>(std::max(rules.bestK, 1)), heldCount);
    }

    const std::vector<Listed> roster = Roster(event, result.runIndexes);
    std::vector<Ranked> items;
    items.reserve(roster.size());
    std::vector<std::size_t> valid;
    for (const Listed& crew : roster) {
        if (!InClass(crew, className)) {
            continue;
        }
        Ranked item{MakeRow(crew), {}, items.size()};
        ResultRow& row = item.row;
        row.cells.reserve(entries.size());
        valid.clear();
        std::optional<std::size_t> worst;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            row.cells.push_back(MakeCell(rules, entries[i].value(crew.nr)));
            const ResultCell& cell = row.cells.back();
            // Cells of runs not yet held are shown, but they neither count nor give a note.
            if (!held[i]) {
                continue;
            }
            if (cell.totalMs) {
                valid.push_back(i);
            } else if (!worst || Severity(cell) > Severity(row.cells[*worst])) {
                worst = i;
            }
        }
        // With NoTotal, any untimed held run removes the total; with LeaveOut, the timed runs only
        // have to reach needed.
        const bool complete =
            rules.missingRun == MissingRun::NoTotal ? !worst.has_value() : valid.size() >= needed;
        // With no held run, nobody gets a total.
        if (heldCount > 0 && complete) {
            // The runs are sorted by time and the first needed of them are counted: times of 62,
            // 58 and 60 s with bestK 2 count 58 and 60 for 118 s.
            std::stable_sort(valid.begin(), valid.end(), [&row](std::size_t a, std::size_t b) {
                return *row.cells[a].totalMs < *row.cells[b].totalMs;
            });
            std::int64_t total = 0;
            for (std::size_t k = 0; k < needed; ++k) {
                row.cells[valid[k]].counted = true;
                total += *row.cells[valid[k]].totalMs;
            }
            row.totalMs = total;
            // Every timed held run, best first, feeds the tie-break, not only the counted ones.
            for (const std::size_t i : valid) {
                item.tieKey.push_back(*row.cells[i].totalMs);
            }
        } else if (worst) {
            row.note = CellNote(row.cells[*worst]);
        }
        items.push_back(std::move(item));
    }
    result.rows = RankRows(std::move(items), rules.tieBreak == TieBreak::BestSingleRuns);
    return result;
}

std::vector<QString> ClassNames(const Event& event) {
    std::vector<ClassDef> defined;
    for (const ClassDef& c : event.classes) {
        if (!c.name.trimmed().isEmpty()) {
            // Names are trimmed before sorting and removing duplicates; a blank name is dropped.
            defined.push_back({c.name.trimmed(), c.order});
        }
    }
    std::stable_sort(defined.begin(), defined.end(), [](const ClassDef& a, const ClassDef& b) {
        return a.order != b.order ? a.order < b.order : NameLess(a.name, b.name);
    });
    std::vector<QString> names;
    QHash<QString, bool> seen;
    for (const ClassDef& c : defined) {
        // After sorting, a name defined twice keeps the position of its lowest order.
        if (!seen.contains(c.name)) {
            seen.insert(c.name, true);
            names.push_back(c.name);
        }
    }
    std::vector<QString> undefined;
    bool blank = false;
    for (const Crew& crew : event.crews) {
        const QString name = crew.className.trimmed();
        if (name.isEmpty()) {
            blank = true;
        } else if (!seen.contains(name)) {
            seen.insert(name, true);
            undefined.push_back(name);
        }
    }
    std::sort(undefined.begin(), undefined.end(), NameLess);
    names.insert(names.end(), undefined.begin(), undefined.end());
    // "ohne Klasse" is added once, and not at all when a class already uses that name.
    if (blank && !seen.contains(NoClassName())) {
        names.push_back(NoClassName());
    }
    return names;
}

QString RuleText(const Rules& rules) {
    QString counting;
    switch (rules.counting) {
    case Counting::BestRun:
        counting = u"bester Wertungslauf"_s;
        break;
    case Counting::SumAll:
        counting = u"Summe aller Wertungsläufe"_s;
        break;
    case Counting::SumBestK:
        // A bestK of 1 or less reads as the best run, matching OverallResult, which counts at
        // least one.
        counting = rules.bestK <= 1 ? u"bester Wertungslauf"_s
                                    : u"Summe der besten %1 Wertungsläufe"_s.arg(rules.bestK);
        break;
    }
    QStringList penalties;
    for (const PenaltyKind& p : rules.penalties) {
        // A negative penalty time is shown as 0, as PenaltyMs counts it.
        penalties.append(p.name.trimmed() + u' ' + PenaltyText(std::max(p.ms, 0)));
    }
    const QString missing = rules.missingRun == MissingRun::NoTotal
                                ? u"Lauf ohne gültige Zeit: keine Gesamtzeit, Platz nach allen "
                                  u"Gesamtzeiten"_s
                                : u"Lauf ohne gültige Zeit: wird ausgelassen"_s;
    const QString tie = rules.tieBreak == TieBreak::None
                            ? u"Gleichstand: gleicher Platz"_s
                            : u"Gleichstand: entscheidet der beste Einzellauf, dann der "
                              u"zweitbeste"_s;
    return u"Wertung: "_s + counting + u"; Strafen: "_s +
           (penalties.isEmpty() ? u"keine"_s : penalties.join(u", "_s)) + u"; "_s + missing +
           u"; "_s + tie + u"; Training wird nicht gewertet."_s;
}

QString ResultTimeText(std::int64_t ms) {
    // Clamped so that the cast to int32 cannot wrap; FormatElapsed is given two decimals.
    const std::int64_t clamped = std::clamp(ms, -kInt32Max, kInt32Max);
    return core::FormatElapsed(static_cast<std::int32_t>(clamped), 2);
}

QString PenaltyText(std::int64_t ms) {
    return Seconds(ms) + u" s"_s;
}

} // namespace event
