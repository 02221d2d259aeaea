// The main window's part of the scoreboard and the live results: the button and key that
// open the board, the web server switched by the settings, the page's address and QR code.

#include "FormMain.h"
#include "Glyphs.h"
#include "LiveResults.h"
#include "web/LiveServer.h"
#include "web/QrCode.h"

#include <QAction>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

#include "widgets/ProtocolView.h"

using namespace Qt::Literals::StringLiterals;

namespace app {

void FormMain::BuildLive() {
    live_ = new LiveResults(*session_, this);
    live_->SetHeading(title_, QString());

    sbBoard = new QToolButton(Panel1);
    sbBoard->setObjectName(u"sbBoard"_s);
    sbBoard->setToolTip(u"Anzeigetafel (F4)"_s);
    sbBoard->setAutoRaise(true);
    sbBoard->setCursor(Qt::PointingHandCursor);
    sbBoard->setFixedSize(38, 38);
    sbBoard->setIconSize({30, 30});
    sbBoard->setIcon(Glyphs::Icon(u"scoreboard"_s));
    if (auto* bar = qobject_cast<QHBoxLayout*>(Panel1->layout())) {
        bar->insertWidget(bar->indexOf(bInfo) + 1, sbBoard);
    }
    connect(sbBoard, &QToolButton::clicked, this, &FormMain::sbBoardClick);
    mBoard = new QAction(u"Anzeigetafel"_s, this);
    mBoard->setObjectName(u"mBoard"_s);
    mBoard->setShortcut(QKeySequence(Qt::Key_F4));
    connect(mBoard, &QAction::triggered, this, &FormMain::sbBoardClick);
    HideMenu->addAction(mBoard);
    addAction(mBoard);

    // The board's lower clock follows the selected car.
    connect(SortGrid1->selectionModel(), &QItemSelectionModel::currentChanged, live_,
            &LiveResults::ScheduleRefresh);

    PanelWeb = new QLabel(StatusBar1);
    PanelWeb->setObjectName(u"PanelWeb"_s);
    PanelWeb->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusBar1->addPermanentWidget(PanelWeb);
    PanelWeb->hide();
    ApplyWebPort(services_.webPort >= 0 ? services_.webPort : settings_.webPort);
}

void FormMain::sbBoardClick() {
    live_->ToggleScoreboard(settingsFile_);
}

bool FormMain::ApplyWebPort(int port) {
    if (port <= 0 || port > 65535) {
        live_->StopServer();
        PanelWeb->hide();
        return false;
    }
    if (live_->ServerRunning() && live_->ServerPort() == port) {
        PanelWeb->setText(u"Live: "_s + LivePageUrl());
        return true;
    }
    QString error;
    if (!live_->StartServer(static_cast<quint16>(port), &error)) {
        // Timing goes on; the operator sees why the page is not there.
        qWarning("%s", qUtf8Printable(error));
        PanelWeb->setStyleSheet(u"QLabel { background: red; color: white; padding: 0 6px; }"_s);
        PanelWeb->setText(error);
        PanelWeb->setToolTip(error);
        PanelWeb->show();
        return false;
    }
    PanelWeb->setStyleSheet(QString());
    PanelWeb->setText(u"Live: "_s + LivePageUrl());
    PanelWeb->setToolTip(u"Live-Ergebnisse im Netz"_s);
    PanelWeb->show();
    return true;
}

QString FormMain::LivePageUrl() const {
    if (!live_ || !live_->ServerRunning()) {
        return {};
    }
    const QList<web::LanAddress> addresses = web::LanAddresses();
    QHostAddress address;
    for (const web::LanAddress& a : addresses) {
        if (a.address.toString() == settings_.webAddress) {
            address = a.address;
        }
    }
    if (address.isNull() && !addresses.isEmpty()) {
        address = addresses.first().address;
    }
    if (address.isNull()) {
        // Without a network the page is there for this computer alone.
        address = QHostAddress(QHostAddress::LocalHost);
    }
    return web::PageUrl(address, live_->ServerPort());
}

} // namespace app
