#pragma once

#include "event/EventTypes.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

namespace app {

// "Veranstaltung neu": what the event is called, when and where it is held, who organises
// it, and how its runs are counted. The penalty kinds keep their defaults.
class EventHeaderDialog : public QDialog {
    Q_OBJECT
public:
    EventHeaderDialog(const QString& name, const QDate& date, QWidget* parent = nullptr);

    QString Name() const;
    QDate Date() const;
    QString Place() const;
    QString Organiser() const;
    event::Rules Rules() const;

    QLineEdit* editName;
    QDateEdit* editDate;
    QLineEdit* editPlace;
    QLineEdit* editOrganiser;
    QComboBox* counting;
    // For "Summe der besten Läufe": how many count.
    QSpinBox* bestK;
    QDialogButtonBox* buttons;
};

} // namespace app
