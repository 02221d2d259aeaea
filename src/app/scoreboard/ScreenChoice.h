#pragma once

#include <QString>
#include <QStringList>

namespace app {

// The screen the scoreboard goes to, as an index into screenNames: the remembered screen
// while it is connected, else the first screen that is not the primary, else the
// primary. -1 when there is no screen at all. primary is an index into screenNames.
int ChooseScreen(const QStringList& screenNames, int primary, const QString& remembered);

} // namespace app
