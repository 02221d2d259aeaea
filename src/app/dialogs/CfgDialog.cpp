/*
 * Builds the settings dialog by hand with fixed geometry: rows of right-aligned labels ending
 * before x = 80, controls from x = 80, a live-results block below them, and OK and Abbrechen at
 * the bottom. FitToFont then widens the labels and shifts the controls when the font needs more
 * room. The port list comes from a bit mask, and the algorithm and wait controls follow the chosen
 * port. The web controls work out the URL and QR image again whenever the checkbox, port or
 * address changes. The answer leaves through done with kOk or kCancel.
 */
#include "CfgDialog.h"

#include "app/widgets/SpinEdit.h"
#include "app/widgets/SpinFloatEdit.h"
#include "platform/ComPortTable.h"
#include "timing/PortNumber.h"
#include "web/QrCode.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

constexpr int kControlX = 80;
constexpr int kUnitX = 147;
// The live results' rows below the timing settings; the buttons below them.
constexpr int kWebTop = 145;
constexpr int kButtonsTop = 348;
// The dialog is 348 + 36 = 384 px high.
constexpr int kDialogHeight = kButtonsTop + 36;

QLabel* RowLabel(const QString& text, int top, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(0, top, kControlX - 4, 22);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void UnitLabel(int top, QWidget* parent) {
    auto* label = new QLabel(u"Sek."_s, parent);
    label->setGeometry(kUnitX, top, 182 - kUnitX, 22);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QComboBox* DropDown(const QString& name, int top, int width, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(kControlX, top, width, 22);
    return box;
}

} // namespace

void CfgDialog::FitToFont() {
    // The rows are laid out for labels that end just left of x = 80. Where the desktop's
    // font is wider, the controls move right by what the widest label needs, and the
    // time format list grows to show its longest item.
    const QFontMetrics fm(font());
    int widest = 0;
    for (QLabel* label : findChildren<QLabel*>()) {
        // Only labels at x = 0 are row labels; the QR and URL labels sit further right and do not
        // count.
        if (label->x() == 0) {
            widest = std::max(widest, fm.horizontalAdvance(label->text()));
        }
    }
    // For example, a widest label of 90 px gives dx = 90 + 6 − 76 = 20, so every control moves 20
    // px to the right.
    const int dx = std::max(0, widest + 6 - (kControlX - 4));
    int extraList = 0;
    for (int i = 0; i < cbDigits->count(); ++i) {
        // 34 px allows for the arrow and frame around the text; for example, a 110 px item gives
        // 110 + 34 − 98 = 46 px of growth for the 98 px list.
        extraList = std::max(extraList, fm.horizontalAdvance(cbDigits->itemText(i)) + 34 - 98);
    }
    // The free space right of the list is 182 − 80 − 98 − 4 = 0 px, so any growth of the list
    // widens the dialog in full, on top of dx.
    const int grow = dx + std::max(0, extraList - (182 - kControlX - 98 - 4));
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Row labels at x = 0 grow and controls at x ≥ 80 move; the widgets at x = 4 or 36
        // (checkbox, address, QR, URL, buttons) stay where they are.
        if (child->x() == 0 && qobject_cast<QLabel*>(child)) {
            child->resize(child->width() + dx, child->height());
        } else if (child->x() >= kControlX) {
            child->move(child->x() + dx, child->y());
        }
    }
    cbDigits->resize(cbDigits->width() + std::max(0, extraList), cbDigits->height());
    // The address box spans the dialog, so it takes the whole extra width.
    cbWebAddress->resize(cbWebAddress->width() + grow, cbWebAddress->height());
    setFixedSize(182 + grow, kDialogHeight);
}

CfgDialog::CfgDialog(std::uint32_t portMask, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(u"CfgDialog"_s);
    setWindowTitle(u"Einstellungen"_s);
    setModal(true);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    setFixedSize(182, kDialogHeight);

    RowLabel(u"Uhrzeitformat:"_s, 7, this);
    cbDigits = DropDown(u"cbDigits"_s, 7, 98, this);
    cbDigits->addItems({u"HH:MM.SS,ms"_s, u"HH:MM.SS,s"_s, u"HH:MM.SS"_s});

    RowLabel(u"Lichtschranke:"_s, 29, this);
    cbPort = DropDown(u"cbPort"_s, 29, 62, this);
    cbPort->setMaxVisibleItems(20);
    cbPort->setToolTip(u"LS-Start:4-6, LS-Stop:7-8"_s);
    // Items may name their device after the number; the popup may be wider than the box.
    cbPort->view()->setMinimumWidth(120);

    RowLabel(u"Algorithmus:"_s, 51, this);
    cbAlg = DropDown(u"cbAlg"_s, 51, 62, this);
    cbAlg->addItems({u"Ein"_s, u"Aus"_s});

    RowLabel(u"Start-Sperrzeit:"_s, 73, this);
    seWait = new SpinFloatEdit(1.0, 600.0, 0.1, 1, this);
    seWait->setObjectName(u"seWait"_s);
    seWait->setGeometry(kControlX, 73, 62, 22);
    seWait->setEnabled(false);
    UnitLabel(73, this);

    RowLabel(u"AutoStart:"_s, 96, this);
    seAutoStart = new SpinEdit(5, 600, this);
    seAutoStart->setObjectName(u"seAutoStart"_s);
    seAutoStart->setGeometry(kControlX, 96, 62, 22);
    UnitLabel(96, this);

    RowLabel(u"Fertig time:"_s, 119, this);
    seFertigTime = new SpinFloatEdit(1.0, 10.0, 0.1, 1, this);
    seFertigTime->setObjectName(u"seFertigTime"_s);
    seFertigTime->setGeometry(kControlX, 119, 62, 22);
    UnitLabel(119, this);

    cbWeb = new QCheckBox(u"Live-Ergebnisse im Netz"_s, this);
    cbWeb->setObjectName(u"cbWeb"_s);
    cbWeb->setGeometry(4, kWebTop, 174, 20);
    RowLabel(u"Port:"_s, kWebTop + 22, this);
    seWebPort = new SpinEdit(1, 65535, this);
    seWebPort->setObjectName(u"seWebPort"_s);
    seWebPort->setGeometry(kControlX, kWebTop + 22, 62, 22);
    seWebPort->SetValue(8080);
    cbWebAddress = new QComboBox(this);
    cbWebAddress->setObjectName(u"cbWebAddress"_s);
    cbWebAddress->setGeometry(4, kWebTop + 46, 174, 22);
    cbWebAddress->setToolTip(u"Das Netz, in dem die Zuschauer die Seite aufrufen"_s);
    ImageQr = new QLabel(this);
    ImageQr->setObjectName(u"ImageQr"_s);
    ImageQr->setGeometry(36, kWebTop + 72, 110, 110);
    ImageQr->setAlignment(Qt::AlignCenter);
    LabWebUrl = new QLabel(this);
    LabWebUrl->setObjectName(u"LabWebUrl"_s);
    LabWebUrl->setGeometry(4, kWebTop + 184, 174, 16);
    LabWebUrl->setAlignment(Qt::AlignCenter);
    LabWebUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetWebAddresses(web::LanAddresses());

    OKBtn = new QPushButton(u"OK"_s, this);
    OKBtn->setObjectName(u"OKBtn"_s);
    OKBtn->setGeometry(4, kButtonsTop, 74, 28);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(u"Abbrechen"_s, this);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(84, kButtonsTop, 89, 28);

    FitToFont();

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, cbDigits);
    setTabOrder(cbDigits, cbPort);
    setTabOrder(cbPort, cbAlg);
    setTabOrder(cbAlg, seWait);
    setTabOrder(seWait, seAutoStart);
    setTabOrder(seAutoStart, seFertigTime);
    setTabOrder(seFertigTime, cbWeb);
    setTabOrder(cbWeb, seWebPort);
    setTabOrder(seWebPort, cbWebAddress);
    connect(cbWeb, &QCheckBox::toggled, this, &CfgDialog::UpdateWebLink);
    connect(seWebPort, &SpinEdit::valueChanged, this, &CfgDialog::UpdateWebLink);
    connect(cbWebAddress, &QComboBox::currentIndexChanged, this, &CfgDialog::UpdateWebLink);

    connect(OKBtn, &QPushButton::clicked, this, [this] { done(kOk); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(kCancel); });
    connect(cbDigits, &QComboBox::currentIndexChanged, this, &CfgDialog::cbDigitsChange);
    connect(cbPort, &QComboBox::currentIndexChanged, this, &CfgDialog::cbPortChange);

    FormCreate(portMask);
}

QStringList CfgDialog::PortItems(std::uint32_t portMask) {
    QStringList items;
    // The upper 16 bits hold the highest port number, and bit n−1 marks port n. For example,
    // 0x00030005 gives highest 3 with bits 0 and 2 set, which lists ports 1 and 3. Ports above 16
    // are never listed.
    const unsigned highest = portMask >> 16;
    for (unsigned n = 1; n <= highest && n <= 16; ++n) {
        if (portMask & (1u << (n - 1))) {
            items << platform::ComPortItemText(static_cast<int>(n));
        }
    }
    return items;
}

int CfgDialog::PortNumberOf(const QString& item) {
    return timing::PortNumberFromItem(item);
}

int CfgDialog::IndexOfPort(int port) const {
    // Starts at 1 to skip "Keine"; returns −1 when the port is not listed.
    for (int i = 1; i < cbPort->count(); ++i) {
        if (PortNumberOf(cbPort->itemText(i)) == port) {
            return i;
        }
    }
    return -1;
}

void CfgDialog::FormCreate(std::uint32_t portMask) {
    cbPort->clear();
    cbPort->addItem(u"Keine"_s);
    cbPort->addItems(PortItems(portMask));
}

void CfgDialog::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void CfgDialog::FormShow() {
    // The port list is disabled while storedAlg_ is negative.
    cbPort->setEnabled(storedAlg_ >= 0);
}

void CfgDialog::cbDigitsChange(int index) {
    // The emitted value counts down from 2 for the first format to 0 for the last.
    emit AccuracyPicked(2 - index);
}

void CfgDialog::cbPortChange(int index) {
    // Index 0 is "Keine": with no port chosen, both the algorithm and the wait time are disabled.
    cbAlg->setEnabled(index > 0);
    seWait->setEnabled(cbAlg->isEnabled());
}

void CfgDialog::SetWebAddresses(const QList<web::LanAddress>& addresses) {
    // Signals are blocked so that clearing and refilling the box does not update the link once per
    // item; it is updated once at the end.
    const QSignalBlocker block(cbWebAddress);
    cbWebAddress->clear();
    for (const web::LanAddress& a : addresses) {
        // The item data holds the bare address, which WebAddress returns and SelectWebAddress
        // searches for.
        cbWebAddress->addItem(u"%1 (%2)"_s.arg(a.address.toString(), a.interfaceName),
                              a.address.toString());
    }
    if (addresses.isEmpty()) {
        // Without a network the page is there for this computer alone.
        const QString local = QHostAddress(QHostAddress::LocalHost).toString();
        cbWebAddress->addItem(u"%1 (nur dieser Rechner)"_s.arg(local), local);
    }
    UpdateWebLink();
}

void CfgDialog::SelectWebAddress(const QString& address) {
    const int i = cbWebAddress->findData(address);
    // An address that is not listed falls back to the first entry.
    cbWebAddress->setCurrentIndex(i >= 0 ? i : 0);
    UpdateWebLink();
}

QString CfgDialog::WebAddress() const {
    return cbWebAddress->currentData().toString();
}

QString CfgDialog::WebUrl() const {
    const QHostAddress address(WebAddress());
    // With the checkbox off, or with data that is not an address, the URL is empty, and that also
    // clears the label and the QR image.
    if (!cbWeb->isChecked() || address.isNull()) {
        return {};
    }
    return web::PageUrl(address, static_cast<quint16>(seWebPort->Value()));
}

void CfgDialog::UpdateWebLink() {
    seWebPort->setEnabled(cbWeb->isChecked());
    cbWebAddress->setEnabled(cbWeb->isChecked());
    const QString url = WebUrl();
    LabWebUrl->setText(url);
    ImageQr->setPixmap(url.isEmpty() ? QPixmap() : QPixmap::fromImage(web::QrImage(url, 3)));
}

void CfgDialog::reject() {
    // Esc and the close box answer like "Abbrechen".
    done(kCancel);
}

} // namespace app
