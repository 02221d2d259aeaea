#include "app/dialogs/DlgYesNo.h"
#include "support/QtPrint.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using app::DlgYesNo;

namespace {

// Shows the dialog modally for real and acts on it once it is up, as a user would.
int ShowAndDo(DlgYesNo& dlg, const std::function<void()>& act, QString* focused = nullptr) {
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        if (focused) {
            *focused = dlg.focusWidget() ? dlg.focusWidget()->objectName() : QString();
        }
        act();
    });
    return dlg.exec();
}

TEST(DlgYesNo, LayoutAndCaptions) {
    DlgYesNo dlg(u"chronivo"_s, nullptr);
    EXPECT_EQ(dlg.windowTitle(), u"chronivo");
    EXPECT_EQ(dlg.size(), QSize(222, 94));
    EXPECT_EQ(dlg.Label1->text(), u"?");
    EXPECT_EQ(dlg.OKBtn->geometry(), QRect(39, 60, 75, 25));
    EXPECT_EQ(dlg.CancelBtn->geometry(), QRect(135, 60, 75, 25));
    EXPECT_FALSE(dlg.OKBtn->isDefault());
    EXPECT_FALSE(dlg.CancelBtn->isDefault());
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dlg.SetButtonCaptions(u"OK"_s, u"Abbrechen"_s);
    EXPECT_EQ(dlg.OKBtn->text(), u"OK");
    EXPECT_EQ(dlg.CancelBtn->text(), u"Abbrechen");
}

TEST(DlgYesNo, ResultsOfEveryWayOut) {
    struct Case {
        const char* name;
        std::function<void(DlgYesNo&)> act;
        int result;
    };
    const Case cases[] = {
        {"yes button", [](DlgYesNo& d) { d.OKBtn->click(); }, 6},
        {"no button", [](DlgYesNo& d) { d.CancelBtn->click(); }, 2},
        {"Esc", [](DlgYesNo& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {"close box", [](DlgYesNo& d) { d.close(); }, 2},
    };
    for (const Case& c : cases) {
        DlgYesNo dlg(u"t"_s, nullptr);
        EXPECT_EQ(ShowAndDo(dlg, [&] { c.act(dlg); }), c.result) << c.name;
    }
}

TEST(DlgYesNo, EnterPressesTheFocusedButtonAndFocusPersists) {
    DlgYesNo dlg(u"t"_s, nullptr);
    QString focused;
    // First showing: the yes button is first in the tab order.
    EXPECT_EQ(ShowAndDo(
                  dlg, [&] { QTest::keyClick(dlg.focusWidget(), Qt::Key_Return); }, &focused),
              6);
    EXPECT_EQ(focused, u"OKBtn");
    // A caller moves the focus to the cancel button: Enter now means no ...
    dlg.CancelBtn->setFocus();
    EXPECT_EQ(ShowAndDo(
                  dlg, [&] { QTest::keyClick(dlg.focusWidget(), Qt::Key_Return); }, &focused),
              2);
    EXPECT_EQ(focused, u"CancelBtn");
    // ... and the next showing starts where the focus was when the window closed.
    EXPECT_EQ(ShowAndDo(
                  dlg, [&] { QTest::keyClick(dlg.focusWidget(), Qt::Key_Return); }, &focused),
              2);
    EXPECT_EQ(focused, u"CancelBtn");
}

} // namespace
