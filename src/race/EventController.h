#pragma once

#include "core/Tick.h"
#include "event/EventFile.h"
#include "event/EventTypes.h"
#include "reports/EventReport.h"
#include "station/Impulse.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace race {

class RaceSession;

// What an event is called and where and when it is held.
struct EventHeader {
    QString name;
    QDate date;
    QString place;
    QString organiser;
};

// The event around the race: it owns the event file and knows which of its runs the
// protocol shows. Every change of the protocol's rows is mirrored into that run's entries
// and committed through the event file, starts, stops, undos and corrections into the
// journal, in the order they happened, with the wall clock and the user. Penalties and
// status are kept per crew and run.
//
// Each call that can be refused returns false and gives the German text for the operator.
class EventController : public QObject {
    Q_OBJECT
public:
    explicit EventController(RaceSession& session, QObject* parent = nullptr);
    ~EventController() override;

    // What the next protocol change is, when it is not a start, a stop or an edit.
    enum class Cause { None, Undo, Redo };

    // Start lists that cannot make an event: a blank or a repeated "Nr.".
    static bool CheckCrews(const std::vector<event::Crew>& crews, QString* error);

    bool NewEvent(const QString& path, const EventHeader& header, const event::Rules& rules,
                  const std::vector<event::Crew>& crews, QString* error);
    // takeOverRestored: the protocol is a race just restored after a crash. Its cars on the
    // course and its times that the event's last run lacks (the crash came before their
    // commit) are taken over into that run and journaled; a car on the course the run
    // does not have refuses the file. A list that contradicts the run (another time, or
    // none, where the run has one; another start) is another race: nothing of it is taken
    // over. Otherwise cars on the course refuse it. carsFromStation: the cars on the course
    // are a linked station's, put there from its journal, which gives them back to the
    // run's grid after it is shown; they neither refuse the file nor are taken over.
    bool OpenEvent(const QString& path, QString* error, bool takeOverRestored = false,
                   bool carsFromStation = false);
    bool SaveAs(const QString& path, QString* error);
    // Closes the file; the protocol stays as it is and is no longer mirrored.
    void Close();

    bool IsOpen() const { return file_.IsOpen(); }
    QString Path() const { return file_.Path(); }
    const event::Event& CurrentEvent() const { return file_.CurrentEvent(); }
    const std::vector<event::JournalEntry>& Journal() const { return file_.Journal(); }
    event::EventFile& File() { return file_; }

    // Replaces the start list (an import). Crews of classes the event does not know add
    // those classes; note says which. Refused while cars are on the course.
    bool SetCrews(const std::vector<event::Crew>& crews, QString* error, QString* note = nullptr);

    QStringList Runs() const;
    // -1 while no run is open.
    int CurrentRun() const { return currentRun_; }
    // Adds "Training" or the next "n. Lauf" with the start list in its order, and shows it.
    bool AddRun(event::RunKind kind, QString* error);
    // Shows an earlier (or a later) run in the protocol, to look at and correct.
    bool SelectRun(int run, QString* error);

    // The crews that were on the course in the shown run when the program ended and can
    // no longer be timed on, because the tick counter has started again since their start.
    const QStringList& LostOnCourse() const { return lostOnCourse_; }

    // The current run's entry of a crew; nullopt when it has none.
    std::optional<event::RunEntry> Entry(const QString& nr) const;
    // A crew that has not started in the current run gets no penalty.
    bool SetPenalties(const QString& nr, const std::vector<int>& counts, QString* error);
    bool SetStatus(const QString& nr, event::RunStatus status, QString* error);

    bool Publish(bool official, QString* error);
    // A station's impulse (its own or a peer's, as the station journal took it) goes into
    // the event's journal once, under the run shown, with the station's id, number, tick
    // and wall clock: the journal tells which station took which time. An impulse the
    // journal has already (a resent copy, a restart) is not added again.
    void JournalStationImpulse(const station::Impulse& impulse);
    // A time, penalty or status changed since the result was last published.
    bool ChangedAfterPublication() const;

    // The results as pages; nullopt: the overall result.
    QString ResultHtml(std::optional<int> run) const;
    QString OverallResultHtml() const { return ResultHtml(std::nullopt); }
    QString CurrentRunResultHtml() const;
    bool ExportHtml(const QString& path, std::optional<int> run, QString* error) const;
    bool ExportXlsx(const QString& path, std::optional<int> run, QString* error) const;
    bool ExportDocx(const QString& path, std::optional<int> run, QString* error) const;

    // The name journal lines give as who made the change.
    void SetUser(const QString& user) { user_ = user; }
    QString User() const { return user_; }
    void SetCause(Cause cause) { cause_ = cause; }
    // Mirrors what changed in the protocol since the last time, now; otherwise this runs
    // once the handler that changed it is done.
    void Mirror();
    // Mirror(), then waits for every change to be committed (or to have failed).
    void Flush();

    // The last change handed to the file was committed, or has failed.
    bool WriteHealthy() const { return healthy_; }

signals:
    // The event, its runs or the current run changed.
    void eventChanged();
    // The file could not be written (germanText), or can be again (empty text).
    void writeHealthChanged(bool healthy, const QString& germanText);
    // Something the operator must know at once (a number that is in the list twice).
    void warning(const QString& germanText);

private:
    struct RowState {
        bool running = false;
        std::optional<core::Tick> startTick;
        std::optional<std::int32_t> ms;
        QString timeText;
        bool operator==(const RowState&) const = default;
    };
    using RowStates = QHash<QString, RowState>;

    RowStates ReadRows() const;
    // The first row with a start or a time that the run does not hold (no "Nr.", or the
    // "Nr." of a row above it), 0 when there is none or no run is shown.
    int RowOutsideTheRun() const;
    // The list holds every start and time the run holds: it can be the run's race, a few
    // moments further on.
    bool ListHoldsRun(const event::Run& run) const;
    void ProtocolChanged();
    void MirrorChange(const QString& nr, const RowState& before, const RowState& after);
    // keepRunning: the cars and times of a restored race the run lacks are taken over
    // (see OpenEvent).
    void ShowRun(int run, bool keepRunning = false);
    bool CarsOnCourse(QString* error) const;
    event::JournalEntry Line(event::JournalKind kind, const QString& nr) const;
    std::int64_t WallMs() const;
    const event::Crew* FindCrew(const QString& nr) const;
    QString StateText(const RowState& state) const;
    reports::EventPublication Publication() const;
    void SetHealthy(bool healthy, const QString& text);
    void WarnOfRepeatedNumbers();

    RaceSession& session_;
    event::EventFile file_;
    int currentRun_ = -1;
    RowStates rows_;
    bool loading_ = false;
    bool pending_ = false;
    bool editing_ = false;
    Cause cause_ = Cause::None;
    QString user_;
    bool healthy_ = true;
    // Numbers already reported as repeated in the list.
    QSet<QString> warned_;
    QStringList lostOnCourse_;
};

} // namespace race
