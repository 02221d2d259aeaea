/*
 * Checks the JSON that web::ToJson writes for a LiveData snapshot. The output must be one compact
 * line of raw UTF-8 with a fixed set of top-level keys and nested row objects. A missing time or
 * place must come out as null. An empty snapshot must still carry every list as an array.
 */
#include "web/LiveData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(LiveDataJson, KeysNullsAndTextsAsTheHeaderDocuments) {
    web::LiveData d;
    d.title = u"Bergpreis"_s;
    d.runName = u"Gesamt"_s;
    d.classes = {u"A"_s};
    d.runNames = {u"1. Lauf"_s, u"2. Lauf"_s};
    d.stateText = u"offiziell 14:32"_s;
    d.version = 42;
    d.serverTimeMs = 1'700'000'123'456;
    // An onCourse entry is a crew, a start wall time in epoch milliseconds and a running time in
    // milliseconds; the checks below read them back as startedWallMs and runningMs.
    d.onCourse.push_back({{u"5"_s, u"Ä"_s, u"B"_s, u"A"_s}, 1'700'000'000'000, 123});
    // The -1 time and 0 place here are the values that must come out as JSON null for timeMs and
    // place.
    d.lastFinishers.push_back({{u"4"_s, u"X"_s, u"Y"_s, u"A"_s}, u""_s, -1, 0, u""_s});
    // The crew mixes markup, quotes, a backslash, control characters and a character outside the
    // Basic Multilingual Plane. The fromJson round trip must return it unchanged, so each must be
    // escaped, not dropped. The last string of the row is the one read back as gapAhead.
    d.ranked.push_back({2,
                        {u"4"_s, u"<b>\"X\" & 'Y'</b>\\\t\n\x01 𝄞"_s, u"Y"_s, u"A"_s},
                        u"1:02,50"_s,
                        62500,
                        u"3 s"_s,
                        u""_s,
                        u"+0,50"_s,
                        u"+0,10"_s});
    d.startList.push_back({u"1"_s, u"Z"_s, u""_s, u"A"_s});
    // The overall row wraps a ranked row whose timeMs is -1, two run entries, a total text and
    // totalMs. The row's own timeMs reads as null below, so the ranked fields appear in the row
    // object itself.
    d.overall.push_back({u"A"_s,
                         {{{1, {u"4"_s, u"X"_s, u"Y"_s, u"A"_s}, {}, -1, {}, {}, {}, {}},
                           {u"1:00,00"_s, u""_s},
                           u"2:00,00"_s,
                           120000}}});

    const QByteArray json = web::ToJson(d);
    EXPECT_FALSE(json.contains('\n'));
    // UTF-8, not escaped to \u sequences.
    EXPECT_TRUE(json.contains(u"\"Ä\""_s.toUtf8()));
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // QJsonObject::keys() returns keys sorted, so this compares the exact set of keys, not the
    // order ToJson writes them in.
    EXPECT_EQ(o.keys(), (QStringList{u"classes"_s, u"lastFinishers"_s, u"onCourse"_s, u"overall"_s,
                                     u"ranked"_s, u"run"_s, u"runNames"_s, u"serverTime"_s,
                                     u"startList"_s, u"state"_s, u"title"_s, u"version"_s}));
    EXPECT_EQ(o[u"version"_s].toInteger(), 42);
    EXPECT_EQ(o[u"serverTime"_s].toInteger(), 1'700'000'123'456);

    const QJsonObject course = o[u"onCourse"_s][0].toObject();
    EXPECT_EQ(course[u"startedWallMs"_s].toInteger(), 1'700'000'000'000);
    EXPECT_EQ(course[u"runningMs"_s].toInteger(), 123);
    EXPECT_EQ(course[u"class"_s].toString(), u"A"_s);

    // No time and no place are null, not 0 or -1.
    const QJsonObject fin = o[u"lastFinishers"_s][0].toObject();
    EXPECT_TRUE(fin[u"timeMs"_s].isNull());
    EXPECT_TRUE(fin[u"place"_s].isNull());

    const QJsonObject r = o[u"ranked"_s][0].toObject();
    EXPECT_EQ(r.keys(),
              (QStringList{u"car"_s, u"class"_s, u"crew"_s, u"gapAhead"_s, u"gapLeader"_s, u"nr"_s,
                           u"penalty"_s, u"place"_s, u"status"_s, u"time"_s, u"timeMs"_s}));
    EXPECT_EQ(r[u"crew"_s].toString(), u"<b>\"X\" & 'Y'</b>\\\t\n\x01 𝄞"_s);
    EXPECT_EQ(r[u"place"_s].toInt(), 2);
    EXPECT_EQ(r[u"timeMs"_s].toInteger(), 62500);
    EXPECT_EQ(r[u"gapAhead"_s].toString(), u"+0,10"_s);

    const QJsonObject ov = o[u"overall"_s][0].toObject();
    EXPECT_EQ(ov[u"class"_s].toString(), u"A"_s);
    const QJsonObject row = ov[u"rows"_s][0].toObject();
    EXPECT_EQ(row[u"runs"_s].toArray().size(), 2);
    EXPECT_EQ(row[u"total"_s].toString(), u"2:00,00"_s);
    EXPECT_EQ(row[u"totalMs"_s].toInteger(), 120000);
    EXPECT_TRUE(row[u"timeMs"_s].isNull());
}

TEST(LiveDataJson, EmptySnapshotHasEveryList) {
    // ToJson({}) serializes a default LiveData; each list must still be present as an empty array,
    // not left out or null.
    const QJsonObject o = QJsonDocument::fromJson(web::ToJson({})).object();
    for (const char* key : {"onCourse", "lastFinishers", "ranked", "startList", "overall"}) {
        EXPECT_TRUE(o[QLatin1StringView(key)].isArray()) << key;
    }
}

} // namespace
