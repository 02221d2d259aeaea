#pragma once

#include "event/StartListImport.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSettings;
class QTableWidget;

namespace app {

// "Teilnehmer importieren": the operator maps the columns of a club's start list onto the
// crew ("Nr.", names, "Auto", class), sees the first crews as they will be taken over and
// every problem the list has. OK is enabled only when the list can be imported; numbers
// that come twice need the operator's confirmation first. The mapping is remembered, by
// the file's column titles, in the settings passed in when the dialog is accepted.
class StartListImportDialog : public QDialog {
    Q_OBJECT
public:
    // How many crews the preview shows.
    static constexpr int kPreviewRows = 10;
    // The settings group the mappings are kept in.
    static QString SettingsGroup();

    explicit StartListImportDialog(QSettings& settings, QWidget* parent = nullptr);

    // Reads a start list (text or workbook); false with the reason when it cannot be read,
    // the dialog then keeps what it showed.
    bool LoadFile(const QString& path, QString* error);
    // Shows a table read elsewhere: the remembered mapping for its titles, else the guess.
    void SetTable(const event::Table& table);
    // The event's classes; crews of other classes are noted. Empty: no check.
    void SetKnownClasses(const QStringList& classes);

    event::ColumnMapping Mapping() const;
    void SetMapping(const event::ColumnMapping& mapping);
    // The crews and problems under the current mapping.
    const event::ImportResult& Result() const { return result_; }
    // Whether OK may be pressed now.
    bool Importable() const;

    QLabel* columnsLabel;
    QComboBox* comboNr;
    QComboBox* comboDriverName;
    QComboBox* comboDriverFirstName;
    QComboBox* comboCoDriverName;
    QComboBox* comboCoDriverFirstName;
    QComboBox* comboCar;
    QComboBox* comboClass;
    QTableWidget* preview;
    QListWidget* problems;
    QCheckBox* confirmDuplicates;
    QDialogButtonBox* buttons;
    QPushButton* okButton;

public slots:
    void accept() override;

private:
    std::array<QComboBox*, 7> Combos() const;
    void FillCombos();
    void Refresh();

    QSettings& settings_;
    event::Table table_;
    QStringList titles_;
    QStringList knownClasses_;
    event::ImportResult result_;
    int shortenedCells_ = 0;
    bool filling_ = false;
};

} // namespace app
