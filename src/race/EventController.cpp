#include "EventController.h"

#include "RaceSession.h"
#include "core/TextRules.h"
#include "core/TimeText.h"
#include "protocol/AtomicFile.h"
#include "protocol/Ranking.h"
#include "reports/EventReport.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace race {

namespace {

// A time as the operator types it into "Zeit": "S", "S,f", "M.SS,f", "M:SS,f",
// "H:MM.SS,f"; the fraction has one to three digits.
std::optional<std::int32_t> ParseTimeText(const QString& text) {
    static const QRegularExpression kTime(
        u"^\\s*(?:(?:(\\d{1,2}):)?(\\d{1,2})[.:])?(\\d{1,2})(?:[,.](\\d{1,3}))?\\s*$"_s);
    const QRegularExpressionMatch m = kTime.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const qint64 hours = m.captured(1).toLongLong();
    const qint64 minutes = m.captured(2).toLongLong();
    const qint64 seconds = m.captured(3).toLongLong();
    QString fraction = m.captured(4);
    if ((m.capturedLength(2) > 0 && seconds >= 60) || (m.capturedLength(1) > 0 && minutes >= 60)) {
        return std::nullopt;
    }
    while (fraction.size() < 3) {
        fraction.append(u'0');
    }
    const qint64 ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction.toLongLong();
    return static_cast<std::int32_t>(ms);
}

// A start from before the program ended is measured on from its tick only when the tick
// counter has run on since: the ticks and the wall clock then agree on the time since the
// start. After a reboot the counter has started again and they do not.
bool StartStillTimeable(const event::RunEntry& entry, core::Tick nowTick,
                        const QDateTime& nowWall) {
    if (!entry.startTick || !entry.startWall.isValid()) {
        return false;
    }
    constexpr qint64 kToleranceMs = 5000;
    const qint64 byWall = entry.startWall.msecsTo(nowWall);
    const qint64 byTicks = core::TickDiff(nowTick, *entry.startTick);
    return byTicks >= -kToleranceMs && byWall >= -kToleranceMs &&
           qAbs(byWall - byTicks) <= kToleranceMs;
}

QString Blankless(const QString& s) {
    return s.trimmed();
}

} // namespace

EventController::EventController(RaceSession& session, QObject* parent)
    : QObject(parent), session_(session) {
    user_ = qEnvironmentVariable("USER");
    if (user_.isEmpty()) {
        user_ = qEnvironmentVariable("LOGNAME");
    }
    protocol::ProtocolModel& model = session_.Protocol();
    connect(&model, &protocol::ProtocolModel::protocolChanged, this,
            &EventController::ProtocolChanged);
    connect(&model, &protocol::ProtocolModel::cellAboutToBeEdited, this, [this](int col, int) {
        editing_ = editing_ || col == protocol::Zeit || col == protocol::Nr;
    });
    connect(&file_, &event::EventFile::WriteFailed, this,
            [this](const QString& text) { SetHealthy(false, text); });
    connect(&file_, &event::EventFile::Committed, this, [this] {
        if (!file_.HasUncommitted()) {
            SetHealthy(true, QString());
        }
    });
}

EventController::~EventController() {
    // The file's last attempt on closing reports to nobody: this object is going.
    disconnect(&file_, nullptr, this, nullptr);
}

void EventController::SetHealthy(bool healthy, const QString& text) {
    if (healthy == healthy_ && healthy) {
        return;
    }
    healthy_ = healthy;
    emit writeHealthChanged(healthy, text);
}

bool EventController::CheckCrews(const std::vector<event::Crew>& crews, QString* error) {
    QSet<QString> seen;
    QStringList twice;
    for (std::size_t i = 0; i < crews.size(); ++i) {
        const QString nr = Blankless(crews[i].nr);
        if (nr.isEmpty()) {
            if (error) {
                *error = u"Der Teilnehmer in Zeile %1 der Startliste hat keine Nr."_s.arg(i + 1);
            }
            return false;
        }
        if (seen.contains(nr)) {
            if (!twice.contains(nr)) {
                twice << nr;
            }
        }
        seen.insert(nr);
    }
    if (!twice.isEmpty()) {
        if (error) {
            *error = u"Diese Startnummern kommen in der Startliste mehrmals vor: %1. "
                     "Jede Nr. darf nur einmal vergeben sein."_s.arg(twice.join(u", "_s));
        }
        return false;
    }
    return true;
}

namespace {

std::vector<event::Crew> Trimmed(const std::vector<event::Crew>& crews) {
    std::vector<event::Crew> out = crews;
    for (event::Crew& c : out) {
        c.nr = c.nr.trimmed();
        c.className = c.className.trimmed();
    }
    return out;
}

// The classes the crews use that are not yet defined, added after the defined ones.
std::vector<event::ClassDef> ClassesFor(std::vector<event::ClassDef> classes,
                                        const std::vector<event::Crew>& crews, QStringList* added) {
    int order = 0;
    QSet<QString> known;
    for (const event::ClassDef& c : classes) {
        order = std::max(order, c.order + 1);
        known.insert(c.name);
    }
    for (const event::Crew& crew : crews) {
        if (crew.className.isEmpty() || known.contains(crew.className)) {
            continue;
        }
        known.insert(crew.className);
        classes.push_back({crew.className, order++});
        if (added) {
            *added << crew.className;
        }
    }
    return classes;
}

} // namespace

bool EventController::NewEvent(const QString& path, const EventHeader& header,
                               const event::Rules& rules, const std::vector<event::Crew>& crews,
                               QString* error) {
    Mirror();
    if (!CarsOnCourse(error)) {
        return false;
    }
    const std::vector<event::Crew> list = Trimmed(crews);
    if (!CheckCrews(list, error)) {
        return false;
    }
    event::Event e;
    e.name = header.name.trimmed();
    e.date = header.date;
    e.place = header.place.trimmed();
    e.organiser = header.organiser.trimmed();
    e.rules = rules;
    e.crews = list;
    e.classes = ClassesFor({}, list, nullptr);
    if (!file_.Create(path, e, error)) {
        return false;
    }
    currentRun_ = -1;
    rows_.clear();
    SetHealthy(true, QString());
    emit eventChanged();
    return true;
}

bool EventController::OpenEvent(const QString& path, QString* error, bool takeOverRestored,
                                bool carsFromStation) {
    Mirror();
    // Cars on the course may only be cars of the event's last run without a time, as a
    // race restored after a crash has them; any other car would lose its start. On a
    // linked station they come from its journal, which gives them back to the run's grid
    // once it is shown: the grid is then not taken over.
    const bool carsOnCourse = session_.Engine().RunningCount() > 0 && !carsFromStation;
    if (carsFromStation) {
        takeOverRestored = false;
    }
    if (carsOnCourse && (file_.IsOpen() || !takeOverRestored)) {
        return CarsOnCourse(error);
    }
    if (!file_.Open(path, error)) {
        return false;
    }
    const int runs = static_cast<int>(file_.CurrentEvent().runs.size());
    const event::Run* last = runs > 0 ? &file_.CurrentEvent().runs.back() : nullptr;
    // A restored list of another race (one without an event, or another event's) gives
    // the run nothing of its own.
    const bool sameRace = takeOverRestored && (!last || ListHoldsRun(*last));
    if (carsOnCourse && !sameRace) {
        file_.Close();
        return CarsOnCourse(error);
    }
    if (carsOnCourse) {
        const protocol::ProtocolModel& model = session_.Protocol();
        for (int row = 1; row < model.RowCount(); ++row) {
            if (!model.RowRunning(row)) {
                continue;
            }
            const QString nr = model.Cell(protocol::Nr, row).trimmed();
            const auto tick = core::ParseInt32(model.Cell(protocol::Hidden, row));
            // The car is in the run without a time; a start the file missed (the crash
            // came between the start and its commit) is taken over.
            const bool inRun =
                tick && last &&
                std::any_of(last->entries.begin(), last->entries.end(),
                            [&](const event::RunEntry& e) { return e.nr == nr && !e.rawMs; });
            if (!inRun) {
                file_.Close();
                return CarsOnCourse(error);
            }
        }
    }
    SetHealthy(true, QString());
    currentRun_ = -1;
    rows_.clear();
    if (runs > 0) {
        ShowRun(runs - 1, sameRace);
    }
    emit eventChanged();
    return true;
}

bool EventController::ListHoldsRun(const event::Run& run) const {
    const RowStates list = ReadRows();
    for (const event::RunEntry& entry : run.entries) {
        const auto it = list.constFind(entry.nr);
        if (entry.rawMs) {
            // A time the list lacks or has another of.
            if (it == list.cend() || it->ms != entry.rawMs) {
                return false;
            }
        } else if (entry.startTick && it != list.cend() && it->running &&
                   it->startTick != entry.startTick) {
            // Another start. A car on the course that the list has back at waiting (a
            // reboot since) or finished (a stop the file missed) fits.
            return false;
        }
    }
    return true;
}

bool EventController::SaveAs(const QString& path, QString* error) {
    Mirror();
    if (!file_.IsOpen()) {
        if (error) {
            *error = u"Es ist keine Veranstaltung geöffnet."_s;
        }
        return false;
    }
    if (!file_.SaveAs(path, error)) {
        return false;
    }
    SetHealthy(true, QString());
    emit eventChanged();
    return true;
}

void EventController::Close() {
    Mirror();
    file_.Close();
    currentRun_ = -1;
    rows_.clear();
    SetHealthy(true, QString());
    emit eventChanged();
}

bool EventController::CarsOnCourse(QString* error) const {
    // Named for what it guards: true when the protocol may be replaced.
    if (session_.Engine().RunningCount() > 0) {
        if (error) {
            *error = u"Es sind noch Fahrzeuge auf der Strecke. Erst wenn alle im Ziel sind, "
                     "kann der Lauf gewechselt werden."_s;
        }
        return false;
    }
    // The run's grid is rebuilt from its entries: a time the run does not hold would be
    // gone from the screen with the grid.
    if (const int row = RowOutsideTheRun(); row > 0) {
        if (error) {
            *error = u"Zeile %1 hat eine Zeit, die nicht in den Lauf eingeht (keine oder eine "
                     "doppelte Nr.). Erst die Nr. eintragen oder korrigieren, dann kann der Lauf "
                     "gewechselt werden."_s.arg(row);
        }
        return false;
    }
    return true;
}

int EventController::RowOutsideTheRun() const {
    if (!file_.IsOpen() || currentRun_ < 0) {
        return 0;
    }
    const protocol::ProtocolModel& model = session_.Protocol();
    QSet<QString> seen;
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString nr = model.Cell(protocol::Nr, r).trimmed();
        const bool first = !nr.isEmpty() && !seen.contains(nr);
        seen.insert(nr);
        if (!first && (!core::IsBlank(model.Cell(protocol::Hidden, r)) ||
                       !core::IsBlank(model.Cell(protocol::Zeit, r)))) {
            return r;
        }
    }
    return 0;
}

bool EventController::SetCrews(const std::vector<event::Crew>& crews, QString* error,
                               QString* note) {
    if (!file_.IsOpen()) {
        if (error) {
            *error = u"Es ist keine Veranstaltung geöffnet."_s;
        }
        return false;
    }
    Mirror();
    if (session_.Engine().RunningCount() > 0) {
        if (error) {
            *error = u"Es sind noch Fahrzeuge auf der Strecke. Erst wenn alle im Ziel sind, "
                     "kann die Startliste ersetzt werden."_s;
        }
        return false;
    }
    const std::vector<event::Crew> list = Trimmed(crews);
    if (!CheckCrews(list, error)) {
        return false;
    }
    QStringList added;
    const std::vector<event::ClassDef> classes =
        ClassesFor(file_.CurrentEvent().classes, list, &added);
    file_.SetCrews(list);
    if (!added.isEmpty()) {
        file_.SetClasses(classes);
    }
    if (note) {
        QStringList notes;
        if (!added.isEmpty()) {
            notes << u"Neue Klassen angelegt: %1."_s.arg(added.join(u", "_s));
        }
        int blank = 0;
        for (const event::Crew& c : list) {
            blank += c.className.isEmpty() ? 1 : 0;
        }
        if (blank > 0) {
            notes << u"%1 Teilnehmer ohne Klasse werden unter \"ohne Klasse\" gewertet."_s.arg(
                blank);
        }
        *note = notes.join(u' ');
    }
    emit eventChanged();
    return true;
}

QStringList EventController::Runs() const {
    QStringList names;
    for (const event::Run& r : file_.CurrentEvent().runs) {
        names << r.name;
    }
    return names;
}

bool EventController::AddRun(event::RunKind kind, QString* error) {
    Mirror();
    if (!file_.IsOpen()) {
        if (error) {
            *error = u"Es ist keine Veranstaltung geöffnet."_s;
        }
        return false;
    }
    if (!CarsOnCourse(error)) {
        return false;
    }
    const event::Event& e = file_.CurrentEvent();
    if (e.crews.empty()) {
        if (error) {
            *error = u"Die Veranstaltung hat noch keine Teilnehmer."_s;
        }
        return false;
    }
    int scored = 0;
    for (const event::Run& r : e.runs) {
        scored += r.kind == event::RunKind::Scored ? 1 : 0;
    }
    event::Run run;
    run.kind = kind;
    run.name = event::RunName(kind, scored + 1);
    for (const event::Crew& c : e.crews) {
        event::RunEntry entry;
        entry.nr = c.nr;
        run.entries.push_back(entry);
    }
    const int index = static_cast<int>(e.runs.size());
    file_.AddRun(run);
    event::JournalEntry line = Line(event::JournalKind::Other, QString());
    line.run = index;
    line.newValue = run.name;
    file_.AppendJournal(line);
    ShowRun(index);
    emit eventChanged();
    return true;
}

bool EventController::SelectRun(int run, QString* error) {
    Mirror();
    if (run < 0 || run >= static_cast<int>(file_.CurrentEvent().runs.size())) {
        if (error) {
            *error = u"Diesen Lauf gibt es nicht."_s;
        }
        return false;
    }
    if (run == currentRun_) {
        return true;
    }
    if (!CarsOnCourse(error)) {
        return false;
    }
    ShowRun(run);
    emit eventChanged();
    return true;
}

const event::Crew* EventController::FindCrew(const QString& nr) const {
    for (const event::Crew& c : file_.CurrentEvent().crews) {
        if (c.nr == nr) {
            return &c;
        }
    }
    return nullptr;
}

void EventController::ShowRun(int run, bool keepRunning) {
    const event::Run& r = file_.CurrentEvent().runs.at(static_cast<std::size_t>(run));
    protocol::ProtocolModel& model = session_.Protocol();
    QHash<QString, core::Tick> onCourse;
    QHash<QString, std::int32_t> finishedInGrid;
    for (int row = 1; keepRunning && row < model.RowCount(); ++row) {
        const QString nr = model.Cell(protocol::Nr, row).trimmed();
        const auto value = core::ParseInt32(model.Cell(protocol::Hidden, row));
        if (!value || onCourse.contains(nr) || finishedInGrid.contains(nr)) {
            continue;
        }
        if (model.RowRunning(row)) {
            onCourse.insert(nr, *value);
        } else if (!core::IsBlank(model.Cell(protocol::Zeit, row))) {
            finishedInGrid.insert(nr, *value);
        }
    }
    const int acc = session_.Settings().acc;
    QList<QStringList> rows;
    rows << QStringList(protocol::ProtocolColumnTitles().begin(),
                        protocol::ProtocolColumnTitles().end());
    bool timed = false;
    lostOnCourse_.clear();
    const core::Tick nowTick = session_.Ticks().Now();
    const QDateTime nowWall = session_.WallNow();
    for (const event::RunEntry& entry : r.entries) {
        QStringList row(protocol::kColumnCount);
        row[protocol::Nr] = entry.nr;
        if (const event::Crew* crew = FindCrew(entry.nr)) {
            row[protocol::Fahrer] = crew->crew;
            row[protocol::Auto] = crew->car;
        }
        if (entry.rawMs) {
            row[protocol::Zeit] = core::FormatElapsed(*entry.rawMs, acc);
            row[protocol::Hidden] = QString::number(*entry.rawMs);
            timed = true;
        } else if (onCourse.contains(entry.nr)) {
            row[protocol::Hidden] = QString::number(onCourse.value(entry.nr));
        } else if (finishedInGrid.contains(entry.nr) && entry.status == event::RunStatus::Ok) {
            row[protocol::Zeit] = core::FormatElapsed(finishedInGrid.value(entry.nr), acc);
            row[protocol::Hidden] = QString::number(finishedInGrid.value(entry.nr));
            timed = true;
        } else if (!keepRunning && entry.startTick && entry.status == event::RunStatus::Ok) {
            // On the course when the program ended (a car out of the run keeps its status).
            // A protocol restored from the crash copy knows better which cars still run.
            if (StartStillTimeable(entry, nowTick, nowWall)) {
                row[protocol::Hidden] = QString::number(*entry.startTick);
            } else {
                lostOnCourse_ << entry.nr;
            }
        }
        rows << row;
    }
    if (rows.size() < 2) {
        rows << QStringList(protocol::kColumnCount);
    }
    loading_ = true;
    currentRun_ = run;
    model.BeginUpdate();
    model.ReplaceRows(rows);
    model.canSort = false;
    if (timed) {
        protocol::RankProtocol(model, acc);
        model.canSort = true;
    }
    model.EndUpdate();
    model.SetModified(false);
    loading_ = false;
    rows_ = ReadRows();
    // The start ticks of the run live in its entries, not in the rows of finished cars.
    bool adopted = false;
    for (const event::RunEntry& entry : r.entries) {
        auto it = rows_.find(entry.nr);
        if (it == rows_.end()) {
            continue;
        }
        if (it->running && it->startTick != entry.startTick) {
            // A start the file does not have yet: mirrored below as the start it is.
            *it = RowState{};
            adopted = true;
        } else if (it->ms && !entry.rawMs) {
            // A stop the file does not have yet: mirrored below as the stop of the car
            // the file has on the course.
            *it = RowState{};
            it->running = entry.startTick.has_value();
            it->startTick = entry.startTick;
            adopted = true;
        } else {
            it->startTick = entry.startTick;
        }
    }
    session_.SelectRow(1);
    if (adopted) {
        pending_ = true;
        Mirror();
    }
    // Cars on course in the run shown (taken up after the program ended): the race clock
    // runs from the run's first start, a finished car's as well (when taken since this
    // boot), and they can be stopped at once.
    std::optional<core::Tick> first;
    bool anyRunning = false;
    for (const event::RunEntry& entry :
         file_.CurrentEvent().runs.at(static_cast<std::size_t>(run)).entries) {
        const auto it = rows_.constFind(entry.nr);
        if (it == rows_.cend()) {
            continue;
        }
        anyRunning = anyRunning || it->running;
        const std::optional<core::Tick> start =
            it->running
                ? it->startTick
                : (StartStillTimeable(entry, nowTick, nowWall) ? entry.startTick : std::nullopt);
        if (start && (!first || core::TickDiff(*start, *first) < 0)) {
            first = start;
        }
    }
    if (anyRunning && first) {
        if (!session_.Engine().RaceStarted()) {
            session_.Engine().ResumeRace(*first);
        }
        session_.CarPutOnCourse();
    } else if (!anyRunning) {
        // A race clock measured from another run's start would be wrong: the run's first
        // start begins it again.
        session_.Engine().ClearRaceStart();
    }
}

EventController::RowStates EventController::ReadRows() const {
    const protocol::ProtocolModel& model = session_.Protocol();
    const int acc = session_.Settings().acc;
    RowStates states;
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString nr = model.Cell(protocol::Nr, r).trimmed();
        if (nr.isEmpty() || states.contains(nr)) {
            continue;
        }
        RowState s;
        const QString zeit = model.Cell(protocol::Zeit, r);
        const QString hidden = model.Cell(protocol::Hidden, r);
        const auto hiddenValue = core::ParseInt32(hidden);
        if (model.RowRunning(r)) {
            s.running = true;
            s.startTick = hiddenValue;
        } else if (!core::IsBlank(zeit)) {
            s.timeText = zeit.trimmed();
            // The hidden cell holds the measured time to the ms; a time typed over the
            // shown one counts as typed.
            if (hiddenValue && core::FormatElapsed(*hiddenValue, acc) == zeit) {
                s.ms = hiddenValue;
            } else {
                s.ms = ParseTimeText(zeit);
            }
        }
        states.insert(nr, s);
    }
    return states;
}

QString EventController::StateText(const RowState& state) const {
    if (state.running) {
        return u"auf der Strecke"_s;
    }
    if (state.ms) {
        return core::FormatElapsed(*state.ms, 2);
    }
    return state.timeText;
}

std::int64_t EventController::WallMs() const {
    return session_.WallNow().toMSecsSinceEpoch();
}

event::JournalEntry EventController::Line(event::JournalKind kind, const QString& nr) const {
    event::JournalEntry line;
    line.kind = kind;
    line.run = currentRun_;
    line.nr = nr;
    line.wallMs = WallMs();
    line.who = user_;
    return line;
}

void EventController::Flush() {
    Mirror();
    file_.Flush();
}

std::optional<event::RunEntry> EventController::Entry(const QString& nr) const {
    if (currentRun_ < 0) {
        return std::nullopt;
    }
    const event::Run& r = file_.CurrentEvent().runs.at(static_cast<std::size_t>(currentRun_));
    for (const event::RunEntry& e : r.entries) {
        if (e.nr == nr) {
            return e;
        }
    }
    return std::nullopt;
}

void EventController::ProtocolChanged() {
    if (loading_ || !file_.IsOpen() || currentRun_ < 0 || pending_) {
        return;
    }
    // A stop writes the time, then the hidden cell; one handler's cells are read together
    // once it is done, before the next input is taken.
    pending_ = true;
    QMetaObject::invokeMethod(this, &EventController::Mirror, Qt::QueuedConnection);
}

void EventController::Mirror() {
    if (!pending_ || loading_ || !file_.IsOpen() || currentRun_ < 0) {
        pending_ = false;
        cause_ = Cause::None;
        editing_ = false;
        return;
    }
    pending_ = false;
    const RowStates now = ReadRows();
    // In the order of the rows, so that a line's place in the journal follows the grid.
    const protocol::ProtocolModel& model = session_.Protocol();
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString nr = model.Cell(protocol::Nr, r).trimmed();
        auto it = now.find(nr);
        if (nr.isEmpty() || it == now.end()) {
            continue;
        }
        RowState after = *it;
        const RowState before = rows_.value(nr);
        if (!after.startTick && !after.running) {
            after.startTick = before.startTick;
        }
        // The same time shown at another accuracy is no change; a text without a time of
        // its own is one when it reads differently.
        if (after.running == before.running && after.ms == before.ms &&
            (after.ms || after.timeText == before.timeText)) {
            rows_[nr] = after;
            continue;
        }
        MirrorChange(nr, before, after);
        rows_[nr] = after;
    }
    // Rows that left the grid take their time with them.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (now.contains(it.key())) {
            ++it;
            continue;
        }
        const RowState gone;
        if (!(it.value() == gone)) {
            MirrorChange(it.key(), it.value(), gone);
        }
        it = rows_.erase(it);
    }
    cause_ = Cause::None;
    editing_ = false;
    WarnOfRepeatedNumbers();
}

void EventController::WarnOfRepeatedNumbers() {
    // A run keeps one attempt per "Nr.": a second row of the same number that is timed
    // would be missing from the event, so the operator hears of it at once.
    const protocol::ProtocolModel& model = session_.Protocol();
    QSet<QString> seen;
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString nr = model.Cell(protocol::Nr, r).trimmed();
        if (nr.isEmpty()) {
            continue;
        }
        if (!seen.contains(nr)) {
            seen.insert(nr);
            continue;
        }
        if (core::IsBlank(model.Cell(protocol::Hidden, r)) || warned_.contains(nr)) {
            continue;
        }
        warned_.insert(nr);
        emit warning(u"Die Nr. %1 steht mehrmals in der Liste. In die Veranstaltung geht nur "
                     "die erste Zeile dieser Nr.; bitte die Nummer korrigieren."_s.arg(nr));
    }
}

void EventController::MirrorChange(const QString& nr, const RowState& before,
                                   const RowState& after) {
    event::RunEntry entry = Entry(nr).value_or(event::RunEntry{});
    entry.nr = nr;
    const QDateTime wall = session_.WallNow();

    event::JournalKind kind = event::JournalKind::Correction;
    if (cause_ == Cause::Undo) {
        kind = event::JournalKind::Undo;
    } else if (cause_ == Cause::Redo) {
        kind = event::JournalKind::Redo;
    } else if (!editing_ && after.running && !before.running) {
        kind = event::JournalKind::Start;
    } else if (!editing_ && before.running && after.ms) {
        kind = event::JournalKind::Stop;
    }

    // A crew set to "nicht gestartet" that starts after all (late at the line) is in the
    // run: its time counts.
    const bool startedAfterAll =
        (after.running || after.ms.has_value()) && entry.status == event::RunStatus::NichtGestartet;
    if (startedAfterAll) {
        entry.status = event::RunStatus::Ok;
    }

    if (after.running) {
        entry.startTick = after.startTick;
        entry.rawMs.reset();
        entry.finishTick.reset();
        entry.finishWall = QDateTime();
        if (!before.running) {
            // The time of day of the start tick, not of this moment: a start can be
            // mirrored well after its key (a question answered first, a start taken over
            // after a restart), and a car still on course after a restart is told from
            // one a reboot stopped by the two agreeing.
            entry.startWall =
                after.startTick
                    ? wall.addMSecs(-core::TickDiff(session_.Ticks().Now(), *after.startTick))
                    : wall;
        }
    } else if (after.ms) {
        entry.rawMs = after.ms;
        if (entry.startTick) {
            entry.finishTick = core::TickAdd(*entry.startTick, *after.ms);
        }
        if (before.running || !entry.finishWall.isValid()) {
            entry.finishWall = wall;
        }
    } else {
        // Back to waiting: nothing of the attempt is left.
        entry.rawMs.reset();
        entry.startTick.reset();
        entry.finishTick.reset();
        entry.startWall = QDateTime();
        entry.finishWall = QDateTime();
    }

    event::JournalEntry line = Line(kind, nr);
    line.oldValue = StateText(before);
    line.newValue = StateText(after);
    if (kind == event::JournalKind::Start) {
        line.tick = after.startTick;
    } else if (kind == event::JournalKind::Stop) {
        line.tick = entry.finishTick;
    }
    file_.RecordTime(currentRun_, entry, line);
    if (startedAfterAll) {
        event::JournalEntry status = Line(event::JournalKind::Status, nr);
        status.oldValue = event::StatusText(event::RunStatus::NichtGestartet);
        status.newValue = event::StatusText(event::RunStatus::Ok);
        file_.AppendJournal(status);
    }
}

bool EventController::SetPenalties(const QString& nr, const std::vector<int>& counts,
                                   QString* error) {
    Mirror();
    std::optional<event::RunEntry> entry = Entry(nr);
    if (!entry) {
        if (error) {
            *error = u"Nr. %1 ist in diesem Lauf nicht gemeldet."_s.arg(nr);
        }
        return false;
    }
    bool any = false;
    for (int c : counts) {
        if (c < 0) {
            if (error) {
                *error = u"Eine Anzahl Strafen kann nicht negativ sein."_s;
            }
            return false;
        }
        any = any || c > 0;
    }
    const bool started = entry->startTick.has_value() || entry->rawMs.has_value();
    if (any && (!started || entry->status == event::RunStatus::NichtGestartet)) {
        if (error) {
            *error = u"Nr. %1 ist in diesem Lauf nicht gestartet: Strafen sind erst nach dem "
                     "Start möglich."_s.arg(nr);
        }
        return false;
    }
    const event::Rules& rules = file_.CurrentEvent().rules;
    std::vector<int> stored = counts;
    stored.resize(rules.penalties.size(), 0);
    auto text = [&rules](const std::vector<int>& list) {
        QStringList parts;
        for (std::size_t i = 0; i < rules.penalties.size(); ++i) {
            parts << u"%1 × %2"_s.arg(i < list.size() ? list[i] : 0).arg(rules.penalties[i].name);
        }
        return parts.join(u", "_s);
    };
    if (stored == entry->penaltyCounts ||
        (entry->penaltyCounts.empty() &&
         std::all_of(stored.begin(), stored.end(), [](int c) { return c == 0; }))) {
        return true;
    }
    event::JournalEntry line = Line(event::JournalKind::Penalty, nr);
    line.oldValue = text(entry->penaltyCounts);
    line.newValue = text(stored);
    entry->penaltyCounts = stored;
    file_.RecordTime(currentRun_, *entry, line);
    emit eventChanged();
    return true;
}

bool EventController::SetStatus(const QString& nr, event::RunStatus status, QString* error) {
    Mirror();
    std::optional<event::RunEntry> entry = Entry(nr);
    if (!entry) {
        if (error) {
            *error = u"Nr. %1 ist in diesem Lauf nicht gemeldet."_s.arg(nr);
        }
        return false;
    }
    if (entry->status == status) {
        return true;
    }
    const bool started = entry->startTick.has_value() || entry->rawMs.has_value();
    if (status == event::RunStatus::NichtGestartet && started) {
        if (error) {
            *error = u"Nr. %1 ist in diesem Lauf gestartet. Erst die Zeit löschen, dann "
                     "\"nicht gestartet\" setzen."_s.arg(nr);
        }
        return false;
    }
    event::JournalEntry line = Line(event::JournalKind::Status, nr);
    line.oldValue = event::StatusText(entry->status);
    line.newValue = event::StatusText(status);
    entry->status = status;
    file_.RecordTime(currentRun_, *entry, line);
    emit eventChanged();
    return true;
}

bool EventController::Publish(bool official, QString* error) {
    Mirror();
    if (!file_.IsOpen()) {
        if (error) {
            *error = u"Es ist keine Veranstaltung geöffnet."_s;
        }
        return false;
    }
    const QDateTime at = session_.WallNow();
    event::JournalEntry line = Line(event::JournalKind::Publication, QString());
    line.run = -1;
    line.newValue = official ? u"offiziell"_s : u"vorläufig"_s;
    file_.AppendJournal(line);
    file_.Publish(official, at);
    emit eventChanged();
    return true;
}

void EventController::JournalStationImpulse(const station::Impulse& impulse) {
    if (!file_.IsOpen() || currentRun_ < 0 || impulse.stationId.isEmpty()) {
        return;
    }
    Mirror();
    const auto seq = static_cast<std::uint64_t>(impulse.seq);
    for (const event::JournalEntry& line : file_.Journal()) {
        if (line.stationSeq == seq && line.stationId == impulse.stationId) {
            return;
        }
    }
    event::JournalEntry line =
        Line(impulse.kind == station::ImpulseKind::Correction ? event::JournalKind::Correction
                                                              : event::JournalKind::Impulse,
             impulse.nr ? QString::number(*impulse.nr) : QString());
    switch (impulse.kind) {
    case station::ImpulseKind::Start:
        line.newValue = u"Start"_s;
        break;
    case station::ImpulseKind::Stop:
        line.newValue = u"Ziel"_s;
        break;
    case station::ImpulseKind::Correction:
        switch (impulse.op) {
        case station::CorrectionOp::Swap:
            line.newValue = u"Tausch mit Nr. %1"_s.arg(impulse.otherNr.value_or(0));
            break;
        case station::CorrectionOp::Assign:
            line.newValue = u"Ziel %1/%2 zugeordnet"_s.arg(impulse.refStation).arg(impulse.refSeq);
            break;
        case station::CorrectionOp::Discard:
            line.newValue = u"Ziel %1/%2 verworfen"_s.arg(impulse.refStation).arg(impulse.refSeq);
            break;
        case station::CorrectionOp::None:
            break;
        }
        break;
    }
    // The station's own stamps: its tick and its wall clock, whichever station it is.
    line.tick = static_cast<core::Tick>(impulse.tick);
    line.wallMs = impulse.wallMs;
    line.stationId = impulse.stationId;
    line.stationSeq = seq;
    file_.AppendJournal(line);
}

bool EventController::ChangedAfterPublication() const {
    if (!file_.Content().publication) {
        return false;
    }
    bool published = false;
    bool changed = false;
    for (const event::JournalEntry& line : file_.Journal()) {
        switch (line.kind) {
        case event::JournalKind::Publication:
            published = true;
            changed = false;
            break;
        case event::JournalKind::Other:
            break;
        default:
            changed = changed || published;
            break;
        }
    }
    return changed;
}

reports::EventPublication EventController::Publication() const {
    reports::EventPublication p;
    if (const auto& published = file_.Content().publication) {
        p.official = published->official;
        p.publishedAt = published->at;
        p.changedSince = ChangedAfterPublication();
    }
    return p;
}

QString EventController::ResultHtml(std::optional<int> run) const {
    return reports::EventReportHtml(file_.CurrentEvent(), run, Publication());
}

QString EventController::CurrentRunResultHtml() const {
    return ResultHtml(currentRun_ >= 0 ? std::optional<int>(currentRun_) : std::nullopt);
}

bool EventController::ExportHtml(const QString& path, std::optional<int> run,
                                 QString* error) const {
    // The page as shown, with the note of a change after publication.
    return protocol::WriteFileAtomically(path, ResultHtml(run).toUtf8(), error);
}

bool EventController::ExportXlsx(const QString& path, std::optional<int> run,
                                 QString* error) const {
    return reports::ExportEventReportXlsx(file_.CurrentEvent(), run, Publication(), path, error);
}

bool EventController::ExportDocx(const QString& path, std::optional<int> run,
                                 QString* error) const {
    return reports::ExportEventReportDocx(file_.CurrentEvent(), run, Publication(), path, error);
}

} // namespace race
