/*
 * Lets the operator map the columns of a table onto the crew fields and see the result live.
 * SetTable stores the table and refills every combo with "(keine)" plus one item per column. It
 * then selects the mapping remembered for these column titles, or else the guessed one. Every
 * combo change and every toggle of the duplicate checkbox runs Refresh, which applies the mapping
 * through event::Apply, fills the preview and the problem list, and enables OK. The filling_ flag
 * stops Refresh from running once per combo while the combos are filled or set together. accept()
 * stores the mapping in the settings under a key made from the titles.
 */
#include "StartListImportDialog.h"

#include "protocol/ProtocolTextFile.h"
#include "reports/StartListTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

// The targets in the order of the combos: member, label, object name.
struct Target {
    // Points at the ColumnMapping field this target's combo stands for, so Mapping and SetMapping
    // can loop over all seven targets instead of naming each field.
    int event::ColumnMapping::*member;
    const char16_t* label;
    const char16_t* objectName;
};

// The order must match the combos array in the constructor and Combos(): index i of each refers to
// the same target.
constexpr std::array<Target, 7> kTargets{{
    {&event::ColumnMapping::nr, u"Nr.", u"comboNr"},
    {&event::ColumnMapping::driverName, u"Fahrer Name", u"comboDriverName"},
    {&event::ColumnMapping::driverFirstName, u"Fahrer Vorname", u"comboDriverFirstName"},
    {&event::ColumnMapping::coDriverName, u"Beifahrer Name", u"comboCoDriverName"},
    {&event::ColumnMapping::coDriverFirstName, u"Beifahrer Vorname", u"comboCoDriverFirstName"},
    {&event::ColumnMapping::car, u"Auto", u"comboCar"},
    {&event::ColumnMapping::className, u"Klasse", u"comboClass"},
}};

QString ColumnName(const QStringList& titles, int column) {
    const QString title = titles.value(column).simplified();
    // An empty or whitespace-only title gets a 1-based placeholder: column index 2 without a title
    // shows as "Spalte 3".
    return title.isEmpty() ? u"Spalte %1"_s.arg(column + 1) : title;
}

QString KindText(event::ImportProblem::Kind kind) {
    switch (kind) {
    case event::ImportProblem::Kind::Error:
        return u"Fehler: "_s;
    case event::ImportProblem::Kind::Confirm:
        return u"Bitte bestätigen: "_s;
    case event::ImportProblem::Kind::Note:
        break;
    }
    // Note, and any kind the switch does not return for, gets this prefix.
    return u"Hinweis: "_s;
}

} // namespace

QString StartListImportDialog::SettingsGroup() {
    return u"Teilnehmerimport"_s;
}

StartListImportDialog::StartListImportDialog(QSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(u"StartListImportDialog"_s);
    setWindowTitle(u"Teilnehmer importieren"_s);

    auto* layout = new QVBoxLayout(this);
    columnsLabel = new QLabel(this);
    columnsLabel->setObjectName(u"columns"_s);
    columnsLabel->setWordWrap(true);
    layout->addWidget(columnsLabel);

    auto* form = new QFormLayout;
    // The addresses of the combo members, in kTargets order, so the loop can store each new combo
    // in its member.
    std::array<QComboBox**, 7> combos{
        &comboNr,           &comboDriverName,        &comboDriverFirstName,
        &comboCoDriverName, &comboCoDriverFirstName, &comboCar,
        &comboClass};
    for (size_t i = 0; i < kTargets.size(); ++i) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::fromUtf16(kTargets[i].objectName));
        form->addRow(QString::fromUtf16(kTargets[i].label), combo);
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            // Changes made while filling_ is set are ignored; SetMapping runs Refresh once after
            // it has set all combos.
            if (!filling_) {
                Refresh();
            }
        });
        *combos[i] = combo;
    }
    layout->addLayout(form);

    layout->addWidget(new QLabel(u"So werden die ersten Teilnehmer übernommen:"_s, this));
    preview = new QTableWidget(0, 5, this);
    preview->setObjectName(u"preview"_s);
    preview->setHorizontalHeaderLabels(
        {u"Zeile"_s, u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Klasse"_s});
    preview->verticalHeader()->hide();
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(preview, 1);

    problems = new QListWidget(this);
    problems->setObjectName(u"problems"_s);
    problems->setMaximumHeight(110);
    layout->addWidget(problems);

    confirmDuplicates =
        new QCheckBox(u"Trotzdem übernehmen: von jeder doppelten Nr. nur die erste Zeile"_s, this);
    confirmDuplicates->setObjectName(u"confirmDuplicates"_s);
    connect(confirmDuplicates, &QCheckBox::toggled, this, [this] { Refresh(); });
    layout->addWidget(confirmDuplicates);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(u"buttons"_s);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setObjectName(u"okButton"_s);
    okButton->setText(u"Übernehmen"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"Abbrechen"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &StartListImportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StartListImportDialog::reject);
    layout->addWidget(buttons);

    resize(720, 620);
    // Starts with an empty table so the label, combos, preview and OK button are set up before any
    // file is loaded.
    SetTable({});
}

std::array<QComboBox*, 7> StartListImportDialog::Combos() const {
    return {comboNr,           comboDriverName,        comboDriverFirstName,
            comboCoDriverName, comboCoDriverFirstName, comboCar,
            comboClass};
}

bool StartListImportDialog::LoadFile(const QString& path, QString* error) {
    int shortened = 0;
    const auto table = reports::ReadTable(path, error, &shortened);
    if (!table) {
        return false;
    }
    SetTable(*table);
    // Set after SetTable, because SetTable resets the count to 0 for tables read elsewhere;
    // Refresh then runs again so the note about shortened cells is listed.
    shortenedCells_ = shortened;
    Refresh();
    return true;
}

void StartListImportDialog::SetTable(const event::Table& table) {
    table_ = table;
    shortenedCells_ = 0;
    titles_ = event::ColumnTitles(table);
    QStringList names;
    for (int c = 0; c < titles_.size(); ++c) {
        names << ColumnName(titles_, c);
    }
    columnsLabel->setText(names.isEmpty() ? u"Die Datei hat keine Spalten."_s
                                          : u"Spalten der Datei: %1"_s.arg(names.join(u", "_s)));
    FillCombos();
    event::ColumnMapping mapping = event::GuessMapping(titles_);
    const QString remembered =
        settings_.value(SettingsGroup() + u'/' + event::MappingKey(titles_)).toString();
    if (const auto stored = event::MappingFromString(remembered);
        stored && event::MappingFits(*stored, static_cast<int>(titles_.size()))) {
        mapping = *stored;
    }
    // Cleared for each new table, so the duplicates in it must be confirmed again.
    confirmDuplicates->setChecked(false);
    SetMapping(mapping);
}

void StartListImportDialog::SetKnownClasses(const QStringList& classes) {
    knownClasses_ = classes;
    Refresh();
}

void StartListImportDialog::FillCombos() {
    filling_ = true;
    for (QComboBox* combo : Combos()) {
        combo->clear();
        // Item data is the column index, or -1 for no column; Mapping reads it back and SetMapping
        // searches for it.
        combo->addItem(u"(keine)"_s, -1);
        for (int c = 0; c < titles_.size(); ++c) {
            combo->addItem(ColumnName(titles_, c), c);
        }
    }
    filling_ = false;
}

event::ColumnMapping StartListImportDialog::Mapping() const {
    event::ColumnMapping mapping;
    const auto combos = Combos();
    for (size_t i = 0; i < kTargets.size(); ++i) {
        mapping.*kTargets[i].member = combos[i]->currentData().toInt();
    }
    return mapping;
}

void StartListImportDialog::SetMapping(const event::ColumnMapping& mapping) {
    filling_ = true;
    const auto combos = Combos();
    for (size_t i = 0; i < kTargets.size(); ++i) {
        const int index = combos[i]->findData(mapping.*kTargets[i].member);
        // A column that is not among the items (findData gives -1) falls back to "(keine)" at
        // index 0.
        combos[i]->setCurrentIndex(std::max(index, 0));
    }
    filling_ = false;
    Refresh();
}

bool StartListImportDialog::Importable() const {
    return result_.Importable(confirmDuplicates->isChecked());
}

void StartListImportDialog::Refresh() {
    result_ = event::Apply(table_, Mapping(), knownClasses_);

    // At most kPreviewRows crews are shown. For example, 25 crews show 10 rows, and a line saying
    // 25 crews, the first 10 shown, is added below.
    const int shown = static_cast<int>(std::min<size_t>(result_.crews.size(), kPreviewRows));
    preview->setRowCount(shown);
    for (int r = 0; r < shown; ++r) {
        const event::Crew& crew = result_.crews[static_cast<size_t>(r)];
        // result_.rows is read at the same index as crews and shown in the "Zeile" column.
        const QString cells[] = {QString::number(result_.rows[static_cast<size_t>(r)]), crew.nr,
                                 crew.crew, crew.car,
                                 crew.className.isEmpty() ? u"ohne Klasse"_s : crew.className};
        for (int c = 0; c < 5; ++c) {
            preview->setItem(r, c, new QTableWidgetItem(cells[c]));
        }
    }
    preview->resizeColumnsToContents();

    problems->clear();
    for (const event::ImportProblem& p : result_.problems) {
        problems->addItem(KindText(p.kind) + p.text);
    }
    if (shortenedCells_ > 0) {
        problems->addItem(KindText(event::ImportProblem::Kind::Note) +
                          protocol::ShortenedCellsText(shortenedCells_));
    }
    if (result_.crews.size() > static_cast<size_t>(shown)) {
        problems->addItem(u"%1 Teilnehmer in der Liste, die ersten %2 sind oben zu sehen."_s
                              .arg(result_.crews.size())
                              .arg(shown));
    }
    // The checkbox is shown only when the result needs confirming, and it can be ticked only while
    // the result has no errors.
    confirmDuplicates->setVisible(result_.NeedsConfirmation());
    confirmDuplicates->setEnabled(result_.NeedsConfirmation() && !result_.HasErrors());
    okButton->setEnabled(Importable());
}

void StartListImportDialog::accept() {
    // Checked again so that a direct call does nothing while the list cannot be imported.
    if (!Importable()) {
        return;
    }
    // Nothing is remembered for a table without column titles.
    if (!titles_.isEmpty()) {
        settings_.setValue(SettingsGroup() + u'/' + event::MappingKey(titles_),
                           event::MappingToString(Mapping()));
    }
    QDialog::accept();
}

} // namespace app
