#include "app/IDialogs.h"
#include "app/dialogs/DlgYesNo.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// Once the system ends the program, no dialog may wait for a person, and an answer
// that comes after that request is not taken as the operator's.
TEST(UnattendedDialogs, NothingWaitsForAPersonOnceTheProgramIsEnding) {
    app::QtDialogs dialogs;
    app::DlgYesNo question(u"lauf"_s, nullptr);
    QTimer::singleShot(5000, &question, [&question] { question.done(app::DlgYesNo::kYes); });

    dialogs.SetUnattended(true);
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(dialogs.RunYesNo(question), 0);
    dialogs.ShowError(u"Einstellungen nicht geschrieben"_s);
    dialogs.ShowInfo(u"lauf"_s, u"Hinweis"_s);
    int index = 1;
    EXPECT_TRUE(
        dialogs.GetOpenFileName(nullptr, u"x"_s, u"."_s, {u"Text (*.txt)"_s}, &index).isEmpty());
    EXPECT_LT(waited.elapsed(), 4000) << "a dialog was shown and waited";
    EXPECT_FALSE(question.isVisible());

    // Open when the end is requested: whatever closes it then is no answer.
    dialogs.SetUnattended(false);
    QTimer::singleShot(50, &question, [&] {
        dialogs.SetUnattended(true);
        question.done(app::DlgYesNo::kYes);
    });
    EXPECT_EQ(dialogs.RunYesNo(question), 0);
}
