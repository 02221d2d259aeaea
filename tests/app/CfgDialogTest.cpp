/*
 * Tests the settings dialog through the main window: each test starts a form from the fixture,
 * puts a handler in dialogs.onCfg that works the dialog's widgets and returns its result, and then
 * calls bCFGClick. Afterwards it checks the settings, the log of port closes, opens and errors,
 * the start lock timer, the display width, the protocol's cells and the settings file. The port
 * list comes from a mask whose bit n marks COM(n+1) and whose upper 16 bits give the highest port,
 * so kCom1And3 sets bits 0 and 2 for COM1 and COM3.
 */
#include "SettingsFixture.h"

#include "app/widgets/SpinEdit.h"
#include "app/widgets/SpinFloatEdit.h"
#include "app/widgets/TimeDisplay.h"
#include "platform/SettingsStore.h"
#include "support/QtPrint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QThread>
#include <QTimer>

namespace {

using namespace settingstest;
using app::CfgDialog;

// COM1 and COM3 present, COM3 the highest.
constexpr std::uint32_t kCom1And3 = (3u << 16) | 0b101u;

// StartWithPort writes port and logic into the settings before FormCreate fills the port list, so
// bCFGClick later opens the dialog on those values.
class CfgDialogTest : public FormFixture {
protected:
    // A window with the given port settings and a port list of COM1 and COM3.
    TestForm& StartWithPort(int port, std::int32_t alg) {
        TestForm& f = Start();
        f.Settings().port = port;
        f.Settings().alg = alg;
        f.SettingsDialog()->FormCreate(kCom1And3);
        return f;
    }
    // The panel's width shows which accuracy is in force: 444 at the start, 399 after digits index
    // 1, and 316 after index 2.
    int DisplayWidth() const { return form->PanelTimer->width(); }
};

// An empty mask gives no items. In the last mask, bit 9 (0x0200) gives COM10 and bit 15 (0x8000)
// gives COM16, and the device name follows in parentheses.
TEST(CfgDialogPortList, ListsPresentPortsUpToTheHighest) {
    EXPECT_EQ(CfgDialog::PortItems(0), QStringList());
    EXPECT_EQ(CfgDialog::PortItems(kCom1And3), (QStringList{u"COM1 (ttyS0)"_s, u"COM3 (ttyS2)"_s}));
    EXPECT_EQ(CfgDialog::PortItems((16u << 16) | 0x8000u | 0x0200u),
              (QStringList{u"COM10 (ttyUSB5)"_s, u"COM16 (ttyACM5)"_s}));
    // Items may carry the device name after the number.
    EXPECT_EQ(CfgDialog::PortNumberOf(u"COM12 (ttyUSB0)"_s), 12);
    // PortNumberOf reads the number after "COM" and gives 0 for "Keine", the entry that means no
    // port.
    EXPECT_EQ(CfgDialog::PortNumberOf(u"COM5"_s), 5);
    EXPECT_EQ(CfgDialog::PortNumberOf(u"Keine"_s), 0);
}

// A changed accuracy reaches the display while the dialog is still open (316). Rejecting must
// bring back the width, every setting, the 3000 ms lock and the 30-second tooltip, and must touch
// no port.
TEST_F(CfgDialogTest, CancelKeepsEverySettingAndUndoesTheLiveAccuracy) {
    StartWithPort(3, 0);
    const core::Settings before = form->Settings();
    ASSERT_EQ(DisplayWidth(), 444);
    int widthWhileOpen = 0;
    dialogs.onCfg = [&](CfgDialog& d) {
        d.cbDigits->setCurrentIndex(2); // whole seconds, shown at once
        widthWhileOpen = DisplayWidth();
        d.cbPort->setCurrentIndex(0);
        d.seWait->SetValue(9.0);
        d.seAutoStart->SetValue(99);
        d.seFertigTime->SetValue(5.0);
        d.reject(); // Esc or the close box
        return d.result();
    };
    form->bCFGClick();
    EXPECT_EQ(widthWhileOpen, 316);
    EXPECT_EQ(DisplayWidth(), 444);
    EXPECT_EQ(form->Settings(), before);
    EXPECT_EQ(form->TimerGesperrtStart->Interval(), 3000);
    EXPECT_EQ(form->cbAutoStart->toolTip(), u"Automatische Start in 30 Sekunden"_s);
    EXPECT_TRUE(log.isEmpty()) << log.join(u"; "_s).toStdString();
}

// A case holds the raw ini strings in ms (seconds for AutoStart), the texts the fields show in
// seconds with a decimal comma, and the values kept after OK.
struct StoredTimesCase {
    const char* name;
    const char* waitStart;
    const char* fertigTime;
    const char* autoStart;
    QString shownWait;
    QString shownFertig;
    int shownAuto;
    std::int32_t storedWait, storedFertig, storedAuto;
};

// Without these the test list shows each case as a dump of its bytes.
void PrintTo(const StoredTimesCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredTimesTest : public CfgDialogTest,
                        public ::testing::WithParamInterface<StoredTimesCase> {};

// The file is written before Start so that the form loads it. Confirming with kOk reads the
// clamped field values back, and the wait time also becomes the start lock's interval.
TEST_P(StoredTimesTest, AreShownAndStoredWithinTheFieldsRanges) {
    const StoredTimesCase& c = GetParam();
    WriteSettingsFile(SettingsFile({{u"WaitStart"_s, QString::fromLatin1(c.waitStart)},
                                    {u"FertigTime"_s, QString::fromLatin1(c.fertigTime)},
                                    {u"AutoStart"_s, QString::fromLatin1(c.autoStart)}}));
    Start();
    QString wait, fertig;
    int autoStart = 0;
    dialogs.onCfg = [&](CfgDialog& d) {
        wait = d.seWait->Text();
        fertig = d.seFertigTime->Text();
        autoStart = d.seAutoStart->Value();
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(wait, c.shownWait);
    EXPECT_EQ(fertig, c.shownFertig);
    EXPECT_EQ(autoStart, c.shownAuto);
    EXPECT_EQ(form->Settings().waitStart, c.storedWait);
    EXPECT_EQ(form->TimerGesperrtStart->Interval(), c.storedWait);
    EXPECT_EQ(form->Settings().fertigTime, c.storedFertig);
    EXPECT_EQ(form->Settings().autoStart, c.storedAuto);
}

// Ranges are traced as follows. "700000" ms is shown as 600,0 and kept as 600000, and "20000" is
// capped at 10,0 s. A WaitStart of "1" ms and a FertigTime of "500" rise to the 1,0 s minimum, and
// an AutoStart of 2 rises to 5.
INSTANTIATE_TEST_SUITE_P(Bounds, StoredTimesTest,
                         ::testing::Values(StoredTimesCase{"in_range", "4500", "2000", "30",
                                                           u"4,5"_s, u"2,0"_s, 30, 4500, 2000, 30},
                                           StoredTimesCase{"above", "700000", "20000", "1000",
                                                           u"600,0"_s, u"10,0"_s, 600, 600000,
                                                           10000, 600},
                                           StoredTimesCase{"below", "1", "500", "2", u"1,0"_s,
                                                           u"1,0"_s, 5, 1000, 1000, 5}),
                         [](const ::testing::TestParamInfo<StoredTimesCase>& info) {
                             // The test names come from each case's name field.
                             return std::string(info.param.name);
                         });

// The texts are typed into the fields as an operator would. The stored values are in ms for wait
// and finish time and in seconds for auto start.
struct TypedCase {
    const char* name;
    QString wait, fertig, autoStart;
    std::int32_t storedWait, storedFertig, storedAuto;
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedTextTest : public CfgDialogTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedTextTest, IsReadBackAsItsValueWithinTheRange) {
    const TypedCase& c = GetParam();
    Start();
    dialogs.onCfg = [&](CfgDialog& d) {
        d.seWait->SetText(c.wait);
        d.seFertigTime->SetText(c.fertig);
        d.seAutoStart->SetText(c.autoStart);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(form->Settings().waitStart, c.storedWait);
    EXPECT_EQ(form->Settings().fertigTime, c.storedFertig);
    EXPECT_EQ(form->Settings().autoStart, c.storedAuto);
    // The auto start tooltip follows the stored value, so a clamped 700 is shown as 600.
    EXPECT_EQ(form->cbAutoStart->toolTip(),
              u"Automatische Start in %1 Sekunden"_s.arg(c.storedAuto));
}

// Text that is no number counts as the minimum, for example "abc" gives 1000 ms and "x" gives 5 s.
// Out-of-range text is clamped, so "601" gives 600000 and "0,5" gives 1000.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedTextTest,
    ::testing::Values(
        TypedCase{"typed_values", u"12,5"_s, u"3,5"_s, u"45"_s, 12500, 3500, 45},
        // 2.3 s is 2299.9999... ms in binary: rounded, not cut.
        TypedCase{"rounded_not_truncated", u"2,3"_s, u"4,1"_s, u"600"_s, 2300, 4100, 600},
        TypedCase{"point_as_separator", u"2.5"_s, u"3.5"_s, u"5"_s, 2500, 3500, 5},
        TypedCase{"not_numbers_read_as_minimum", u"abc"_s, u""_s, u"x"_s, 1000, 1000, 5},
        TypedCase{"typed_beyond_the_range", u"601"_s, u"0,5"_s, u"700"_s, 600000, 1000, 600}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// Choosing "Keine" disables the logic and wait fields at once. Confirming closes the open COM3 but
// keeps the logic value 1.
TEST_F(CfgDialogTest, ChoosingKeineClosesThePortAndKeepsTheLogic) {
    StartWithPort(3, 1);
    QString shownPort;
    bool algEnabledBefore = false, algEnabledAfter = true, waitEnabledAfter = true;
    int shownAlg = -1;
    dialogs.onCfg = [&](CfgDialog& d) {
        shownPort = d.cbPort->currentText();
        shownAlg = d.cbAlg->currentIndex();
        algEnabledBefore = d.cbAlg->isEnabled() && d.seWait->isEnabled();
        d.cbPort->setCurrentIndex(0);
        algEnabledAfter = d.cbAlg->isEnabled();
        waitEnabledAfter = d.seWait->isEnabled();
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(shownPort, u"COM3 (ttyS2)"_s);
    EXPECT_EQ(shownAlg, 1);
    EXPECT_TRUE(algEnabledBefore);
    EXPECT_FALSE(algEnabledAfter);
    EXPECT_FALSE(waitEnabledAfter);
    EXPECT_EQ(log, QStringList{u"close"_s});
    EXPECT_EQ(form->Settings().port, 0);
    EXPECT_EQ(form->Settings().alg, 1);
}

// The extra item shows that the port number is read from the item's text. The old port must be
// closed before COM12 is opened with the new logic.
TEST_F(CfgDialogTest, AnotherPortIsOpenedAfterTheOldOneIsClosed) {
    StartWithPort(3, 0);
    dialogs.onCfg = [&](CfgDialog& d) {
        d.cbPort->addItem(u"COM12 (ttyUSB0)"_s);
        d.cbPort->setCurrentIndex(d.cbPort->count() - 1);
        d.cbAlg->setCurrentIndex(1);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(log, (QStringList{u"close"_s, u"open COM12 alg 1"_s}));
    EXPECT_EQ(form->Settings().port, 12);
}

// When the port does not change, the new logic is taken without any close or open.
TEST_F(CfgDialogTest, SamePortStaysOpenAndTakesTheNewLogic) {
    StartWithPort(3, 0);
    dialogs.onCfg = [&](CfgDialog& d) {
        d.cbAlg->setCurrentIndex(1);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_TRUE(log.isEmpty()) << log.join(u"; "_s).toStdString();
    EXPECT_EQ(form->Settings().port, 3);
    EXPECT_EQ(form->Settings().alg, 1);
}

// Port 7 is not in the list, so the combo shows no selection (-1). Confirming stores 0 without
// logging a close.
TEST_F(CfgDialogTest, StoredPortMissingFromTheListShowsNoneAndConfirmingClearsIt) {
    StartWithPort(7, 0);
    int shownIndex = 0;
    dialogs.onCfg = [&](CfgDialog& d) {
        shownIndex = d.cbPort->currentIndex();
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(shownIndex, -1);
    EXPECT_EQ(form->Settings().port, 0);
    EXPECT_TRUE(log.isEmpty()) << log.join(u"; "_s).toStdString();
}

// A failed open is reported as an error, yet the settings keep port 1 and logic 1. The width of
// 399 shows that the accuracy was applied as well.
TEST_F(CfgDialogTest, FailedOpenIsShownAndTheNewPortKept) {
    StartWithPort(0, 0);
    form->openSucceeds = false;
    dialogs.onCfg = [&](CfgDialog& d) {
        d.cbDigits->setCurrentIndex(1);
        d.cbPort->setCurrentIndex(1);
        d.cbAlg->setCurrentIndex(1);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(log, (QStringList{u"close"_s, u"open COM1 alg 1"_s,
                                u"error: Unable to open com port: No such file or directory"_s}));
    EXPECT_EQ(form->Settings().port, 1);
    EXPECT_EQ(form->Settings().alg, 1);
    EXPECT_EQ(DisplayWidth(), 399);
}

// With logic -1 the port list is disabled and the logic combo shows no selection until a valid
// logic is chosen.
TEST_F(CfgDialogTest, NegativeLogicKeepsThePortListDisabled) {
    StartWithPort(3, -1);
    bool portEnabled = true, algEnabled = false;
    int algIndex = 0;
    dialogs.onCfg = [&](CfgDialog& d) {
        portEnabled = d.cbPort->isEnabled();
        algEnabled = d.cbAlg->isEnabled();
        algIndex = d.cbAlg->currentIndex();
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_FALSE(portEnabled);
    EXPECT_TRUE(algEnabled);
    EXPECT_EQ(algIndex, -1);
    EXPECT_EQ(form->Settings().alg, -1);
    EXPECT_TRUE(log.isEmpty()) << log.join(u"; "_s).toStdString();

    // With a valid logic the list is offered again.
    form->Settings().alg = 0;
    // The handler is unchanged, so this second click writes portEnabled again, now under logic 0.
    form->bCFGClick();
    EXPECT_TRUE(portEnabled);
}

// At first the lock is due at 3000 on the fake timers. After 50 ms a confirm with the same 3 s
// leaves it due at 3000, while 5 s restarts it from the current time, so it is due at 50 + 5000.
TEST_F(CfgDialogTest, RunningStartLockRestartsOnlyWhenItsTimeChanges) {
    Start();
    form->TimerGesperrtStart->SetEnabled(true);
    ASSERT_EQ(timers.DueAt(*form->TimerGesperrtStart), 3000);
    timers.Advance(50);
    dialogs.onCfg = [](CfgDialog&) { return CfgDialog::kOk; };
    form->bCFGClick();
    // The same time again: the lock keeps counting from its start.
    EXPECT_TRUE(form->TimerGesperrtStart->Enabled());
    EXPECT_EQ(timers.DueAt(*form->TimerGesperrtStart), 3000);

    dialogs.onCfg = [](CfgDialog& d) {
        d.seWait->SetValue(5.0);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_TRUE(form->TimerGesperrtStart->Enabled());
    EXPECT_EQ(form->TimerGesperrtStart->Interval(), 5000);
    EXPECT_EQ(timers.DueAt(*form->TimerGesperrtStart), 50 + 5000);
}

TEST_F(CfgDialogTest, ReadsTheAccuracyAndLeavesTheFocusOnTheDisplay) {
    Start();
    // The form is shown so that a widget can hold the focus, which must return to PanelLeft after
    // the dialog.
    form->show();
    dialogs.onCfg = [](CfgDialog& d) {
        d.cbDigits->setCurrentIndex(1);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(form->Settings().acc, 1);
    EXPECT_EQ(DisplayWidth(), 399);
    EXPECT_EQ(form->focusWidget(), form->PanelLeft);
}

// SettingsDialog hands out the dialog owned by the form, with the form as its Qt parent.
TEST_F(CfgDialogTest, DialogIsBuiltOnceWithItsCaption) {
    Start();
    CfgDialog* d = form->SettingsDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), u"Einstellungen"_s);
    EXPECT_EQ(d->parent(), form.get());
    // "Keine" comes first, whatever ports were found.
    EXPECT_EQ(d->cbPort->itemText(0), u"Keine"_s);
    EXPECT_EQ(d->cbPort->toolTip(), u"LS-Start:4-6, LS-Stop:7-8"_s);
}

// Runs taken at one accuracy and ranked at another: "12,2" went above "3,60" and the
// faster run got the gap "-8,6".
TEST_F(CfgDialogTest, ChangedAccuracyWritesEveryTimeAgainFromItsValue) {
    // Each start counts 150 ms after its key, giving start ticks of 1150 and 2150. The stop at
    // 4750 gives 4750 - 1150 = 3600 ms, and the stop at 14350 gives 14350 - 2150 = 12200 ms.
    Start();
    form->TriggerStart(1000); // row 1: start tick 1150
    form->TriggerStart(2000); // row 2: start tick 2150
    form->SelectRow(1);
    form->TriggerStop(4750); // 3600 ms at two decimals
    ASSERT_EQ(form->Protocol().Cell(protocol::Zeit, 1), u"3,60"_s);
    ASSERT_EQ(form->CurrentRow(), 2);

    dialogs.onCfg = [](CfgDialog& d) {
        d.cbDigits->setCurrentIndex(1);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    // Columns 3 to 6 hold the time, the gap to the best, the rank and the stored ms. After the
    // switch row 1 is rewritten at one decimal from its ms value.
    EXPECT_EQ(form->Protocol().Row(1).mid(3, 3), (QStringList{u"3,6"_s, u"0,0"_s, u"1"_s}));

    form->SelectRow(2);
    form->TriggerStop(14350); // 12200 ms at one decimal
    const protocol::ProtocolModel& p = form->Protocol();
    EXPECT_EQ(p.Row(1).mid(3, 4), (QStringList{u"3,6"_s, u"0,0"_s, u"1"_s, u"3600"_s}));
    // The gap 8,6 is 12,2 - 3,6, and ranking is done by ms and not by text.
    EXPECT_EQ(p.Row(2).mid(3, 4), (QStringList{u"12,2"_s, u"8,6"_s, u"2"_s, u"12200"_s}));

    // Back to two decimals: the stored values give the hundredths again.
    dialogs.onCfg = [](CfgDialog& d) {
        d.cbDigits->setCurrentIndex(0);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    EXPECT_EQ(p.Row(1).mid(3, 3), (QStringList{u"3,60"_s, u"0,00"_s, u"1"_s}));
    EXPECT_EQ(p.Row(2).mid(3, 3), (QStringList{u"12,20"_s, u"8,60"_s, u"2"_s}));
}

// After a crash the settings of the last orderly end came back, with another accuracy
// than the protocol's times.
TEST_F(CfgDialogTest, SettingsAreWrittenWhenTheDialogIsConfirmed) {
    // A cancelled dialog must write no settings file at all.
    Start();
    dialogs.onCfg = [](CfgDialog& d) {
        d.cbDigits->setCurrentIndex(2);
        d.seAutoStart->SetValue(45);
        return CfgDialog::kCancel;
    };
    form->bCFGClick();
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));

    dialogs.onCfg = [](CfgDialog& d) {
        d.cbDigits->setCurrentIndex(2);
        d.seAutoStart->SetValue(45);
        return CfgDialog::kOk;
    };
    form->bCFGClick();
    // The preset acc of 2 must be overwritten by Read. This proves that the file holds the value
    // written at OK (0 for digits index 2) and not a default.
    core::Settings stored;
    stored.acc = 2;
    platform::SettingsStore(SettingsPath()).Read(stored);
    EXPECT_EQ(stored.acc, 0);
    EXPECT_EQ(stored.autoStart, 45);
    EXPECT_TRUE(log.isEmpty()) << log.join(u"; "_s).toStdString();
}

} // namespace
