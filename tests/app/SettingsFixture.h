#pragma once

#include "app/FormMain.h"
#include "app/IDialogs.h"
#include "app/dialogs/CfgDialog.h"
#include "support/FakeTicks.h"
#include "support/ManualTimers.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace settingstest {

using namespace Qt::Literals::StringLiterals;

// Answers the program's dialogs like an operator would and notes its messages in the
// shared log.
class FakeDialogs : public app::IDialogs {
public:
    explicit FakeDialogs(QStringList& log) : log_(log) {}

    // Shows the settings dialog (so its show handling runs), lets the test act on it,
    // and answers with what the test returns.
    std::function<int(app::CfgDialog&)> onCfg = [](app::CfgDialog&) {
        return app::CfgDialog::kCancel;
    };
    int yesNoAnswer = 6;

    int RunYesNo(app::DlgYesNo&) override { return yesNoAnswer; }
    int RunCfgDialog(app::CfgDialog& dialog) override {
        dialog.show();
        const int answer = onCfg(dialog);
        dialog.hide();
        return answer;
    }
    void ShowError(const QString& text) override { log_ << u"error: "_s + text; }
    void ShowInfo(const QString&, const QString&) override {}

private:
    QStringList& log_;
};

// The main window with the serial port and the protocol file stood in for: each
// notes its call in the log.
class TestForm : public app::FormMain {
public:
    TestForm(const app::FormMainServices& services, QStringList& log)
        : app::FormMain(services), log_(log) {}

    bool openSucceeds = true;
    QString openError = u"Unable to open com port: No such file or directory"_s;

    bool OpenComPort(QString* error) override {
        log_ << u"open COM%1 alg %2"_s.arg(Settings().port).arg(Settings().alg);
        if (!openSucceeds && error) {
            *error = openError;
        }
        return openSucceeds;
    }
    void CloseComPort() override { log_ << u"close"_s; }
    void AutosaveProtocol() override { log_ << u"autosave"_s; }

private:
    QStringList& log_;
};

// A settings file with every value at its default but the given ones.
inline QByteArray SettingsFile(const QMap<QString, QString>& changes) {
    const char* const order[] = {
        "Port", "Alg", "Left", "Top", "Width",     "Height",    "Sound",      "C1",
        "C2",   "C3",  "Acc",  "C4",  "FilterInd", "WaitStart", "FertigTime", "AutoStart"};
    const char* const defaults[] = {"0",     "0",       "0", "0",     "792", "472",  "1",    "0",
                                    "65535", "4210752", "2", "65280", "1",   "3000", "2000", "30"};
    QByteArray text = "[General]\n";
    for (int i = 0; i < 16; ++i) {
        const QString name = QString::fromLatin1(order[i]);
        text += order[i];
        text += '=';
        text += changes.value(name, QString::fromLatin1(defaults[i])).toUtf8();
        text += '\n';
    }
    return text;
}

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The operator's locale: a comma before the decimal.
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override {
        form.reset();
        QLocale::setDefault(previousLocale_);
    }

    QString SettingsPath() const { return dir.path() + u"/config/Software/Rallye.ini"_s; }
    QString ExecutablePath() const { return dir.path() + u"/bin/rallye"_s; }

    void WriteSettingsFile(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(SettingsPath()).absolutePath()));
        QFile f(SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    TestForm& Start(const QString& settingsFile = QString()) {
        app::FormMainServices services;
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.timerScheduler = &timers;
        services.executablePath = ExecutablePath();
        services.settingsFile = settingsFile.isEmpty() ? SettingsPath() : settingsFile;
        form = std::make_unique<TestForm>(services, log);
        return *form;
    }

    QTemporaryDir dir;
    testsupport::FakeTicks ticks;
    testsupport::ManualTimers timers{&ticks};
    QStringList log;
    FakeDialogs dialogs{log};
    std::unique_ptr<TestForm> form;

private:
    QLocale previousLocale_;
};

} // namespace settingstest
