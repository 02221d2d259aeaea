#pragma once

#include <QString>
#include <QStringList>

namespace app {

// The screen the scoreboard goes to, as an index into screenNames: the remembered screen
// while it is connected, else the first screen that is not the primary, else the
// primary. -1 when there is no screen at all. primary is an index into screenNames.
int ChooseScreen(const QStringList& screenNames, int primary, const QString& remembered);

// Whether the board's arrival on screen `now` is the operator's doing (to be remembered)
// and not the system's: a board whose screen went away is moved by the system, and a move
// the board made itself lands on the screen it was placed on.
bool OperatorMovedBoard(const QStringList& screenNames, const QString& placedOn,
                        const QString& now);

} // namespace app
