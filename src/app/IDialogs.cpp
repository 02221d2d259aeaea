#include "IDialogs.h"

#include "dialogs/CfgDialog.h"
#include "dialogs/DlgYesNo.h"

#include <QApplication>
#include <QMessageBox>

namespace app {

int IDialogs::RunCfgDialog(CfgDialog&) {
    return CfgDialog::kCancel;
}

int QtDialogs::RunYesNo(DlgYesNo& dialog) {
    return dialog.exec();
}

int QtDialogs::RunCfgDialog(CfgDialog& dialog) {
    return dialog.exec();
}

void QtDialogs::ShowError(const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
}

void QtDialogs::ShowInfo(const QString& title, const QString& text) {
    QMessageBox::information(QApplication::activeWindow(), title, text);
}

} // namespace app
