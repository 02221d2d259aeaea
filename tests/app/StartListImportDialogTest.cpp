/*
 * Tests the start-list import dialog. Each test gets a QSettings INI file of its own in a
 * temporary folder, so a remembered column mapping reaches only later dialogs in the same test.
 * Dialog() builds the dialog and hands it a table whose first row holds the column titles. The
 * tests then read back the preview cells, the problem list and the OK button's state through the
 * dialog's public widgets. The cases cover the guessed mapping, mappings changed by hand,
 * duplicate and blank numbers, a mapping remembered per set of titles, a broken stored mapping,
 * and a file loaded from disk.
 */
#include "app/dialogs/StartListImportDialog.h"
#include "support/QtPrint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

using app::StartListImportDialog;

// As a club sends it: its own titles in its own order.
const event::Table kClubList{
    {u"Name"_s, u"Vorname"_s, u"Verein"_s, u"Startnummer"_s},
    {u"Huber"_s, u"Anna"_s, u"MSC Au"_s, u"20"_s},
    {u"Berg"_s, u"Tom"_s, u"AC Tal"_s, u"19"_s},
};

class StartListImportDialogTest : public ::testing::Test {
protected:
    // The dialog reads and writes remembered mappings in this empty INI file, so nothing from a
    // user's real settings can change the guess a test expects.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_ =
            std::make_unique<QSettings>(dir_.filePath(u"chronivo.ini"_s), QSettings::IniFormat);
    }

    // SetTable is called straight after construction, so the returned dialog already has its
    // guessed or remembered mapping and a filled preview.
    std::unique_ptr<StartListImportDialog> Dialog(const event::Table& table) {
        auto dialog = std::make_unique<StartListImportDialog>(*settings_);
        dialog->SetTable(table);
        return dialog;
    }

    static QStringList PreviewRow(const StartListImportDialog& dialog, int row) {
        QStringList cells;
        for (int c = 0; c < dialog.preview->columnCount(); ++c) {
            const QTableWidgetItem* item = dialog.preview->item(row, c);
            cells << (item ? item->text() : u"<none>"_s);
        }
        return cells;
    }

    // The assertion fails the test when the combo box has no entry with this text. Because it sits
    // in a void helper, it returns only from the helper and the caller carries on.
    static void Pick(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    }

    // Returns the problem list's entries in order, so tests can check for a whole line with
    // contains().
    static QStringList Problems(const StartListImportDialog& dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.problems->count(); ++i) {
            texts << dialog.problems->item(i)->text();
        }
        return texts;
    }

    QTemporaryDir dir_;
    std::unique_ptr<QSettings> settings_;
};

// The guess maps the number from its title and joins first and last name as "Anna Huber". The car
// combo stays on (keine), so the car cell is empty, and with no class column the row shows "ohne
// Klasse". No number repeats, so the duplicate checkbox stays hidden.
TEST_F(StartListImportDialogTest, ShowsTheColumnsAndTheGuessedPreview) {
    auto dialog = Dialog(kClubList);
    EXPECT_EQ(dialog->windowTitle(), u"Teilnehmer importieren"_s);
    EXPECT_TRUE(dialog->columnsLabel->text().contains(u"Name, Vorname, Verein, Startnummer"_s));
    EXPECT_EQ(dialog->comboNr->currentText(), u"Startnummer"_s);
    EXPECT_EQ(dialog->comboCar->currentText(), u"(keine)"_s);
    ASSERT_EQ(dialog->preview->rowCount(), 2);
    EXPECT_EQ(PreviewRow(*dialog, 0),
              (QStringList{u"2"_s, u"20"_s, u"Anna Huber"_s, QString(), u"ohne Klasse"_s}));
    EXPECT_TRUE(dialog->okButton->isEnabled());
    EXPECT_FALSE(dialog->confirmDuplicates->isVisibleTo(dialog.get()));
}

// With the first-name column cleared and Vorname used as co-driver, the name cell turns into
// driver and co-driver joined by a slash, "Berg/Tom". Verein becomes the car, so "AC Tal" fills
// the fourth cell.
TEST_F(StartListImportDialogTest, ChangingTheMappingChangesThePreview) {
    auto dialog = Dialog(kClubList);
    Pick(dialog->comboDriverFirstName, u"(keine)"_s);
    Pick(dialog->comboCar, u"Verein"_s);
    Pick(dialog->comboCoDriverName, u"Vorname"_s);
    EXPECT_EQ(PreviewRow(*dialog, 1),
              (QStringList{u"3"_s, u"19"_s, u"Berg/Tom"_s, u"AC Tal"_s, u"ohne Klasse"_s}));
    // Class now also comes from Verein, so the fifth cell shows the club in place of "ohne
    // Klasse".
    Pick(dialog->comboClass, u"Verein"_s);
    EXPECT_EQ(PreviewRow(*dialog, 1).at(4), u"AC Tal"_s);
    // Without a number column nothing can be taken over.
    Pick(dialog->comboNr, u"(keine)"_s);
    // A missing number mapping both disables OK and is named in the problem list.
    EXPECT_FALSE(dialog->okButton->isEnabled());
    EXPECT_TRUE(Problems(*dialog).join(u'\n').contains(u"„Nr.“ ist keine Spalte zugeordnet."_s));
}

TEST_F(StartListImportDialogTest, DuplicatesNeedConfirmationBlankNumbersBlock) {
    event::Table twice = kClubList;
    twice << QStringList{u"Roth"_s, u"Eva"_s, u"MSC Au"_s, u"20"_s};
    auto dialog = Dialog(twice);
    EXPECT_TRUE(Problems(*dialog).contains(
        u"Bitte bestätigen: Nr. 20 kommt zweimal vor (Zeilen 2 und 4)"_s))
        << Problems(*dialog).join(u'\n').toStdString();
    EXPECT_FALSE(dialog->okButton->isEnabled());
    EXPECT_TRUE(dialog->confirmDuplicates->isVisibleTo(dialog.get()));
    // accept() is refused while duplicates are unconfirmed, so the result stays Rejected.
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Checking the box alone enables OK. Result() then holds two crews for the three data rows, so
    // the repeated number does not give a third crew.
    dialog->confirmDuplicates->setChecked(true);
    EXPECT_TRUE(dialog->okButton->isEnabled());
    EXPECT_EQ(dialog->Result().crews.size(), 2u);

    // SetTable re-evaluates the whole table. The box is checked again afterwards, so only the row
    // with an empty number can be what keeps OK disabled; confirmation does not override that
    // error.
    twice << QStringList{u"Kurz"_s, u"Ida"_s, u"AC Tal"_s, u""_s};
    dialog->SetTable(twice);
    dialog->confirmDuplicates->setChecked(true);
    EXPECT_FALSE(dialog->okButton->isEnabled());
    EXPECT_TRUE(Problems(*dialog).contains(u"Fehler: Zeile 5 hat keine Nr."_s));
}

TEST_F(StartListImportDialogTest, AcceptedMappingComesBackForTheSameTitles) {
    // Seven column indices, -1 for an unmapped field: the number from column 3, the driver from 0,
    // the co-driver from 1 and the car from 2.
    const event::ColumnMapping chosen{3, 0, -1, 1, -1, 2, -1};
    {
        auto dialog = Dialog(kClubList);
        dialog->SetMapping(chosen);
        // Accepting stores this mapping under a key made from the table's column titles.
        dialog->accept();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    {
        // Another file with the same titles, spelled a little differently.
        event::Table other{{u"NAME"_s, u"Vorname "_s, u"Verein"_s, u"Startnummer"_s},
                           {u"Lang"_s, u"Udo"_s, u"RC"_s, u"5"_s}};
        // Titles that differ only in case and a trailing space still find the stored mapping, as
        // the preview with "Lang/Udo" and car "RC" confirms.
        auto dialog = Dialog(other);
        EXPECT_EQ(dialog->Mapping(), chosen);
        EXPECT_EQ(PreviewRow(*dialog, 0),
                  (QStringList{u"2"_s, u"5"_s, u"Lang/Udo"_s, u"RC"_s, u"ohne Klasse"_s}));
        // A cancelled dialog remembers nothing.
        dialog->SetMapping(event::GuessMapping(event::ColumnTitles(other)));
        dialog->reject();
    }
    EXPECT_EQ(Dialog(kClubList)->Mapping(), chosen);
    // Other titles get the guess.
    event::Table reordered{{u"Startnummer"_s, u"Name"_s, u"Vorname"_s, u"Verein"_s}};
    // With Startnummer in column 0, Name in 1 and Vorname in 2, the guess maps the first three
    // fields and leaves Verein unmapped.
    EXPECT_EQ(Dialog(reordered)->Mapping(), (event::ColumnMapping{0, 1, 2, -1, -1, -1, -1}));
}

TEST_F(StartListImportDialogTest, BrokenOrOversizedRememberedMappingFallsBackToTheGuess) {
    // The stored value lives under SettingsGroup()/MappingKey(titles), the same key the dialog
    // itself reads.
    const QString key = StartListImportDialog::SettingsGroup() + u'/' +
                        event::MappingKey(event::ColumnTitles(kClubList));
    const event::ColumnMapping guess = event::GuessMapping(event::ColumnTitles(kClubList));
    // Both a string that does not parse and a mapping pointing at column 9 of a four-column table
    // are dropped in favour of the guess.
    for (const QString& stored :
         {u"kaputt"_s, event::MappingToString({9, 0, -1, -1, -1, -1, -1})}) {
        settings_->setValue(key, stored);
        EXPECT_EQ(Dialog(kClubList)->Mapping(), guess) << stored.toStdString();
    }
}

TEST_F(StartListImportDialogTest, LoadsATextFileAndKeepsItsViewWhenAFileFails) {
    const QString path = dir_.filePath(u"meldeliste.csv"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Semicolon-separated with CRLF line ends. The guess maps these titles to number, driver,
    // co-driver, car and class, as the preview row shows.
    file.write("Nr.;Fahrer;Beifahrer;Auto;Klasse\r\n7;Huber;Berg;Golf;K1\r\n");
    file.close();
    StartListImportDialog dialog(*settings_);
    QString error;
    ASSERT_TRUE(dialog.LoadFile(path, &error)) << error.toStdString();
    EXPECT_EQ(PreviewRow(dialog, 0),
              (QStringList{u"2"_s, u"7"_s, u"Huber/Berg"_s, u"Golf"_s, u"K1"_s}));
    // A failed load returns false and names the file in the error text. The earlier table and its
    // preview stay in place, as the next check confirms.
    EXPECT_FALSE(dialog.LoadFile(dir_.filePath(u"fehlt.csv"_s), &error));
    EXPECT_TRUE(error.contains(u"fehlt.csv"_s)) << error.toStdString();
    EXPECT_EQ(PreviewRow(dialog, 0).at(2), u"Huber/Berg"_s);
}

} // namespace
