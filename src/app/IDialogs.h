#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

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
    // The same with a picture beside the text (the live page's QR code); a stand-in that
    // does not override it is shown the text alone.
    virtual void ShowInfo(const QString& title, const QString& text, const QImage& image) {
        (void)image;
        ShowInfo(title, text);
    }
    // File dialogs: filters are the entries' texts, filterIndex counts from 1 and comes
    // back as the entry the user chose. An empty result means the dialog was cancelled.
    // The save dialog appends the chosen entry's extension to a name without one and
    // asks before overwriting; the open dialog takes existing files only.
    virtual QString GetSaveFileName(QWidget* parent, const QString& caption,
                                    const QString& fileName, const QStringList& filters,
                                    int* filterIndex) {
        (void)parent, (void)caption, (void)fileName, (void)filters, (void)filterIndex;
        return {};
    }
    virtual QString GetOpenFileName(QWidget* parent, const QString& caption,
                                    const QString& fileName, const QStringList& filters,
                                    int* filterIndex) {
        (void)parent, (void)caption, (void)fileName, (void)filters, (void)filterIndex;
        return {};
    }
};

// The real modal dialogs and message boxes.
class QtDialogs : public IDialogs {
public:
    // Once the program is being ended by the system, nothing waits for a person: no
    // dialog opens, and a question that was open counts as unanswered (0).
    void SetUnattended(bool on) { unattended_ = on; }
    int RunYesNo(DlgYesNo& dialog) override;
    int RunCfgDialog(CfgDialog& dialog) override;
    void ShowError(const QString& text) override;
    void ShowInfo(const QString& title, const QString& text) override;
    void ShowInfo(const QString& title, const QString& text, const QImage& image) override;
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& fileName,
                            const QStringList& filters, int* filterIndex) override;
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& fileName,
                            const QStringList& filters, int* filterIndex) override;

private:
    bool unattended_ = false;
};

} // namespace app
