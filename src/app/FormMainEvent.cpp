// The main window's part of an event with several runs: the "Veranstaltung" button and
// its menu, the run chooser, the event's name in the caption and the red panel while the
// event file cannot be written. The decisions live in race::EventController.

#include "FormMain.h"
#include "IDialogs.h"
#include "LiveResults.h"
#include "UndoHistory.h"
#include "dialogs/DlgYesNo.h"
#include "dialogs/EventHeaderDialog.h"
#include "dialogs/PenaltyDialog.h"
#include "dialogs/StartListImportDialog.h"
#include "race/EventController.h"
#include "reports/IDesktop.h"
#include "widgets/ProtocolView.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

const QString kEventFilter = u"Veranstaltung (*.chev)"_s;

// A new or another run replaces the grid: no step may take the old grid back into it.
template <typename Change> bool ChangeRun(UndoHistory& undo, Change change) {
    undo.Begin(u"Lauf"_s);
    const bool ok = change();
    undo.End();
    undo.Stack().clear();
    return ok;
}

// The crews in the list now: the start list of a new event.
std::vector<event::Crew> GridCrews(const protocol::ProtocolModel& model) {
    std::vector<event::Crew> crews;
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString nr = model.Cell(protocol::Nr, r).trimmed();
        if (!nr.isEmpty()) {
            crews.push_back({nr, model.Cell(protocol::Fahrer, r).trimmed(),
                             model.Cell(protocol::Auto, r).trimmed(), QString()});
        }
    }
    return crews;
}

// Before the window closes with changes the event file could not take, the operator is
// offered "Speichern unter"; they would be lost otherwise.
class UncommittedGuard : public QObject {
public:
    using QObject::QObject;
    std::function<bool()> ask;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && ask && !ask()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void FormMain::BuildEventControls() {
    event_ = new race::EventController(*session_, this);

    sbEvent = new QToolButton(Panel5);
    sbEvent->setObjectName(u"sbEvent"_s);
    sbEvent->setText(u"Veranstaltung"_s);
    sbEvent->setToolTip(u"Veranstaltung mit mehreren Läufen"_s);
    sbEvent->setPopupMode(QToolButton::InstantPopup);
    sbEvent->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont small = Panel5->font();
    small.setPixelSize(12);
    small.setBold(false);
    sbEvent->setFont(small);
    sbEvent->setMinimumHeight(32);
    sbEvent->setMinimumWidth(sbEvent->sizeHint().width());
    EventMenu = new QMenu(sbEvent);
    EventMenu->setObjectName(u"EventMenu"_s);
    auto add = [this](const QString& name, const QString& caption, void (FormMain::*handler)()) {
        QAction* a = EventMenu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    mEventNew = add(u"mEventNew"_s, u"Veranstaltung neu…"_s, &FormMain::sbEventNewClick);
    mEventOpen = add(u"mEventOpen"_s, u"Veranstaltung öffnen…"_s, &FormMain::sbEventOpenClick);
    mEventSaveAs = add(u"mEventSaveAs"_s, u"Speichern unter…"_s, &FormMain::sbEventSaveAsClick);
    EventMenu->addSeparator();
    mEventImport =
        add(u"mEventImport"_s, u"Teilnehmer importieren…"_s, &FormMain::sbEventImportClick);
    mEventTraining =
        add(u"mEventTraining"_s, u"Training beginnen"_s, &FormMain::sbEventTrainingClick);
    mEventNextRun = add(u"mEventNextRun"_s, u"Nächster Lauf"_s, &FormMain::sbEventNextRunClick);
    mEventPenalty =
        add(u"mEventPenalty"_s, u"Strafen und Status…"_s, &FormMain::sbEventPenaltyClick);
    EventMenu->addSeparator();
    mEventResult = add(u"mEventResult"_s, u"Ergebnis anzeigen"_s, &FormMain::sbEventResultClick);
    mEventExcel = add(u"mEventExcel"_s, u"Ergebnis als Excel…"_s, &FormMain::sbEventExcelClick);
    mEventWord = add(u"mEventWord"_s, u"Ergebnis als Word…"_s, &FormMain::sbEventWordClick);
    mEventOfficial =
        add(u"mEventOfficial"_s, u"Ergebnis offiziell"_s, &FormMain::sbEventOfficialClick);
    sbEvent->setMenu(EventMenu);

    cbRun = new QComboBox(Panel5);
    cbRun->setObjectName(u"cbRun"_s);
    cbRun->setToolTip(u"Lauf"_s);
    cbRun->setFont(small);
    cbRun->setMinimumWidth(80);
    connect(cbRun, &QComboBox::activated, this, &FormMain::cbRunChange);
    if (auto* row = qobject_cast<QHBoxLayout*>(Panel5->layout())) {
        row->insertWidget(1, sbEvent);
        row->insertWidget(2, cbRun);
    }
    // The open space between the brand and the file buttons now holds the event's
    // controls: the bar keeps its width at the window's smallest size.
    if (QLayout* bar = Panel1->layout()) {
        for (int i = 0; i < bar->count(); ++i) {
            if (QSpacerItem* gap = bar->itemAt(i)->spacerItem();
                gap && gap->sizeHint().width() > 100) {
                gap->changeSize(6, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            }
        }
        bar->invalidate();
    }

    PanelEvent = new QLabel(StatusBar1);
    PanelEvent->setObjectName(u"PanelEvent"_s);
    PanelEvent->setText(u"Veranstaltung nicht gespeichert!"_s);
    PanelEvent->setStyleSheet(
        u"QLabel { background: red; color: white; font-weight: bold; padding: 0 6px; }"_s);
    StatusBar1->addPermanentWidget(PanelEvent);
    PanelEvent->hide();

    // An undo or redo is journaled as what it is.
    disconnect(mUndo, &QAction::triggered, this, &FormMain::mUndoClick);
    disconnect(mRedo, &QAction::triggered, this, &FormMain::mRedoClick);
    connect(mUndo, &QAction::triggered, this, [this] {
        event_->SetCause(race::EventController::Cause::Undo);
        mUndoClick();
        event_->Mirror();
    });
    connect(mRedo, &QAction::triggered, this, [this] {
        event_->SetCause(race::EventController::Cause::Redo);
        mRedoClick();
        event_->Mirror();
    });

    auto* guard = new UncommittedGuard(this);
    guard->ask = [this] {
        if (!event_->IsOpen() || !event_->File().HasUncommitted()) {
            return true;
        }
        DlgYesNo question(title_, this);
        question.SetQuestion(u"Die Veranstaltung ist nicht vollständig gespeichert. Vor dem "
                             "Beenden unter anderem Namen speichern?"_s);
        question.SetButtonCaptions(u"Ja"_s, u"Nein"_s);
        if (services_.dialogs->RunYesNo(question) != DlgYesNo::kYes) {
            return true;
        }
        sbEventSaveAsClick();
        // Still not saved: the window stays open.
        return !event_->File().HasUncommitted();
    };
    installEventFilter(guard);
    connect(event_, &race::EventController::eventChanged, this, &FormMain::UpdateEventControls);
    // The scoreboard and the live page show the event's run, classes and standing.
    if (live_) {
        live_->SetEvent(event_);
    }
    connect(event_, &race::EventController::writeHealthChanged, this,
            &FormMain::EventWriteHealthChanged);
    connect(event_, &race::EventController::warning, this,
            [this](const QString& text) { services_.dialogs->ShowError(text); });
    UpdateEventControls();
}

void FormMain::UpdateEventControls() {
    const bool open = event_->IsOpen();
    {
        const QSignalBlocker blocker(cbRun);
        cbRun->clear();
        cbRun->addItems(event_->Runs());
        cbRun->setCurrentIndex(event_->CurrentRun());
    }
    cbRun->setEnabled(open && cbRun->count() > 0);
    // An earlier run on screen is marked: a barrier's or the countdown's start goes into
    // the run shown.
    const bool earlier =
        open && event_->CurrentRun() >= 0 && event_->CurrentRun() < cbRun->count() - 1;
    cbRun->setStyleSheet(earlier ? u"QComboBox { background: #c00000; color: white; }"_s
                                 : QString());
    cbRun->setToolTip(earlier ? u"Lauf (gezeigt wird ein früherer Lauf; der neueste ist "
                                "\u201E%1\u201C)"_s.arg(cbRun->itemText(cbRun->count() - 1))
                              : u"Lauf"_s);
    for (QAction* a : {mEventSaveAs, mEventImport, mEventTraining, mEventNextRun, mEventPenalty,
                       mEventResult, mEventExcel, mEventWord, mEventOfficial}) {
        a->setEnabled(open);
    }
    QString caption = title_ + u" 1.1"_s;
    if (open) {
        const QString name = event_->CurrentEvent().name;
        caption +=
            u" - "_s + (name.isEmpty() ? QFileInfo(event_->Path()).completeBaseName() : name);
    }
    setWindowTitle(caption);
}

void FormMain::EventWriteHealthChanged(bool healthy, const QString& text) {
    // Lasting, like the crash copy's panel: every time on the screen since is missing on
    // the disk until it goes.
    PanelEvent->setVisible(!healthy);
    PanelEvent->setToolTip(text);
    if (!healthy) {
        qWarning("Veranstaltung nicht gespeichert: %s", qUtf8Printable(text));
    }
}

int FormMain::ExecEventDialog(QDialog& dialog) {
    return RunEventDialog ? RunEventDialog(dialog) : dialog.exec();
}

QString FormMain::EventFileDialog(bool save, const QString& caption, const QString& filter,
                                  const QString& suffix) {
    int index = 1;
    const QString start =
        event_->IsOpen() ? QFileInfo(event_->Path()).absolutePath() + u"/"_s : QString();
    QString path = save
                       ? services_.dialogs->GetSaveFileName(this, caption, start, {filter}, &index)
                       : services_.dialogs->GetOpenFileName(this, caption, start, {filter}, &index);
    if (save && !path.isEmpty() && !suffix.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
        path += u"."_s + suffix;
    }
    return path;
}

bool FormMain::OpenEventFile(const QString& path) {
    QString error;
    if (!QFileInfo::exists(path)) {
        race::EventHeader header;
        header.name = QFileInfo(path).completeBaseName();
        header.date = WallNow().date();
        const bool made =
            event_->NewEvent(path, header, event::Rules(), GridCrews(*model_), &error) &&
            (event_->CurrentEvent().crews.empty() ||
             ChangeRun(*undo_, [&] { return event_->AddRun(event::RunKind::Scored, &error); }));
        if (!made) {
            services_.dialogs->ShowError(error);
        }
        return made;
    }
    // The first event opened after a restored race takes over what the crash kept from it;
    // on a linked station the cars on course come from the station's journal, which put
    // them back at start-up and gives them back to the run's grid below.
    const bool takeOver = restoredRace_ && !eventOpenedOnce_;
    const bool station = stationParts_ != nullptr && !eventOpenedOnce_;
    eventOpenedOnce_ = true;
    if (!event_->OpenEvent(path, &error, takeOver, station)) {
        services_.dialogs->ShowError(error);
        return false;
    }
    // The run's grid gets back from the station's journal what the file did not have yet.
    ResumeStationRace();
    undo_->Stack().clear();
    if (!event_->LostOnCourse().isEmpty()) {
        services_.dialogs->ShowInfo(
            title_, u"Der Rechner wurde seit dem Start neu gestartet. Diese Fahrten liefen "
                    "noch und können nicht weiter gemessen werden: Nr. %1"_s.arg(
                        event_->LostOnCourse().join(u", "_s)));
    }
    return true;
}

void FormMain::sbEventNewClick() {
    const QString path = EventFileDialog(true, u"Veranstaltung neu"_s, kEventFilter, u"chev"_s);
    if (path.isEmpty()) {
        return;
    }
    // The crews in the list now are the start list; an import can replace it.
    const std::vector<event::Crew> crews = GridCrews(*model_);
    EventHeaderDialog dialog(QFileInfo(path).completeBaseName(), WallNow().date(), this);
    if (ExecEventDialog(dialog) != QDialog::Accepted) {
        return;
    }
    race::EventHeader header;
    header.name = dialog.Name().isEmpty() ? QFileInfo(path).completeBaseName() : dialog.Name();
    header.date = dialog.Date();
    header.place = dialog.Place();
    header.organiser = dialog.Organiser();
    QString error;
    if (!event_->NewEvent(path, header, dialog.Rules(), crews, &error)) {
        services_.dialogs->ShowError(error);
    }
}

void FormMain::sbEventOpenClick() {
    const QString path = EventFileDialog(false, u"Veranstaltung öffnen"_s, kEventFilter, {});
    if (!path.isEmpty()) {
        OpenEventFile(path);
    }
}

void FormMain::sbEventSaveAsClick() {
    const QString path = EventFileDialog(true, u"Speichern unter"_s, kEventFilter, u"chev"_s);
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!event_->SaveAs(path, &error)) {
        services_.dialogs->ShowError(error);
    }
}

void FormMain::sbEventImportClick() {
    const QString path = EventFileDialog(
        false, u"Teilnehmer importieren"_s,
        u"Teilnehmerliste (*.txt *.csv *.tsv *.xlsx *.xls);;Alle Dateien (*)"_s, {});
    if (path.isEmpty()) {
        return;
    }
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    StartListImportDialog dialog(settings, this);
    QStringList classes;
    for (const event::ClassDef& c : event_->CurrentEvent().classes) {
        classes << c.name;
    }
    dialog.SetKnownClasses(classes);
    QString error;
    if (!dialog.LoadFile(path, &error)) {
        services_.dialogs->ShowError(error);
        return;
    }
    if (ExecEventDialog(dialog) != QDialog::Accepted) {
        return;
    }
    QString note;
    if (!event_->SetCrews(dialog.Result().crews, &error, &note)) {
        services_.dialogs->ShowError(error);
        return;
    }
    services_.dialogs->ShowInfo(
        title_, u"%1 Teilnehmer übernommen. %2"_s.arg(event_->CurrentEvent().crews.size())
                    .arg(note)
                    .trimmed());
}

void FormMain::sbEventTrainingClick() {
    QString error;
    if (!ChangeRun(*undo_, [&] { return event_->AddRun(event::RunKind::Training, &error); })) {
        services_.dialogs->ShowError(error);
    }
}

void FormMain::sbEventNextRunClick() {
    QString error;
    if (!ChangeRun(*undo_, [&] { return event_->AddRun(event::RunKind::Scored, &error); })) {
        services_.dialogs->ShowError(error);
    }
}

void FormMain::cbRunChange(int index) {
    QString error;
    if (!ChangeRun(*undo_, [&] { return event_->SelectRun(index, &error); })) {
        services_.dialogs->ShowError(error);
        UpdateEventControls();
    }
}

bool FormMain::StartInShownRun(core::Tick tick) {
    if (!event_->IsOpen()) {
        return true;
    }
    const QStringList runs = event_->Runs();
    const int shown = event_->CurrentRun();
    const int newest = static_cast<int>(runs.size()) - 1;
    // With cars on course in the run shown, that run is being timed (a repeated run).
    if (shown < 0 || shown >= newest || engine_->RunningCount() > 0) {
        return true;
    }
    // Looking at an earlier run (to correct a time), a start by key or button would go
    // into that run; the car at the start belongs to the newest one. The start's moment
    // is the key's, whatever is answered.
    const QString nr = model_->Cell(protocol::Nr, CurrentRow()).trimmed();
    // In the newest run the start goes to this crew while it waits there, otherwise (it
    // has run there already) to the first crew waiting there.
    const auto waits = [](const event::RunEntry& e) {
        return !e.startTick && !e.rawMs && e.status == event::RunStatus::Ok;
    };
    const std::vector<event::RunEntry>& entries =
        event_->CurrentEvent().runs.at(static_cast<std::size_t>(newest)).entries;
    QString target = nr;
    const auto own = std::find_if(entries.begin(), entries.end(),
                                  [&](const event::RunEntry& e) { return e.nr == nr; });
    if (nr.isEmpty() || own == entries.end() || !waits(*own)) {
        const auto next = std::find_if(entries.begin(), entries.end(), waits);
        target = next == entries.end() ? QString() : next->nr;
    }
    QString question =
        u"Gezeigt wird \u201E%1\u201C, der neueste Lauf ist \u201E%2\u201C. In welchem Lauf "
        "soll der Start%3 zählen?"_s.arg(runs.at(shown), runs.at(newest),
                                         nr.isEmpty() ? QString() : u" der Nr. %1"_s.arg(nr));
    if (target != nr) {
        question +=
            target.isEmpty()
                ? u"\nIm \u201E%1\u201C wartet kein Team mehr auf den Start."_s.arg(runs.at(newest))
                : u"\nIm \u201E%1\u201C ist es der Start der Nr. %2%3."_s.arg(
                      runs.at(newest), target,
                      nr.isEmpty() ? QString() : u" (Nr. %1 ist dort schon gestartet)"_s.arg(nr));
    }
    // A window of its own, large enough for the question; the shared one keeps its size.
    DlgYesNo ask(title_, this);
    ask.setFixedSize(430, 150);
    ask.Label1->setGeometry(40, 6, 382, 104);
    ask.OKBtn->setGeometry(130, 118, 75, 25);
    ask.CancelBtn->setGeometry(225, 118, 75, 25);
    ask.SetQuestion(question);
    ask.SetButtonCaptions(runs.at(newest), runs.at(shown));
    ask.OKBtn->setFocus();
    const int answer = services_.dialogs->RunYesNo(ask);
    if (answer == DlgYesNo::kNo) {
        return true;
    }
    if (answer != DlgYesNo::kYes) {
        return false; // closed without an answer: no start
    }
    QString error;
    if (!ChangeRun(*undo_, [&] { return event_->SelectRun(newest, &error); })) {
        services_.dialogs->ShowError(error);
        UpdateEventControls();
        return false;
    }
    const int row = target.isEmpty() ? -1 : model_->FindRow(protocol::Nr, target);
    if (row <= 0) {
        services_.dialogs->ShowError(
            u"Im \u201E%1\u201C wartet kein Team mehr auf den Start: der Start wurde nicht "
            "gezählt."_s.arg(runs.at(newest)));
        return false;
    }
    SelectRow(row);
    TriggerStart(tick);
    return false;
}

void FormMain::sbEventPenaltyClick() {
    const int row = CurrentRow();
    const QString nr = model_->Cell(protocol::Nr, row).trimmed();
    const std::optional<event::RunEntry> entry = event_->Entry(nr);
    if (nr.isEmpty() || !entry) {
        services_.dialogs->ShowError(
            u"Bitte zuerst in der Liste einen Teilnehmer des Laufs auswählen."_s);
        return;
    }
    PenaltyDialog dialog(event_->CurrentEvent().rules, nr, model_->Cell(protocol::Fahrer, row),
                         *entry, this);
    if (ExecEventDialog(dialog) != QDialog::Accepted) {
        return;
    }
    QString error;
    // The status first: a crew marked as not started gets no penalty.
    if (!event_->SetStatus(nr, dialog.Status(), &error) ||
        !event_->SetPenalties(nr, dialog.Counts(), &error)) {
        services_.dialogs->ShowError(error);
    }
}

void FormMain::sbEventResultClick() {
    // Beside the working directory's other files, like the protocol's page.
    const QString base = QFileInfo(event_->Path()).completeBaseName();
    QList<QString> pages;
    if (event_->CurrentRun() >= 0) {
        pages << QFileInfo(base + u"_Lauf.html"_s).absoluteFilePath();
    }
    pages << QFileInfo(base + u"_Gesamt.html"_s).absoluteFilePath();
    for (const QString& page : pages) {
        const bool overall = page.endsWith(u"_Gesamt.html"_s);
        QString error;
        const bool written = overall ? event_->ExportHtml(page, std::nullopt, &error)
                                     : event_->ExportHtml(page, event_->CurrentRun(), &error);
        if (!written) {
            // An older page of that name would show results that are no longer true.
            services_.dialogs->ShowError(u"Der Schreibfehler der Datei: "_s + page);
            return;
        }
        if (services_.desktop && !services_.desktop->Open(QUrl::fromLocalFile(page))) {
            services_.dialogs->ShowInfo(
                title_, u"Die Datei wurde geschrieben, kann aber nicht geöffnet werden: %1"_s.arg(
                            QDir::toNativeSeparators(page)));
        }
    }
}

void FormMain::sbEventExcelClick() {
    const QString path =
        EventFileDialog(true, u"Ergebnis als Excel"_s, u"Excel-Arbeitsmappe (*.xlsx)"_s, u"xlsx"_s);
    QString error;
    if (!path.isEmpty() && !event_->ExportXlsx(path, std::nullopt, &error)) {
        services_.dialogs->ShowError(error);
    }
}

void FormMain::sbEventWordClick() {
    const QString path =
        EventFileDialog(true, u"Ergebnis als Word"_s, u"Word-Dokument (*.docx)"_s, u"docx"_s);
    QString error;
    if (!path.isEmpty() && !event_->ExportDocx(path, std::nullopt, &error)) {
        services_.dialogs->ShowError(error);
    }
}

void FormMain::sbEventOfficialClick() {
    QString error;
    if (!event_->Publish(true, &error)) {
        services_.dialogs->ShowError(error);
    }
}

} // namespace app
