#pragma once

#include "IStationJournal.h"

#include <QString>

namespace station {

// The journal in an SQLite file (tables "station_..."), written with WAL and
// synchronous=FULL so that an impulse is on disk when Add returns. The connection
// belongs to the thread that created the journal.
class StationJournal : public IStationJournal {
public:
    StationJournal(QString path, QString eventId);
    ~StationJournal() override;
    StationJournal(const StationJournal&) = delete;
    StationJournal& operator=(const StationJournal&) = delete;

    bool IsOpen() const { return open_; }

    Append Add(const Impulse& impulse, bool own) override;
    std::int64_t LastSeq(const QString& station) const override;
    std::vector<Impulse> Impulses() const override;
    void MarkAcked(const QString& station, std::int64_t seq, const QString& peer) override;
    std::vector<Impulse> Unacked(const QStringList& peers) const override;
    QString LastError() const override { return error_; }

private:
    bool Exec(const QString& sql);

    QString connection_;
    QString eventId_;
    bool open_ = false;
    mutable QString error_;
};

} // namespace station
