/*
 * Picks the scoreboard's screen by name and tells an operator's move from a move by the system or
 * by the board itself, working only on the given screen names.
 */
#include "ScreenChoice.h"

namespace app {

int ChooseScreen(const QStringList& screenNames, int primary, const QString& remembered) {
    if (screenNames.isEmpty()) {
        return -1;
    }
    if (primary < 0 || primary >= screenNames.size()) {
        primary = 0;
    }
    if (!remembered.isEmpty()) {
        const int i = static_cast<int>(screenNames.indexOf(remembered));
        if (i >= 0) {
            return i;
        }
    }
    for (int i = 0; i < screenNames.size(); ++i) {
        if (i != primary) {
            return i;
        }
    }
    return primary;
}

bool OperatorMovedBoard(const QStringList& screenNames, const QString& placedOn,
                        const QString& now) {
    // A move counts only while both screens are still listed: placedOn "A", now "B" gives true
    // with names {A, B}, and false with names {B}.
    return !now.isEmpty() && now != placedOn && screenNames.contains(now) &&
           screenNames.contains(placedOn);
}

} // namespace app
