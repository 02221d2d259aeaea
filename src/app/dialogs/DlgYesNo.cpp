/*
 * Builds the fixed-size yes/no window with a question label, a question picture and two buttons.
 * done() ends it with kYes from the left button and kNo from the right button or any rejection.
 * SetQuestion and SetButtonCaptions only write into the label and buttons, so a text set by one
 * caller stays until another caller sets it again.
 */
#include "DlgYesNo.h"

#include "app/Glyphs.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

QPixmap QuestionPicture() {
    // The application's device pixel ratio is passed so the 32×32 glyph can be rendered for the
    // screen's scaling.
    return Glyphs::Pixmap(u"question"_s, QSize(32, 32), qApp->devicePixelRatio());
}

} // namespace

DlgYesNo::DlgYesNo(const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(u"FDlgYesNo"_s);
    setWindowTitle(title);
    // All children below are placed by absolute pixel coordinates inside this 222×94 area with an
    // 11 px font, so changing the size means moving them as well.
    setFixedSize(222, 94);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    Label1 = new QLabel(u"?"_s, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setGeometry(40, 6, 169, 49);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);

    Icon = new QLabel(this);
    Icon->setObjectName(u"Icon"_s);
    Icon->setGeometry(4, 14, 32, 32);
    Icon->setPixmap(QuestionPicture());

    OKBtn = new QPushButton(u"Ja"_s, this);
    OKBtn->setObjectName(u"OKBtn"_s);
    OKBtn->setGeometry(39, 60, 75, 25);
    CancelBtn = new QPushButton(u"Nein"_s, this);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(135, 60, 75, 25);
    // No default button: Enter presses whichever button has the focus.
    OKBtn->setDefault(false);
    CancelBtn->setDefault(false);
    OKBtn->setAutoDefault(true);
    CancelBtn->setAutoDefault(true);
    setTabOrder(OKBtn, CancelBtn);
    // Focus starts on "Ja", so Enter right after opening answers yes.
    OKBtn->setFocus();

    connect(OKBtn, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(kNo); });
}

void DlgYesNo::SetQuestion(const QString& text) {
    Label1->setText(text);
}

QString DlgYesNo::Question() const {
    return Label1->text();
}

void DlgYesNo::SetButtonCaptions(const QString& yes, const QString& no) {
    OKBtn->setText(yes);
    CancelBtn->setText(no);
}

void DlgYesNo::reject() {
    // Esc and the close box answer like the cancel button.
    done(kNo);
}

} // namespace app
