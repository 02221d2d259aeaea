// Shows the scoreboard with a made-up hill-climb: a car on course, a finisher, the best
// ten, the next starters and the overall standing of the event. Used for the
// scoreboard's screenshots and to look at the board on a real screen.
//
//   chronivo-scoreboard-demo [--screen NAME] [--no-overall] [--quit-after MS]
//
// Without --screen the board goes where the program would put it: the second screen
// when there is one. The names of the screens Qt sees are printed at start.

#include "app/scoreboard/Scoreboard.h"
#include "platform/MonotonicTickSource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the board's whole content from fixed values; only `now` comes from outside, so the car on
// course shows a running time that keeps counting from a start 47310 ticks back. With
// `withOverall` false, `overall` keeps its default value.
app::ScoreboardData DemoRace(core::Tick now, bool withOverall) {
    app::ScoreboardData d;
    d.title = u"48. Bergrennen Hohenstein"_s;
    d.runName = u"2. Wertungslauf · Klasse F2"_s;
    // The fifth field is the start tick, set 47310 ticks before `now`, so the board's running time
    // starts that far in.
    d.selected = {u"27"_s, u"Jonas Wagner"_s,          u"Opel Kadett C GT/E"_s,
                  true,    core::TickAdd(now, -47310), 0};
    d.lastFinisher = {
        u"31"_s,   u"Katharina Müller / Jörg Weiß"_s, u"VW Golf II GTI 16V"_s, u"1:02,87"_s, 3,
        u"+0,64"_s};
    // Plain `char16_t` literals let a constant array hold the names with umlauts; each is turned
    // into a QString with fromUtf16 below.
    struct Row {
        const char16_t* nr;
        const char16_t* crew;
        const char16_t* car;
        const char16_t* cls;
        const char16_t* time;
        const char16_t* gap;
    };
    const Row rows[] = {
        {u"12", u"Florian Schäfer", u"BMW M3 E30", u"F2", u"1:02,23", u""},
        {u"8", u"Sabine Hoffmann", u"Porsche 911 Carrera", u"F2", u"1:02,51", u"+0,28"},
        {u"31", u"Katharina Müller / Jörg Weiß", u"VW Golf II GTI 16V", u"F2", u"1:02,87",
         u"+0,64"},
        {u"5", u"Andreas Köhler", u"Audi Quattro", u"F2", u"1:03,40", u"+1,17"},
        {u"19", u"Markus Bäcker", u"Ford Escort RS 2000", u"F2", u"1:03,92", u"+1,69"},
        {u"22", u"Lena Schröder", u"Renault Clio Williams", u"F2", u"1:04,05", u"+1,82"},
        {u"3", u"Thomas Groß", u"Opel Manta B 400", u"F2", u"1:04,66", u"+2,43"},
        {u"44", u"Petra Schulze / Uwe Krämer", u"Fiat 124 Abarth", u"F2", u"1:05,10", u"+2,87"},
        {u"17", u"Dieter Weißhaupt", u"Mercedes 190E 2.3-16", u"F2", u"1:05,78", u"+3,55"},
        {u"9", u"Jürgen Fröhlich", u"NSU TT", u"F2", u"1:06,31", u"+4,08"},
    };
    // Places are given in array order, 1 to 10. The times and gaps are taken as written, not
    // computed.
    int place = 1;
    for (const Row& r : rows) {
        d.top10.append({place++, QString::fromUtf16(r.nr), QString::fromUtf16(r.crew),
                        QString::fromUtf16(r.car), QString::fromUtf16(r.cls),
                        QString::fromUtf16(r.time), QString::fromUtf16(r.gap)});
    }
    d.nextStarters = {{u"28"_s, u"Björn Zimmermann"_s, u"Lancia Delta HF Integrale"_s},
                      {u"29"_s, u"Anja Weiß / Günter Brück"_s, u"Toyota Corolla AE86"_s},
                      {u"30"_s, u"Stefan Maaß"_s, u"BMW 2002 tii"_s}};
    if (withOverall) {
        d.overall = {{1, u"12"_s, u"Florian Schäfer"_s, u"F2"_s, u"2:04,61"_s},
                     {2, u"8"_s, u"Sabine Hoffmann"_s, u"F2"_s, u"2:05,02"_s},
                     {3, u"5"_s, u"Andreas Köhler"_s, u"F2"_s, u"2:06,77"_s},
                     {4, u"31"_s, u"Katharina Müller / Jörg Weiß"_s, u"F2"_s, u"2:06,90"_s},
                     {5, u"19"_s, u"Markus Bäcker"_s, u"F2"_s, u"2:07,48"_s},
                     {6, u"3"_s, u"Thomas Groß"_s, u"F2"_s, u"2:09,13"_s}};
    }
    return d;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption screenOption(u"screen"_s, u"Screen to show the board on"_s, u"name"_s);
    const QCommandLineOption noOverallOption(u"no-overall"_s, u"No overall standing"_s);
    const QCommandLineOption quitOption(u"quit-after"_s, u"End after this many ms"_s, u"ms"_s);
    parser.addOptions({screenOption, noOverallOption, quitOption});
    // `process` handles --help and stops the program on unknown options, so what follows sees only
    // valid options.
    parser.process(application);

    QTextStream out(stdout);
    // One line per screen, "screen NAME WxH+X+Y", where NAME is what --screen expects.
    for (const QScreen* s : QGuiApplication::screens()) {
        out << "screen " << s->name() << " " << s->geometry().width() << "x"
            << s->geometry().height() << "+" << s->geometry().x() << "+" << s->geometry().y()
            << Qt::endl;
    }

    // The same tick source stamps the selected car's start and feeds every `Tick` call below, so
    // the running time on the board is measured on one clock.
    platform::MonotonicTickSource ticks;
    app::Scoreboard board;
    board.SetData(DemoRace(ticks.Now(), !parser.isSet(noOverallOption)));
    // The remembered screen is set before `PlaceOnScreen` is called. Without --screen it stays
    // unset and the board's own placement applies.
    if (parser.isSet(screenOption)) {
        board.SetRememberedScreen(parser.value(screenOption));
    }
    board.PlaceOnScreen();

    QTimer display;
    QObject::connect(&display, &QTimer::timeout, &board, [&] { board.Tick(ticks.Now()); });
    // Every 10 ms the board gets the current tick, which keeps the running time moving.
    display.start(10);
    if (parser.isSet(quitOption)) {
        // A value that is not a number turns into 0 through `toInt`, so the program then ends as
        // soon as the event loop runs.
        QTimer::singleShot(parser.value(quitOption).toInt(), &application, &QApplication::quit);
    }
    return application.exec();
}
