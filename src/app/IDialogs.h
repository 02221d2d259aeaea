#pragma once

#include <QString>

namespace app {

class CfgDialog;
class DlgYesNo;

// Every modal question and message of the program goes through here, so that tests
// can answer them without a person.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Shows the confirmation dialog modally; 6 is yes, anything else no.
    virtual int RunYesNo(DlgYesNo& dialog) = 0;
    // Shows the settings dialog modally; 1 is OK, anything else cancels. A stand-in
    // that does not override it answers "Abbrechen".
    virtual int RunCfgDialog(CfgDialog& dialog);
    // The general error display: a message box with the error's text; the program goes on.
    virtual void ShowError(const QString& text) = 0;
    virtual void ShowInfo(const QString& title, const QString& text) = 0;
};

// The real modal dialogs and message boxes.
class QtDialogs : public IDialogs {
public:
    int RunYesNo(DlgYesNo& dialog) override;
    int RunCfgDialog(CfgDialog& dialog) override;
    void ShowError(const QString& text) override;
    void ShowInfo(const QString& title, const QString& text) override;
};

} // namespace app
