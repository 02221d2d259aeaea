/*
 * Edits one crew's run: a spin box per penalty kind of the rules, each suffixed with that kind's
 * penalty text, and a status combo. The boxes are created in the rules' order and kept in counts,
 * so Counts() returns one value per kind in the same order. Status items hold the RunStatus as int
 * data, which Status() casts back.
 */
#include "PenaltyDialog.h"

#include "event/Scoring.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

// The statuses offered, in combo order; Ok is shown as "gewertet" instead of its status text.
constexpr event::RunStatus kStatuses[] = {
    event::RunStatus::Ok,
    event::RunStatus::NichtGestartet,
    event::RunStatus::Ausgefallen,
    event::RunStatus::Disqualifiziert,
    event::RunStatus::NichtGewertet,
};

} // namespace

PenaltyDialog::PenaltyDialog(const event::Rules& rules, const QString& nr, const QString& crew,
                             const event::RunEntry& entry, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"PenaltyDialog"_s);
    setWindowTitle(u"Strafen und Status"_s);
    auto* outer = new QVBoxLayout(this);
    crewLabel = new QLabel(u"Nr. %1  %2"_s.arg(nr, crew), this);
    crewLabel->setObjectName(u"crewLabel"_s);
    // A crew's name is text, whatever it looks like.
    crewLabel->setTextFormat(Qt::PlainText);
    QFont bold = crewLabel->font();
    bold.setBold(true);
    crewLabel->setFont(bold);
    outer->addWidget(crewLabel);
    auto* form = new QFormLayout;
    for (std::size_t i = 0; i < rules.penalties.size(); ++i) {
        auto* box = new QSpinBox(this);
        box->setObjectName(u"count%1"_s.arg(i));
        box->setRange(0, 99);
        box->setSuffix(u" × %1"_s.arg(event::PenaltyText(rules.penalties[i].ms)));
        // A run stored with fewer counts than the rules have kinds shows 0 for the rest. For
        // example, two stored counts and three kinds give 0 for the third.
        box->setValue(i < entry.penaltyCounts.size() ? entry.penaltyCounts[i] : 0);
        form->addRow(rules.penalties[i].name + u":"_s, box);
        counts.push_back(box);
    }
    status = new QComboBox(this);
    status->setObjectName(u"status"_s);
    for (const event::RunStatus s : kStatuses) {
        status->addItem(s == event::RunStatus::Ok ? u"gewertet"_s : event::StatusText(s),
                        static_cast<int>(s));
    }
    form->addRow(u"Status:"_s, status);
    outer->addLayout(form);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"Abbrechen"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    SetStatus(entry.status);
}

std::vector<int> PenaltyDialog::Counts() const {
    std::vector<int> values;
    for (const QSpinBox* box : counts) {
        values.push_back(box->value());
    }
    return values;
}

event::RunStatus PenaltyDialog::Status() const {
    return static_cast<event::RunStatus>(status->currentData().toInt());
}

void PenaltyDialog::SetCounts(const std::vector<int>& values) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i]->setValue(i < values.size() ? values[i] : 0);
    }
}

void PenaltyDialog::SetStatus(event::RunStatus s) {
    // findData gives -1 for a status missing from kStatuses; max turns that into 0, so such a
    // status shows as "gewertet".
    status->setCurrentIndex(std::max(0, status->findData(static_cast<int>(s))));
}

} // namespace app
