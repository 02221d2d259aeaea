/*
 * Maps each run status to its shown text and back through one table, and builds the program's run
 * names; a status missing from the table gives an empty text.
 */
#include "EventTypes.h"

#include <array>

namespace event {

namespace {
struct StatusName {
    RunStatus status;
    const char16_t* text;
};
constexpr std::array<StatusName, 5> kStatusNames{{
    {RunStatus::Ok, u""},
    {RunStatus::NichtGestartet, u"nicht gestartet"},
    {RunStatus::Ausgefallen, u"ausgefallen"},
    {RunStatus::Disqualifiziert, u"disqualifiziert"},
    {RunStatus::NichtGewertet, u"nicht gewertet"},
}};
} // namespace

QString StatusText(RunStatus status) {
    for (const StatusName& name : kStatusNames) {
        if (name.status == status) {
            return QString::fromUtf16(name.text);
        }
    }
    return {};
}

// The text is trimmed and compared without regard to case, so " Nicht Gestartet " gives
// NichtGestartet, and a blank text matches Ok's empty text.
std::optional<RunStatus> StatusFromText(const QString& text) {
    const QString wanted = text.trimmed();
    for (const StatusName& name : kStatusNames) {
        if (wanted.compare(QString::fromUtf16(name.text), Qt::CaseInsensitive) == 0) {
            return name.status;
        }
    }
    return std::nullopt;
}

QString RunName(RunKind kind, int scoredIndex) {
    if (kind == RunKind::Training) {
        return QStringLiteral("Training");
    }
    // The index is used as given: 2 gives "2. Lauf".
    return QStringLiteral("%1. Lauf").arg(scoredIndex);
}

} // namespace event
