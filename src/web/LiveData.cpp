#include "web/LiveData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace web {
namespace {

using namespace Qt::Literals::StringLiterals;

QJsonValue Ms(std::int64_t ms) {
    return ms < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(static_cast<qint64>(ms));
}

QJsonValue Place(int place) {
    return place <= 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(place);
}

void PutCrew(QJsonObject& o, const CrewRef& who) {
    o.insert(u"nr"_s, who.nr);
    o.insert(u"crew"_s, who.crew);
    o.insert(u"car"_s, who.car);
    o.insert(u"class"_s, who.className);
}

QJsonObject Ranked(const RankedRow& r) {
    QJsonObject o;
    o.insert(u"place"_s, Place(r.place));
    PutCrew(o, r.who);
    o.insert(u"time"_s, r.timeText);
    o.insert(u"timeMs"_s, Ms(r.timeMs));
    o.insert(u"penalty"_s, r.penaltyText);
    o.insert(u"status"_s, r.status);
    o.insert(u"gapLeader"_s, r.gapLeaderText);
    o.insert(u"gapAhead"_s, r.gapAheadText);
    return o;
}

} // namespace

QByteArray ToJson(const LiveData& data) {
    QJsonObject root;
    root.insert(u"version"_s, static_cast<qint64>(data.version));
    root.insert(u"serverTime"_s, static_cast<qint64>(data.serverTimeMs));
    root.insert(u"title"_s, data.title);
    root.insert(u"run"_s, data.runName);
    root.insert(u"state"_s, data.stateText);
    root.insert(u"classes"_s, QJsonArray::fromStringList(data.classes));
    root.insert(u"runNames"_s, QJsonArray::fromStringList(data.runNames));

    QJsonArray onCourse;
    for (const OnCourseRow& r : data.onCourse) {
        QJsonObject o;
        PutCrew(o, r.who);
        o.insert(u"startedWallMs"_s, static_cast<qint64>(r.startedWallMs));
        o.insert(u"runningMs"_s, static_cast<qint64>(r.runningMs));
        onCourse.append(o);
    }
    root.insert(u"onCourse"_s, onCourse);

    QJsonArray finishers;
    for (const FinisherRow& r : data.lastFinishers) {
        QJsonObject o;
        PutCrew(o, r.who);
        o.insert(u"time"_s, r.timeText);
        o.insert(u"timeMs"_s, Ms(r.timeMs));
        o.insert(u"place"_s, Place(r.place));
        o.insert(u"gap"_s, r.gapText);
        finishers.append(o);
    }
    root.insert(u"lastFinishers"_s, finishers);

    QJsonArray ranked;
    for (const RankedRow& r : data.ranked) {
        ranked.append(Ranked(r));
    }
    root.insert(u"ranked"_s, ranked);

    QJsonArray startList;
    for (const CrewRef& who : data.startList) {
        QJsonObject o;
        PutCrew(o, who);
        startList.append(o);
    }
    root.insert(u"startList"_s, startList);

    QJsonArray overall;
    for (const OverallClass& c : data.overall) {
        QJsonArray rows;
        for (const OverallRow& r : c.rows) {
            QJsonObject o = Ranked(r.row);
            o.insert(u"runs"_s, QJsonArray::fromStringList(r.runTexts));
            o.insert(u"total"_s, r.totalText);
            o.insert(u"totalMs"_s, Ms(r.totalMs));
            rows.append(o);
        }
        QJsonObject o;
        o.insert(u"class"_s, c.className);
        o.insert(u"rows"_s, rows);
        overall.append(o);
    }
    root.insert(u"overall"_s, overall);

    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace web
