/*
 * Serialises a LiveData snapshot to compact JSON by appending straight into one QByteArray. Writer
 * tracks only whether the next value in the current object or array is its first, so that commas
 * fall between items; callers must pair every Key with exactly one value and every Open with a
 * Close. PutCrew and PutRanked write the key groups that several arrays share, so a crew carries
 * the same four keys wherever it appears. ToJson writes the top-level fields first and then each
 * list in a fixed order.
 */
#include "web/LiveData.h"

namespace web {
namespace {

// Written by hand rather than through QJsonDocument: a snapshot of a few hundred crews is
// serialised for every change, and this is several times faster.
class Writer {
public:
    // The JSON built so far; ToJson returns it as it stands, with no whitespace between tokens.
    QByteArray out;

    void Raw(const char* text) { out.append(text); }

    // Writes "key": and sets first, so the value that follows gets no comma. Example: after
    // Open('{'), the calls Key("a") Number(1) Key("b") Number(2) give {"a":1,"b":2, where the
    // comma comes from Key("b") because Number left first false.
    void Key(const char* key) {
        Comma();
        out.append('"');
        out.append(key);
        out.append("\":");
        first = true;
    }

    void Text(const QString& text) {
        Comma();
        out.append('"');
        const QByteArray utf8 = text.toUtf8();
        // Escapes per UTF-8 byte: bytes from 0x80 up pass unchanged, so multi-byte characters stay
        // whole, and only the quote, the backslash and control bytes are rewritten.
        for (char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                out.append('\\');
                out.append(ch);
            } else if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 15]);
            } else {
                out.append(ch);
            }
        }
        out.append('"');
        first = false;
    }

    // Plain decimal digits. A browser's JSON reader keeps integers exact only up to 2^53, far
    // above any wall-clock millisecond value.
    void Number(std::int64_t n) {
        Comma();
        out.append(QByteArray::number(static_cast<qlonglong>(n)));
        first = false;
    }

    // -1 (no time) becomes null.
    void Ms(std::int64_t ms) {
        if (ms < 0) {
            Null();
        } else {
            Number(ms);
        }
    }

    // 0 (no place) becomes null.
    void Place(int place) {
        if (place <= 0) {
            Null();
        } else {
            Number(place);
        }
    }

    void Null() {
        Comma();
        out.append("null");
        first = false;
    }

    // An opening bracket counts as a value in the enclosing container, so it gets a comma when
    // needed, and then resets first for its own items.
    void Open(char bracket) {
        Comma();
        out.append(bracket);
        first = true;
    }

    // No comma goes before a closing bracket; afterwards the whole container counts as a written
    // value.
    void Close(char bracket) {
        out.append(bracket);
        first = false;
    }

    // An array of strings; an empty list gives [].
    void Texts(const QStringList& list) {
        Open('[');
        for (const QString& s : list) {
            Text(s);
        }
        Close(']');
    }

private:
    void Comma() {
        if (!first) {
            out.append(',');
        }
    }
    // True right after an opening bracket or a key, false after any value.
    bool first = true;
};

// Writes keys and values only, with no braces, so the caller opens and closes the object that
// holds them.
void PutCrew(Writer& w, const CrewRef& who) {
    w.Key("nr");
    w.Text(who.nr);
    w.Key("crew");
    w.Text(who.crew);
    w.Key("car");
    w.Text(who.car);
    w.Key("class");
    w.Text(who.className);
}

// The keys of a ranked row. Overall rows reuse it, which is why they carry every key of ranked[]
// before their own.
void PutRanked(Writer& w, const RankedRow& r) {
    w.Key("place");
    w.Place(r.place);
    PutCrew(w, r.who);
    w.Key("time");
    w.Text(r.timeText);
    w.Key("timeMs");
    w.Ms(r.timeMs);
    w.Key("penalty");
    w.Text(r.penaltyText);
    w.Key("status");
    w.Text(r.status);
    w.Key("gapLeader");
    w.Text(r.gapLeaderText);
    w.Key("gapAhead");
    w.Text(r.gapAheadText);
}

} // namespace

QByteArray ToJson(const LiveData& data) {
    Writer w;
    // Room for the fixed part plus an estimate per ranked and start-list row. For example, 200 of
    // each reserve 1024 + 256 × 400 = 103424 bytes; a bigger snapshot simply makes the array grow.
    w.out.reserve(1024 + 256 * qsizetype(data.ranked.size() + data.startList.size()));
    w.Open('{');
    w.Key("version");
    w.Number(static_cast<std::int64_t>(data.version));
    w.Key("serverTime");
    w.Number(data.serverTimeMs);
    w.Key("title");
    w.Text(data.title);
    w.Key("run");
    w.Text(data.runName);
    w.Key("state");
    w.Text(data.stateText);
    w.Key("classes");
    w.Texts(data.classes);
    w.Key("runNames");
    w.Texts(data.runNames);

    // On-course rows carry no time text, because the page counts the running time itself from
    // startedWallMs.
    w.Key("onCourse");
    w.Open('[');
    for (const OnCourseRow& r : data.onCourse) {
        w.Open('{');
        PutCrew(w, r.who);
        w.Key("startedWallMs");
        w.Number(r.startedWallMs);
        w.Key("runningMs");
        w.Number(r.runningMs);
        w.Close('}');
    }
    w.Close(']');

    w.Key("lastFinishers");
    w.Open('[');
    for (const FinisherRow& r : data.lastFinishers) {
        w.Open('{');
        PutCrew(w, r.who);
        w.Key("time");
        w.Text(r.timeText);
        w.Key("timeMs");
        w.Ms(r.timeMs);
        w.Key("place");
        w.Place(r.place);
        w.Key("gap");
        w.Text(r.gapText);
        w.Close('}');
    }
    w.Close(']');

    w.Key("ranked");
    w.Open('[');
    for (const RankedRow& r : data.ranked) {
        w.Open('{');
        PutRanked(w, r);
        w.Close('}');
    }
    w.Close(']');

    w.Key("startList");
    w.Open('[');
    for (const CrewRef& who : data.startList) {
        w.Open('{');
        PutCrew(w, who);
        w.Close('}');
    }
    w.Close(']');

    w.Key("overall");
    w.Open('[');
    for (const OverallClass& c : data.overall) {
        w.Open('{');
        w.Key("class");
        w.Text(c.className);
        w.Key("rows");
        w.Open('[');
        // Each overall row is a full ranked row plus its per-run texts and total, all within one
        // object.
        for (const OverallRow& r : c.rows) {
            w.Open('{');
            PutRanked(w, r.row);
            w.Key("runs");
            w.Texts(r.runTexts);
            w.Key("total");
            w.Text(r.totalText);
            w.Key("totalMs");
            w.Ms(r.totalMs);
            w.Close('}');
        }
        w.Close(']');
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');
    return w.out;
}

} // namespace web
