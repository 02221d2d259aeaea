/*
 * Translates journal kinds to and from the names stored in the file through one shared table, and
 * builds and recognises the plain race event: no name and one run.
 */
#include "EventFileTypes.h"

#include <array>

namespace event {

namespace {
struct KindName {
    JournalKind kind;
    const char16_t* name;
};
// Both lookups scan this table, so a kind missing here is written as an empty name and cannot be
// read back.
constexpr std::array<KindName, 10> kKindNames{{
    {JournalKind::Start, u"start"},
    {JournalKind::Stop, u"stop"},
    {JournalKind::Impulse, u"impulse"},
    {JournalKind::Correction, u"correction"},
    {JournalKind::Undo, u"undo"},
    {JournalKind::Redo, u"redo"},
    {JournalKind::Penalty, u"penalty"},
    {JournalKind::Status, u"status"},
    {JournalKind::Publication, u"publication"},
    {JournalKind::Other, u"other"},
}};
} // namespace

QString JournalKindName(JournalKind kind) {
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind) {
            return QString::fromUtf16(entry.name);
        }
    }
    return {};
}

// The match is exact and case-sensitive, so "Start" yields nullopt.
std::optional<JournalKind> JournalKindFromName(const QString& name) {
    for (const KindName& entry : kKindNames) {
        if (name == QString::fromUtf16(entry.name)) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

Event PlainRaceEvent() {
    Event event;
    event.runs.push_back(Run{RunName(RunKind::Scored, 1), RunKind::Scored, {}});
    return event;
}

bool IsPlainRace(const Event& event) {
    // Any unnamed event with exactly one run counts, whatever that run's kind or name.
    return event.name.isEmpty() && event.runs.size() == 1;
}

} // namespace event
