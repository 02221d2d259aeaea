#pragma once

#include "app/FormMain.h"
#include "app/IDialogs.h"
#include "app/dialogs/DlgYesNo.h"
#include "reports/IPrinters.h"
#include "support/FakeTicks.h"
#include "timing/ISoundPlayer.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <deque>
#include <memory>

namespace testsupport {

// Answers the program's questions from a script and records what was asked.
class FakeDialogs : public app::IDialogs {
public:
    struct Shown {
        QString question;
        QString yesCaption;
        QString noCaption;
        QString focused; // object name of the focused button
    };

    // Records the question, both captions and the focused button's object name (empty when nothing
    // has focus) before answering, so a test can check what was asked even after its script runs
    // out.
    int RunYesNo(app::DlgYesNo& dialog) override {
        QWidget* focus = dialog.focusWidget();
        shown.push_back({dialog.Question(), dialog.OKBtn->text(), dialog.CancelBtn->text(),
                         focus ? focus->objectName() : QString()});
        // An exhausted or empty script answers No.
        if (answers.empty()) {
            return app::DlgYesNo::kNo;
        }
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowError(const QString& text) override { errors << text; }
    void ShowInfo(const QString&, const QString& text) override { infos << text; }

    std::deque<int> answers;
    std::vector<Shown> shown;
    QStringList errors;
    QStringList infos;
};

class FakePrinters : public reports::IPrinters {
public:
    bool HasPrinter() const override { return present; }
    // A test sets this to false to act as if no printer is present.
    bool present = true;
};

class FakeSound : public timing::ISoundPlayer {
public:
    void Play(const QString& fileName) override { played << fileName; }
    QStringList played;
};

// A main window with scripted time, dialogs, printers and sound.
struct FormMainFixture {
    FormMainFixture() {
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.printers = &printers;
        services.sound = &sound;
        services.title = QStringLiteral("chronivo");
        window = std::make_unique<app::FormMain>(services);
        window->resize(792, 700);
        window->show();
    }

    FakeTicks ticks{1000};
    FakeDialogs dialogs;
    FakePrinters printers;
    FakeSound sound;
    app::FormMainServices services;
    std::unique_ptr<app::FormMain> window;
};

} // namespace testsupport
