/*
 * Fills the connection settings dialog from the in-memory settings and, on a save, takes the
 * controls back into them and then writes the file. RTU with ASCII and TCP with UDP share their
 * code through SerialPage and NetPage, small bundles of control pointers that the fill and take
 * methods work on. Filling happens in the constructor before any signal is connected, so FormShow
 * brings the dependent controls up to date when the dialog is shown. TLS edits wait in tls_ and
 * all other edits in the controls until RzBitBtn1Click. That method collects everything in a copy,
 * may still refuse there, and only then changes settings_.
 */
#include "app/select_protocol.h"

#include "app/main_window.h"
#include "app/tls_dialog.h"
#include "core/work_mode.h"
#include "transport/serial_posix.h"
#include "transport/socket_util.h"
#include "ui_select_protocol.h"

#include <QAbstractItemView>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <algorithm>
#include <limits>
#include <utility>

namespace orvane {

namespace {

const QColor kTeal(0x00, 0x80, 0x80);

// The length goes along because a string_view need not end in a null character. The bytes are read
// as UTF-8, which is also what S() produces, so a text survives the way into a control and back.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s) {
    return s.toStdString();
}

template <std::size_t N>
void FillList(QComboBox* box, const std::array<std::string_view, N>& list) {
    // Adding to the emptied box selects its first entry by itself, so callers set the wanted index
    // after this call.
    box->clear();
    for (std::string_view text : list) {
        box->addItem(Q(text));
    }
}

// An index of a drop-down list, or `fallback` when nothing is selected.
std::int32_t IndexOr(const QComboBox* box, std::int32_t fallback) {
    // Qt reports -1 for no selection; the fallback, as the callers use it, is the stored value,
    // which a save then leaves alone.
    const int index = box->currentIndex();
    return index >= 0 ? index : fallback;
}

// A numeric field's value. The user may have emptied it: that counts as `emptyValue`.
int SpinValue(QSpinBox* box, int emptyValue) {
    // The emptiness test has to come before interpretText(), which would replace an empty text
    // with an earlier value. For a typed number interpretText() makes value() match the text even
    // if the field still has the focus.
    if (box->cleanText().trimmed().isEmpty()) {
        return emptyValue;
    }
    box->interpretText();
    return box->value();
}

int SpinValue(QSpinBox* box) {
    return SpinValue(box, box->value());
}

// Item data role under which FillPorts stores the device of a by-id name and PortItemDelegate
// finds it again.
constexpr int kDeviceRole = Qt::UserRole + 1;

// Shows a stable port name with the device it points to: "/dev/serial/by-id/usb-… (ttyUSB0)".
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only the text drawn in the drop-down gets the device added. The item's own text stays the
    // bare name, and that is what goes into the edit field and is saved.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString device = index.data(kDeviceRole).toString();
        if (!device.isEmpty()) {
            option->text += QStringLiteral("  (") + device + QLatin1Char(')');
        }
    }
};

// Two port names naming the same device ("ttyUSB0" and "/dev/ttyUSB0").
bool SamePort(const QString& entry, const QString& stored) {
    const QString a = entry.trimmed();
    const QString b = stored.trimmed();
    // A blank name matches nothing, so FillPorts leaves the box without a selection when no port
    // is stored.
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    return a == b || serial::DevicePath(S(a)) == serial::DevicePath(S(b));
}

QString Loopback(bool ipv4) {
    return ipv4 ? QStringLiteral("127.0.0.1") : QStringLiteral("::1");
}

// `first` (when not empty), the loopback address, then the computer's own addresses, each once;
// the box shows `first`.
void FillAddressBox(QComboBox* box, bool ipv4, const QString& first) {
    QStringList items;
    if (!first.isEmpty()) {
        items << first;
    }
    items << Loopback(ipv4) << TSelectProtocolForm::LocalAddresses(ipv4);
    items.removeDuplicates();
    box->clear();
    box->addItems(items);
    if (first.isEmpty()) {
        // addItems() on an empty box selects entry 0, here the loopback address. Without this
        // reset an unset address would show, and be saved, as the loopback.
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    } else {
        box->setCurrentIndex(0);
    }
}

} // namespace

// Indexed by work mode, in step with ModePages. The entries stay untranslated source texts,
// because they are built at program start; cb_SelectProtocolChange looks up the translation when
// it shows one, using the same context name.
const std::array<QString, 8> TSelectProtocolForm::ModeDescriptions = {
    QString::fromUtf8(
        QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus TCP协议格式通过TCP/IP通讯")),
    QString::fromUtf8(
        QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus UDP协议格式通过UDP/IP通讯")),
    QString::fromUtf8(QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus RTU协议格式通过串口通讯")),
    QString::fromUtf8(
        QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus ASCII协议格式通过串口通讯")),
    QString::fromUtf8(
        QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus RTU协议格式通过TCP/IP通讯")),
    QString::fromUtf8(
        QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus RTU协议格式通过UDP/IP通讯")),
    QString::fromUtf8(
        QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus ASCII协议格式通过TCP/IP通讯")),
    QString::fromUtf8(
        QT_TRANSLATE_NOOP("TSelectProtocolForm", "按Modbus ASCII协议格式通过UDP/IP通讯")),
};

std::function<QStringList()> TSelectProtocolForm::PortListSource;
QString TSelectProtocolForm::ByIdFolder = QStringLiteral("/dev/serial/by-id");

TSelectProtocolForm::TSelectProtocolForm(Settings& settings, std::filesystem::path iniFileName,
                                         QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TSelectProtocolForm>()), settings_(settings),
      iniFileName_(std::move(iniFileName)), tls_(settings.Tls) {
    ui_->setupUi(this);
    setFont(WindowFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    QPalette teal = ui_->SelInfo->palette();
    teal.setColor(QPalette::WindowText, kTeal);
    ui_->SelInfo->setPalette(teal);

    // Has to run before the connections below. With cbTlsClick already connected, ticking cbTls
    // for a stored port 502 would turn the field to 802, and the IP version buttons would refill
    // the address boxes.
    aInit();

    auto& u = *ui_;
    connect(u.cb_SelectProtocol, &QComboBox::currentIndexChanged, this,
            [this] { cb_SelectProtocolChange(); });
    connect(u.cbSetup, &QCheckBox::toggled, this, [this] { cbSetupClick(); });
    connect(u.cbUdpSetup, &QCheckBox::toggled, this, [this] { cbUdpSetupClick(); });
    // The button toggles both when IPv4 is chosen and when it is left for IPv6, so one connection
    // per page covers both directions.
    connect(u.RBTcpIP4, &QRadioButton::toggled, this, [this] { RefillAddresses(TcpPage()); });
    connect(u.RBUdpIP4, &QRadioButton::toggled, this, [this] { RefillAddresses(UdpPage()); });
    connect(u.RzBitBtn1, &QPushButton::clicked, this, [this] { RzBitBtn1Click(); });
    connect(u.cbTls, &QCheckBox::toggled, this, [this] { cbTlsClick(); });
    connect(u.btnTls, &QToolButton::clicked, this, [this] { btnTlsClick(); });
    // Long entries (by-id names, IPv6 addresses) never widen the dialog; the drop-down of a
    // port box is wide enough to show a by-id name with its device.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(6);
    }
    for (TPortComboBox* box : {u.CB_Comm, u.CB_Comm2}) {
        box->view()->setMinimumWidth(380);
        box->view()->setTextElideMode(Qt::ElideMiddle);
        box->setItemDelegate(new PortItemDelegate(box));
        box->BeforePopup = [box] { FillPorts(box, box->currentText().trimmed()); };
    }
    // An emptied number field counts as its default, also once focus has left it (the field
    // would otherwise put its previous value back).
    for (QSpinBox* box :
         {u.edtPort, u.edtUdpPort, u.edtBoundPort, u.edtUdpBoundPort, u.edt_TCPConnectTimeout}) {
        box->installEventFilter(this);
    }

    // Single border: the size is fixed, at least the designed client area.
    const QSize hint = sizeHint();
    // The larger of the two counts in each direction: a hint of 240 by 410 gives 265 by 410, so
    // longer captions or a larger font still fit.
    setFixedSize(std::max(265, hint.width()), std::max(395, hint.height()));
}

// Defined here and not in the header, since unique_ptr needs the complete Ui class to delete it
// and the header only declares that class.
TSelectProtocolForm::~TSelectProtocolForm() = default;

bool TSelectProtocolForm::Execute(Settings& settings, const std::filesystem::path& iniFileName,
                                  QWidget* parent) {
    TSelectProtocolForm dialog(settings, iniFileName, parent);
    // Accepted also covers a save whose file could not be written: the settings in memory are new
    // all the same.
    return dialog.exec() == QDialog::Accepted;
}

TSelectProtocolForm::SerialPage TSelectProtocolForm::RtuPage() const {
    auto& u = *ui_;
    // Filled by position, so the order must follow the members of SerialPage. Byte size, parity
    // and stop bits are all QComboBox pointers, and swapping two of them would still compile.
    return {u.CB_Comm, u.CB_BaudRate, u.CB_ByteSize, u.CB_Parity,          u.CB_StopBits,
            u.edt_RI,  u.ckb_CTS,     u.ckb_DSR,     tr("Modbus RTU 串口")};
}

TSelectProtocolForm::SerialPage TSelectProtocolForm::AsciiPage() const {
    auto& u = *ui_;
    return {u.CB_Comm2, u.CB_BaudRate2, u.CB_ByteSize2, u.CB_Parity2,           u.CB_StopBits2,
            u.edt_RI2,  u.ckb_CTS2,     u.ckb_DSR2,     tr("Modbus ASCII 串口")};
}

TSelectProtocolForm::NetPage TSelectProtocolForm::TcpPage() const {
    auto& u = *ui_;
    // Filled by position like the serial pages: remote address and port, local address and port,
    // the IPv4 and IPv6 buttons, then the check box for the local address.
    return {u.edtIP, u.edtPort, u.edtBoundIP, u.edtBoundPort, u.RBTcpIP4, u.RBTcpIP6, u.cbSetup};
}

TSelectProtocolForm::NetPage TSelectProtocolForm::UdpPage() const {
    auto& u = *ui_;
    return {u.edtUdpIP, u.edtUdpPort, u.edtUdpBoundIP, u.edtUdpBoundPort,
            u.RBUdpIP4, u.RBUdpIP6,   u.cbUdpSetup};
}

void TSelectProtocolForm::aInit() {
    // Every page shows what the program runs with, so a save after a failed write of the file
    // never brings back the file's older values. A local address that is only the start's
    // default shows empty: binding to any address, unless the user chose one.
    NetLinkSettings tcp = settings_.TcpSettings;
    NetLinkSettings udp = settings_.UdpSettings;
    if (!settings_.TcpBoundIPChosen) {
        tcp.BoundIP.clear();
    }
    if (!settings_.UdpBoundIPChosen) {
        udp.BoundIP.clear();
    }
    FillNetPage(TcpPage(), tcp);
    FillNetPage(UdpPage(), udp);
    FillSerialPage(RtuPage(), settings_.RtuSettings);
    FillSerialPage(AsciiPage(), settings_.AsciiSettings);

    auto& u = *ui_;
    const bool validMode =
        settings_.WorkMode >= 0 && settings_.WorkMode < u.cb_SelectProtocol->count();
    // A stored mode the box has no entry for shows as the first one, and a save then stores 0. The
    // page and description follow in FormShow.
    u.cb_SelectProtocol->setCurrentIndex(validMode ? settings_.WorkMode : 0);
    u.Edt_Interval->setValue(settings_.RequestTimeout);
    u.Edt_Delay->setValue(settings_.DataDelay);
    u.edt_TCPConnectTimeout->setValue(settings_.TCPConnectTimeout);
    u.cbTls->setChecked(settings_.Tls.Enabled);
}

void TSelectProtocolForm::FillNetPage(const NetPage& page, const NetLinkSettings& s) {
    // The family flag is true for IPv4. It decides which own addresses are offered, while the
    // stored address is shown whatever its family.
    FillAddressBox(page.BoundIP, s.IP4_6, Q(s.BoundIP));
    FillAddressBox(page.IP, s.IP4_6, Q(s.IP));
    page.Port->setValue(s.Port);
    page.BoundPort->setValue(s.BoundPort);
    page.Setup->setChecked(s.BoundFlag);
    page.Ip4->setChecked(s.IP4_6);
    page.Ip6->setChecked(!s.IP4_6);
}

void TSelectProtocolForm::RefillAddresses(const NetPage& page) {
    const bool ipv4 = page.Ip4->isChecked();
    // currentText() returns a copy, so the text outlives the clearing of the box. An address of
    // the other family stays on top until the user replaces it; only the entries offered below it
    // change.
    FillAddressBox(page.IP, ipv4, page.IP->currentText().trimmed());
    FillAddressBox(page.BoundIP, ipv4, page.BoundIP->currentText().trimmed());
}

void TSelectProtocolForm::FillPorts(TPortComboBox* box, const QString& keep) {
    const QList<PortEntry> ports = PortEntries();
    // Clearing and refilling would otherwise signal passing selections, such as the first port, to
    // whatever listens to the box.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const PortEntry& p : ports) {
        box->addItem(p.Name);
        box->setItemData(box->count() - 1, p.Device, kDeviceRole);
        if (!p.Device.isEmpty()) {
            box->setItemData(box->count() - 1, p.Device, Qt::ToolTipRole);
        }
    }
    // The stored or typed name stays in the box even when the list does not hold it.
    int match = -1;
    for (int i = 0; i < box->count() && match < 0; ++i) {
        if (SamePort(box->itemText(i), keep)) {
            match = i;
        }
    }
    // A match puts the list's spelling into the box: a stored "/dev/ttyUSB0" shows as "ttyUSB0"
    // where the list has it so, and a save takes that form. Without a match, -1 undoes the
    // automatic selection of the first port before the kept name goes in.
    box->setCurrentIndex(match);
    if (match < 0) {
        box->setEditText(keep);
    }
}

void TSelectProtocolForm::FillSerialPage(const SerialPage& page, const SerialLinkSettings& s) {
    FillPorts(page.Comm, Q(s.Comm).trimmed());

    FillList(page.BaudRate, BaudRateTexts);
    // The custom rate is listed even while a standard one is in use, so the user can go back to
    // it. It lands at index 21, right after the standard entries, which is what kCustomBaudIndex
    // relies on.
    if (s.CustomBaudRate != 0) {
        page.BaudRate->addItem(QString::number(s.CustomBaudRate));
    }
    const int baudIndex = s.BandRate == kCustomBandRate ? kCustomBaudIndex : s.BandRate;
    // With a custom rate of 250000 the box has 22 entries and index 21 is selected. If the custom
    // rate is marked as chosen but is 0, there are only 21 entries, 21 < 21 fails, and nothing is
    // selected.
    page.BaudRate->setCurrentIndex(baudIndex < page.BaudRate->count() ? baudIndex : -1);

    FillList(page.StopBits, StopBitsTexts);
    FillList(page.ByteSize, ByteSizeTexts);
    FillList(page.Parity, ParityTexts);
    // A stored index outside its list leaves the box without a selection; TakeSerialPage then
    // keeps the stored number through IndexOr.
    page.StopBits->setCurrentIndex(s.StopBits);
    page.ByteSize->setCurrentIndex(s.ByteSize);
    page.Parity->setCurrentIndex(s.Parity);
    page.Cts->setChecked(s.Outx_CtsFlow);
    page.Dsr->setChecked(s.Outx_DsrFlow);
    page.RI->setValue(s.RI);
}

void TSelectProtocolForm::FormShow() {
    ui_->pcMod->tabBar()->hide();
    // Run by hand because aInit set the controls before their signals were connected. cbTlsClick
    // is not among them: with TLS on and a stored port 502 it would change the port just by
    // opening the dialog.
    cbSetupClick();
    cbUdpSetupClick();
    cb_SelectProtocolChange();
}

bool TSelectProtocolForm::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QSpinBox*>(watched);
    const bool leaving = event->type() == QEvent::FocusOut ||
                         (event->type() == QEvent::KeyPress &&
                          (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                           static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter));
    if (box != nullptr && leaving && box->cleanText().trimmed().isEmpty()) {
        auto& u = *ui_;
        const int standIn = box == u.edt_TCPConnectTimeout ? kEmptyConnectTimeout
                            : (box == u.edtBoundPort || box == u.edtUdpBoundPort) ? 0
                                                                                  : kEmptyPortValue;
        box->setValue(standIn);
    }
    // The event goes on to the field, which still needs it to lose the focus or to handle Enter.
    return QDialog::eventFilter(watched, event);
}

void TSelectProtocolForm::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; the state is refreshed only when the program itself shows the dialog.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void TSelectProtocolForm::cbSetupClick() {
    // Greyed fields keep their contents, and a save still stores them; whether they apply is
    // stored separately as BoundFlag.
    const bool on = ui_->cbSetup->isChecked();
    ui_->edtBoundIP->setEnabled(on);
    ui_->edtBoundPort->setEnabled(on);
}

void TSelectProtocolForm::cbUdpSetupClick() {
    const bool on = ui_->cbUdpSetup->isChecked();
    ui_->edtUdpBoundIP->setEnabled(on);
    ui_->edtUdpBoundPort->setEnabled(on);
}

void TSelectProtocolForm::cb_SelectProtocolChange() {
    const int mode = ui_->cb_SelectProtocol->currentIndex();
    // No selection gives -1, which must not reach the two tables indexed below.
    if (mode < 0 || mode >= static_cast<int>(ModePages.size())) {
        return;
    }
    const auto m = static_cast<std::size_t>(mode);
    ui_->pcMod->setCurrentIndex(ModePages[m]);
    // TLS carries the Modbus TCP frames only.
    const bool tcpMode = mode == static_cast<int>(WorkMode::ModbusTcp);
    // Mode 4, RTU over TCP/IP, shows the TCP page as well, so the TLS controls are greyed there
    // and not hidden. The check mark itself stays and is saved in every mode.
    ui_->cbTls->setEnabled(tcpMode);
    ui_->btnTls->setEnabled(tcpMode);
    ui_->SelInfo->setText(QCoreApplication::translate("TSelectProtocolForm",
                                                      ModeDescriptions[m].toUtf8().constData()));
}

std::optional<std::int32_t> TSelectProtocolForm::ParseCustomBaudRate(const QString& text) {
    // The namespace has to be named, since inside the class the plain name finds this method and
    // hides the function of the same name.
    return orvane::ParseCustomBaudRate(S(text));
}

std::optional<QString> TSelectProtocolForm::TakeSerialPage(const SerialPage& page,
                                                           SerialLinkSettings& s) const {
    // Written to `s` at once, as are the fields after the rate, even when the rate is refused. The
    // caller therefore passes part of a copy and not the live settings.
    s.Comm = S(page.Comm->currentText().trimmed());
    std::optional<QString> error;

    // The box's choice: a standard entry, the appended custom entry, or a typed text (which
    // leaves the last picked index behind, so the index alone does not tell).
    const QString text = page.BaudRate->currentText().trimmed();
    int index = page.BaudRate->currentIndex();
    if (index < 0 || page.BaudRate->itemText(index) != text) {
        index = -1;
        // Only the standard entries are searched, so a typed rate that equals one of them is
        // stored as that entry. After picking an entry and typing 250000 instead, the texts
        // differ, the search finds nothing, and the text is parsed as a custom rate.
        for (int i = 0; i < static_cast<int>(BaudRateTexts.size()); ++i) {
            if (page.BaudRate->itemText(i) == text) {
                index = i;
                break;
            }
        }
    }
    if (index >= 0 && index < static_cast<int>(BaudRateTexts.size())) {
        // CustomBaudRate is left alone, so the last custom rate is still offered the next time the
        // dialog opens.
        s.BandRate = index;
        s.BaudText = std::string(BaudRateTexts[static_cast<std::size_t>(index)]);
    } else {
        const std::optional<std::int32_t> rate = ParseCustomBaudRate(text);
        if (rate) {
            s.BandRate = kCustomBandRate;
            s.CustomBaudRate = *rate;
            s.BaudText = std::to_string(*rate);
        } else {
            error = tr("%1的波特率“%2”不是有效的整数。\n"
                       "请从列表中选择一个波特率，或输入一个正整数（例如 250000）。\n"
                       "设置未保存。")
                        .arg(page.Name, text);
        }
    }

    // Reached after a refused rate too: for the page of a mode not chosen, the caller drops the
    // error and keeps these values.
    s.StopBits = IndexOr(page.StopBits, s.StopBits);
    s.ByteSize = IndexOr(page.ByteSize, s.ByteSize);
    s.Parity = IndexOr(page.Parity, s.Parity);
    s.Outx_CtsFlow = page.Cts->isChecked();
    s.Outx_DsrFlow = page.Dsr->isChecked();
    s.RI = SpinValue(page.RI);
    return error;
}

NetLinkSettings TSelectProtocolForm::TakeNetPage(const NetPage& page,
                                                 const NetLinkSettings& old) const {
    // Starting from the old values keeps any field that has no control on the page.
    NetLinkSettings s = old;
    s.IP = S(page.IP->currentText().trimmed());
    s.BoundIP = S(page.BoundIP->currentText().trimmed());
    s.Port = SpinValue(page.Port, kEmptyPortValue);
    s.BoundPort = SpinValue(page.BoundPort, 0);
    s.IP4_6 = page.Ip4->isChecked();
    s.BoundFlag = page.Setup->isChecked();
    return s;
}

void TSelectProtocolForm::cbTlsClick() {
    QSpinBox* port = ui_->edtPort;
    // An emptied field counts as 502 here, so ticking TLS over it puts in 802. A port such as 1502
    // matches neither case and stays.
    const int now = SpinValue(port, kEmptyPortValue);
    if (ui_->cbTls->isChecked() && now == kEmptyPortValue) {
        port->setValue(kTlsPort);
    } else if (!ui_->cbTls->isChecked() && now == kTlsPort) {
        port->setValue(kEmptyPortValue);
    }
}

void TSelectProtocolForm::btnTlsClick() {
    // Without a result tls_ keeps its values. An accepted edit goes into tls_ alone and reaches
    // settings_ only with a save of this dialog.
    if (const std::optional<TlsLinkSettings> edited = TTlsSettingsForm::Edit(tls_, this)) {
        tls_ = *edited;
    }
}

TlsLinkSettings TSelectProtocolForm::TlsValues() const {
    TlsLinkSettings t = tls_;
    // The check box decides over the Enabled value in tls_, which may date from before the user
    // last toggled it.
    t.Enabled = ui_->cbTls->isChecked();
    return t;
}

void TSelectProtocolForm::ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Yes, this);
    box.exec();
}

bool TSelectProtocolForm::RzBitBtn1Click() {
    auto& u = *ui_;
    // Everything is taken into a copy first: a refused entry leaves the settings in memory and
    // the file exactly as they were.
    Settings next = settings_;
    next.WorkMode = IndexOr(u.cb_SelectProtocol, next.WorkMode);
    // Only the serial page of the chosen mode must hold a valid rate; the other page's bad
    // text is no reason to refuse the save (it keeps its previous rate).
    const int chosenPage = ModePages[static_cast<std::size_t>(std::clamp(next.WorkMode, 0, 7))];
    // The pointers lead into `next`, so both pages write to the copy. With mode 2 the chosen page
    // is 2: a bad RTU rate stops the save and a bad ASCII rate does not. With mode 4 it is page 0,
    // and neither serial page can stop it.
    for (const auto& [page, target, pageIndex] :
         {std::tuple{RtuPage(), &next.RtuSettings, kPageRtu},
          std::tuple{AsciiPage(), &next.AsciiSettings, kPageAscii}}) {
        const SerialLinkSettings before = *target;
        if (const std::optional<QString> error = TakeSerialPage(page, *target)) {
            if (pageIndex != chosenPage) {
                // These three describe one rate and go back together; the port, parity and other
                // fields just taken from the page stay.
                target->BandRate = before.BandRate;
                target->CustomBaudRate = before.CustomBaudRate;
                target->BaudText = before.BaudText;
                continue;
            }
            ShowError(*error);
            // The refused rate belongs to the chosen mode, whose page is the one in view, so its
            // field can take the focus. Returning here leaves settings_ untouched.
            page.BaudRate->setFocus();
            return false;
        }
    }
    next.TcpSettings = TakeNetPage(TcpPage(), next.TcpSettings);
    next.TCPConnectTimeout = SpinValue(u.edt_TCPConnectTimeout, kEmptyConnectTimeout);
    next.UdpSettings = TakeNetPage(UdpPage(), next.UdpSettings);
    next.RequestTimeout = SpinValue(u.Edt_Interval);
    next.DataDelay = SpinValue(u.Edt_Delay);
    next.Tls = TlsValues();

    // Nothing below refuses the save any more. Only the members this dialog edits are copied, so
    // everything else in settings_ stays as it is.
    settings_.WorkMode = next.WorkMode;
    settings_.RtuSettings = next.RtuSettings;
    settings_.AsciiSettings = next.AsciiSettings;
    settings_.TcpSettings = next.TcpSettings;
    settings_.TCPConnectTimeout = next.TCPConnectTimeout;
    settings_.UdpSettings = next.UdpSettings;
    settings_.RequestTimeout = next.RequestTimeout;
    settings_.DataDelay = next.DataDelay;
    settings_.Tls = next.Tls;
    // From now on the local addresses count as the user's choice, an empty one included. If these
    // stayed false, aInit would show the saved address as empty at the next opening.
    settings_.TcpBoundIPChosen = true;
    settings_.UdpBoundIPChosen = true;

    // Written from settings_, so the assignments above have to come first. They are not taken back
    // if the write fails: the program goes on with the new values, as the warning's last line
    // tells the user.
    const SettingsWriteResult written = WriteLinkSettings(iniFileName_, settings_);
    if (!written) {
        const QString file = QString::fromStdString(iniFileName_.string());
        QString why;
        switch (written.Outcome) {
        case SettingsWriteOutcome::ReadOnly:
            why = tr("设置文件为只读，设置未保存：\n%1").arg(file);
            break;
        case SettingsWriteOutcome::NotReadable:
            why = tr("设置文件无法完整读取，为免丢失其内容，设置未保存：\n%1").arg(file);
            break;
        // Every other failure shows the error text from the write, which is converted from the
        // system's local encoding.
        default:
            why = tr("设置文件无法写入，设置未保存：\n%1\n%2")
                      .arg(file, QString::fromLocal8Bit(written.Error.c_str()));
            break;
        }
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        why + QLatin1Char('\n') + tr("新的设置只在本次运行中有效。"),
                        QMessageBox::Yes, this);
        box.exec();
    }
    // Closes the dialog after a failed write too, once the warning has been read.
    accept();
    return true;
}

void TSelectProtocolForm::GetComPortList(QStringList& list) {
    if (PortListSource) {
        // A set source replaces the system's list entirely; its names are appended in the order
        // given, neither sorted nor cleared of duplicates.
        list << PortListSource();
        return;
    }
    QStringList ports;
    for (const std::string& name : serial::SystemPorts()) {
        ports << QString::fromStdString(name);
    }
    ports.removeDuplicates();
    // ttyS2 before ttyS10
    QCollator order;
    order.setNumericMode(true);
    std::sort(ports.begin(), ports.end(),
              [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    list << ports;
}

QList<PortEntry> TSelectProtocolForm::PortEntries() {
    QList<PortEntry> entries;
    QStringList ports;
    GetComPortList(ports);
    for (const QString& p : ports) {
        // Device stays empty, so the delegate draws the name without an addition.
        entries.append({p, QString()});
    }
    const QDir byId(ByIdFolder);
    // A link to a serial device leads to no regular file, so QDir::Files alone would pass it over;
    // QDir::System brings it in. If the folder does not exist the list is empty and only the plain
    // ports remain.
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink()) {
            continue;
        }
        // A link to "../../ttyUSB0" gives "ttyUSB0" for display. The entry's name is the path of
        // the link itself, so a saved name still finds the adapter when it comes up under another
        // number.
        const QString device = QFileInfo(link.symLinkTarget()).fileName();
        entries.append({link.absoluteFilePath(), device});
    }
    return entries;
}

QStringList TSelectProtocolForm::LocalAddresses(bool ipv4) {
    QStringList addresses;
    // The result may be empty, as on a computer without a network; FillAddressBox then still
    // offers the loopback address.
    for (const std::string& a : LocalInterfaceAddresses(ipv4 ? IPVersion::V4 : IPVersion::V6)) {
        addresses << QString::fromStdString(a);
    }
    return addresses;
}

} // namespace orvane
