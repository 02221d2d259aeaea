#pragma once

#include "Impulse.h"

#include <QStringList>
#include <vector>

namespace station {

// Where a station keeps every impulse, its own and its peers', before anything else
// happens with it. What the journal holds survives a killed program.
class IStationJournal {
public:
    enum class Append {
        Added,
        Duplicate, // the same impulse again (a resent copy)
        Conflict,  // (station, seq) is taken by a different impulse
        Failed,
    };

    virtual ~IStationJournal() = default;

    // Durable when it returns Added. A (station, seq) already there is a Duplicate when
    // it is the same impulse and a Conflict when not (a station that lost its journal
    // and numbers from 1 again): that one is never taken for the other.
    virtual Append Add(const Impulse& impulse, bool own) = 0;
    // The highest sequence number journaled for a station, 0 when none.
    virtual std::int64_t LastSeq(const QString& station) const = 0;
    // Every impulse of the event in the order it was journaled.
    virtual std::vector<Impulse> Impulses() const = 0;
    virtual void MarkAcked(const QString& station, std::int64_t seq, const QString& peer) = 0;
    // Own impulses that one of the peers has not acknowledged yet; with no peers named,
    // those nobody has acknowledged.
    virtual std::vector<Impulse> Unacked(const QStringList& peers) const = 0;
    virtual QString LastError() const = 0;
};

} // namespace station
