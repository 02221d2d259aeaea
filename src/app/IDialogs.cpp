/*
 * Implements the dialog interface with real Qt dialogs and message boxes. While the object is
 * unattended, no dialog opens: questions return their no or cancel answer, file dialogs return an
 * empty name, and messages go to the warning log. The file dialogs share one helper that maps the
 * 1-based filter index to a Qt name filter and a default suffix.
 */
#include "IDialogs.h"

#include "dialogs/CfgDialog.h"
#include "dialogs/DlgYesNo.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>

namespace app {

int IDialogs::RunCfgDialog(CfgDialog&) {
    return CfgDialog::kCancel;
}

int QtDialogs::RunYesNo(DlgYesNo& dialog) {
    if (unattended_) {
        return 0;
    }
    const int answer = dialog.exec();
    // The modal loop keeps handling events, so SetUnattended may be switched on while the dialog
    // is open; the flag is checked again and the answer then discarded as 0.
    return unattended_ ? 0 : answer;
}

int QtDialogs::RunCfgDialog(CfgDialog& dialog) {
    if (unattended_) {
        return CfgDialog::kCancel;
    }
    const int answer = dialog.exec();
    return unattended_ ? CfgDialog::kCancel : answer;
}

void QtDialogs::ShowError(const QString& text) {
    if (unattended_) {
        qWarning("%s", qUtf8Printable(text));
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
}

void QtDialogs::ShowInfo(const QString& title, const QString& text) {
    if (unattended_) {
        qWarning("%s", qUtf8Printable(text));
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), title, text);
}

void QtDialogs::ShowInfo(const QString& title, const QString& text, const QImage& image) {
    // A null image also falls back to the text-only message.
    if (unattended_ || image.isNull()) {
        ShowInfo(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setIconPixmap(QPixmap::fromImage(image));
    box.exec();
}

namespace {

// "Textdatei (*.txt)" -> "txt": the extension that the chosen entry gives a bare name.
QString SuffixOf(const QString& filter) {
    // Captures the word characters after the first "(*."; "Alle Dateien (*)" has no match and
    // gives an empty suffix, so nothing is appended.
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.(\\w+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString RunFileDialog(QWidget* parent, const QString& caption, const QString& fileName,
                      const QStringList& filters, int* filterIndex, bool save) {
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    const QFileInfo info(fileName);
    // A folder opens the dialog inside it with no name preselected; otherwise the dialog opens in
    // the file's folder with its name selected.
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
    } else {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // Without filterIndex the first entry is chosen; an index outside 1..size leaves Qt's default
    // filter and no default suffix.
    const int index = filterIndex ? *filterIndex : 1;
    if (index >= 1 && index <= filters.size()) {
        dialog.selectNameFilter(filters.at(index - 1));
        dialog.setDefaultSuffix(SuffixOf(filters.at(index - 1)));
    }
    // Keeps the default suffix in step when the user switches to another filter entry.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& f) { dialog.setDefaultSuffix(SuffixOf(f)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    // Reported back counting from 1; a selected filter not among the given ones gives indexOf -1,
    // so 0.
    if (filterIndex) {
        *filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtDialogs::GetSaveFileName(QWidget* parent, const QString& caption, const QString& fileName,
                                   const QStringList& filters, int* filterIndex) {
    if (unattended_) {
        return {};
    }
    const QString path = RunFileDialog(parent, caption, fileName, filters, filterIndex, true);
    return unattended_ ? QString() : path;
}

QString QtDialogs::GetOpenFileName(QWidget* parent, const QString& caption, const QString& fileName,
                                   const QStringList& filters, int* filterIndex) {
    if (unattended_) {
        return {};
    }
    const QString path = RunFileDialog(parent, caption, fileName, filters, filterIndex, false);
    return unattended_ ? QString() : path;
}

} // namespace app
