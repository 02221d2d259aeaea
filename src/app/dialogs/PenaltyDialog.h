#pragma once

#include "event/EventTypes.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace app {

// "Strafen und Status": one crew's penalties in the current run, one count per kind of
// the event's rules, and how its run ended.
class PenaltyDialog : public QDialog {
    Q_OBJECT
public:
    PenaltyDialog(const event::Rules& rules, const QString& nr, const QString& crew,
                  const event::RunEntry& entry, QWidget* parent = nullptr);

    std::vector<int> Counts() const;
    event::RunStatus Status() const;
    void SetCounts(const std::vector<int>& counts);
    void SetStatus(event::RunStatus status);

    QLabel* crewLabel;
    // One per penalty kind, in the order of the rules.
    std::vector<QSpinBox*> counts;
    QComboBox* status;
    QDialogButtonBox* buttons;
};

} // namespace app
