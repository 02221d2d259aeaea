/*
 * Collects a new event's header. Name and date come prefilled from the caller, place and organiser
 * start empty, and the counting rule is picked from a combo whose item data holds the
 * event::Counting value. The getters read the widgets directly, trimming the text fields, so they
 * give the answer once exec() has returned. Rules() starts from a default event::Rules and
 * overwrites only counting and bestK, so everything else keeps its default.
 */
#include "EventHeaderDialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace app {

EventHeaderDialog::EventHeaderDialog(const QString& name, const QDate& date, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"EventHeaderDialog"_s);
    setWindowTitle(u"Veranstaltung neu"_s);
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    editName = new QLineEdit(name, this);
    editName->setObjectName(u"editName"_s);
    editDate = new QDateEdit(date, this);
    editDate->setObjectName(u"editDate"_s);
    editDate->setDisplayFormat(u"dd.MM.yyyy"_s);
    editDate->setCalendarPopup(true);
    editPlace = new QLineEdit(this);
    editPlace->setObjectName(u"editPlace"_s);
    editOrganiser = new QLineEdit(this);
    editOrganiser->setObjectName(u"editOrganiser"_s);
    counting = new QComboBox(this);
    counting->setObjectName(u"counting"_s);
    // Each item carries its Counting value as int data, and Rules() casts it back, so the item
    // order can change without breaking the mapping.
    counting->addItem(u"Summe aller Wertungsläufe"_s, static_cast<int>(event::Counting::SumAll));
    counting->addItem(u"Bester Lauf"_s, static_cast<int>(event::Counting::BestRun));
    counting->addItem(u"Summe der besten Läufe"_s, static_cast<int>(event::Counting::SumBestK));
    bestK = new QSpinBox(this);
    bestK->setObjectName(u"bestK"_s);
    bestK->setRange(1, 9);
    bestK->setValue(event::Rules().bestK);
    // Starts disabled because the first item, the sum of all runs, is current; only choosing
    // SumBestK enables it. Rules() reads its value whatever counting is chosen.
    bestK->setEnabled(false);
    connect(counting, &QComboBox::currentIndexChanged, this, [this] {
        bestK->setEnabled(counting->currentData().toInt() ==
                          static_cast<int>(event::Counting::SumBestK));
    });
    form->addRow(u"Name:"_s, editName);
    form->addRow(u"Datum:"_s, editDate);
    form->addRow(u"Ort:"_s, editPlace);
    form->addRow(u"Veranstalter:"_s, editOrganiser);
    form->addRow(u"Wertung:"_s, counting);
    form->addRow(u"Gewertete Läufe:"_s, bestK);
    outer->addLayout(form);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"Abbrechen"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
}

QString EventHeaderDialog::Name() const {
    return editName->text().trimmed();
}

QDate EventHeaderDialog::Date() const {
    return editDate->date();
}

QString EventHeaderDialog::Place() const {
    return editPlace->text().trimmed();
}

QString EventHeaderDialog::Organiser() const {
    return editOrganiser->text().trimmed();
}

event::Rules EventHeaderDialog::Rules() const {
    event::Rules rules;
    rules.counting = static_cast<event::Counting>(counting->currentData().toInt());
    rules.bestK = bestK->value();
    return rules;
}

} // namespace app
