// The connection settings dialog: its controls and defaults, the pages of the modes, the
// address and port lists (beside Qt's own lists of ports and addresses), the baud-rate entry
// and the save into memory and the settings file.
#include "app/main_window.h"
#include "app/select_protocol.h"
#include "app/tls_dialog.h"
#include "config/settings.h"
#include "ui_select_protocol.h"
#include "ui_tls_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using orvane::Settings;
using orvane::TlsLinkSettings;
using orvane::TSelectProtocolForm;
using orvane::TTlsSettingsForm;

// Decodes a UTF-8 literal, for the Chinese captions the controls are compared with.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Keeps the order of the entries, so a comparison with an expected list checks the order too.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

// findChildren searches the whole subtree, so labels inside nested frames of a page count as well.
QStringList LabelTexts(const QWidget* parent) {
    QStringList texts;
    for (const QLabel* label : parent->findChildren<QLabel*>()) {
        texts << label->text();
    }
    return texts;
}

// A file that cannot be opened and an empty file both give an empty string; tests that care about
// the difference ask QFile::exists.
QString FileText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

// Replaces the whole content. The file is closed when f goes out of scope, so the text is on disk
// by the time the caller reads it. A failed ASSERT leaves this helper but not the calling test,
// and it requires the return type void.
void WriteFile(const QString& file, const char* text) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Answers the next message box with its only button and keeps its text.
class MessageBoxCatcher {
public:
    // Create the catcher before the call that opens the box. That call does not return until the
    // box is closed, so the box has to be answered by the timer, which runs in the box's own event
    // loop. The timer is a member, so the connection ends with the catcher and cannot call into a
    // destroyed object.
    MessageBoxCatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast gives null both when no modal window is up and when the modal window is
            // something else; the timer then tries again 10 ms later.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            // Text and buttons are copied before the box is closed, because the box may no longer
            // exist once its caller goes on.
            text_ = box->text();
            buttons_ = box->standardButtons();
            box->done(QMessageBox::Yes);
            // One catcher answers one box. A second message needs a catcher of its own.
            timer_.stop();
        });
        timer_.start();
    }
    // Empty as long as no message box has appeared, which lets a test tell "no message" from a
    // message without text.
    const std::optional<QString>& Text() const { return text_; }
    QMessageBox::StandardButtons Buttons() const { return buttons_; }

private:
    QTimer timer_;
    std::optional<QString> text_;
    QMessageBox::StandardButtons buttons_;
};

// Each item of a drop-down list shows whole: chosen, in the closed box's text field; and in
// the open list, whose rows are as wide as the widest item.
void ExpectWholeItems(QComboBox* box) {
    const QFontMetrics m = box->fontMetrics();
    for (int i = 0; i < box->count(); ++i) {
        // Going through the entries changes the selection, and the box is left on its last entry.
        // A caller that needs the earlier choice must restore it.
        box->setCurrentIndex(i);
        // The option is filled by hand because the combo box's own initStyleOption is not public.
        // The editable flag matters, since styles may place the text field differently for an
        // editable box.
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.currentText = box->currentText();
        opt.editable = box->isEditable();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                         QStyle::SC_ComboBoxEditField, box);
        // 2 px of the field are set aside, so in a field of 200 px the text may be at most 198 px
        // wide.
        EXPECT_GE(field.width() - 2, m.horizontalAdvance(box->itemText(i)))
            << box->itemText(i).toStdString() << " in a field of " << field.width() << " px";
    }
    box->showPopup();
    // Lets the popup finish its layout; the row rectangles read below depend on it.
    QApplication::processEvents();
    QAbstractItemView* view = box->view();
    for (int i = 0; i < box->count(); ++i) {
        const QRect row = view->visualRect(view->model()->index(i, 0));
        // The narrower of row and viewport counts, because a row wider than the viewport is cut
        // off at its edge. 8 px are kept free beside the text.
        EXPECT_GE(std::min(row.width(), view->viewport()->width()),
                  m.horizontalAdvance(box->itemText(i)) + 8)
            << box->itemText(i).toStdString() << " in a list " << view->viewport()->width()
            << " px wide";
    }
    box->hidePopup();
}

// Gives each test an empty folder, default settings and a fixed list of ports. PortListSource and
// ByIdFolder are static members of the dialog, so what a test sets there would outlive it;
// TearDown puts both back.
class SelectProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("orvane.ini"));
        // A fixed list makes the positions predictable on any computer: ttyS0 is 0, ttyUSB0 is 1
        // and the by-id path is 2.
        TSelectProtocolForm::PortListSource = [] {
            return QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"),
                               QStringLiteral("/dev/serial/by-id/usb-FTDI-if00")};
        };
        savedByIdFolder = TSelectProtocolForm::ByIdFolder;
        // This folder does not exist, so no by-id names from the computer join the three fixed
        // ports.
        TSelectProtocolForm::ByIdFolder = dir.filePath(QStringLiteral("no-by-id"));
    }
    void TearDown() override {
        // Without a source function the dialog goes back to listing the ports of the system.
        TSelectProtocolForm::PortListSource = nullptr;
        TSelectProtocolForm::ByIdFolder = savedByIdFolder;
    }

    // Opens the dialog on the fixture's settings and file, so a save is visible in both. Showing
    // it and handling the pending events matters: the description of the mode is filled in on
    // showing, not on construction.
    std::unique_ptr<TSelectProtocolForm> Open() {
        auto form = std::make_unique<TSelectProtocolForm>(settings, ini.toStdString());
        form->show();
        QApplication::processEvents();
        return form;
    }

    // The folder and what the tests wrote into it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    QString ini;
    Settings settings;
    QString savedByIdFolder;
};

TEST_F(SelectProtocolTest, ControlsTextsAndDefaultsWithoutAFile) {
    // Constructed without being shown, unlike Open(), so that the state before the first showing
    // can be checked.
    TSelectProtocolForm form(settings, ini.toStdString());
    auto& u = form.ui();
    EXPECT_EQ(form.windowTitle(), U("选择通讯方式"));
    EXPECT_EQ(Items(u.cb_SelectProtocol),
              (QStringList{"Modbus TCP", "Modbus UDP", "Modbus RTU", "Modbus ASCII",
                           U("Modbus RTU(TCP通讯)"), U("Modbus RTU(UDP通讯)"),
                           U("Modbus ASCII(TCP通讯)"), U("Modbus ASCII(UDP通讯)")}));
    // Until the dialog is shown, the description keeps its design caption.
    EXPECT_EQ(u.SelInfo->text(), U("选择的通讯方式"));
    EXPECT_EQ(u.SelInfo->palette().color(QPalette::WindowText), QColor(0, 128, 128));
    // ASSERT, because the loop below reads four tabs. Eight modes share these four pages.
    ASSERT_EQ(u.pcMod->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(u.pcMod->tabText(i), (QStringList{"TCP", "UDP", "RTU", "ASCII"}[i]));
    }
    EXPECT_EQ(u.RzBitBtn1->text(), U("保存退出"));
    EXPECT_EQ(form.size(), QSize(265, 395));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()); // single border: not resizable

    EXPECT_TRUE(LabelTexts(&form).contains(U("通讯协议：")));
    for (const char* text : {"远程 IP", "端口", "连接超时", "毫秒", "本机 IP"}) {
        // Labels are looked up under their own page, so the same caption on another page does not
        // satisfy the check.
        EXPECT_TRUE(LabelTexts(u.TabTCP).contains(U(text))) << text;
    }
    for (const char* text : {"远程 IP", "端口", "本地 IP"}) {
        EXPECT_TRUE(LabelTexts(u.TabUDP).contains(U(text))) << text;
    }
    for (QWidget* page : {u.TabRTU, u.TabASCII}) {
        for (const char* text : {"串口", "波特率", "数据位", "校验位", "停止位", "RI"}) {
            EXPECT_TRUE(LabelTexts(page).contains(U(text))) << text;
        }
    }
    for (const char* text : {"请求超时", "数据间隔", "ms"}) {
        EXPECT_TRUE(LabelTexts(u.RzPanel1).contains(U(text))) << text;
    }

    // TCP page: the dialog's defaults of the TCP section (local address empty).
    EXPECT_EQ(u.edtIP->currentText(), "127.0.0.1");
    EXPECT_EQ(u.edtBoundIP->currentText(), "");
    EXPECT_EQ(u.edtPort->value(), 502);
    EXPECT_EQ(u.edtBoundPort->value(), 0);
    EXPECT_EQ(u.edt_TCPConnectTimeout->value(), 3000);
    EXPECT_TRUE(u.RBTcpIP4->isChecked());
    EXPECT_FALSE(u.RBTcpIP6->isChecked());
    EXPECT_FALSE(u.cbSetup->isChecked());
    EXPECT_EQ(u.cbSetup->text(), U("本机参数"));
    EXPECT_TRUE(u.edtIP->isEditable());
    EXPECT_TRUE(u.edtBoundIP->isEditable());
    EXPECT_EQ(u.edtIP->toolTip(), U("Romote（Server端、从站） IP\n输入Modbus TCP Server端IP"));
    EXPECT_EQ(u.edt_TCPConnectTimeout->toolTip(), U("连接服务器最长等待时间 \n默认 3000 毫秒"));
    EXPECT_EQ(u.cbSetup->toolTip(), U("选中修改本机参数（默认无需选择）"));
    EXPECT_EQ(u.cbUdpSetup->toolTip(), U("选中修改本机参数"));
    EXPECT_EQ(u.RBTcpIP4->text(), "IPv4");
    EXPECT_EQ(u.RBTcpIP6->text(), "IPv6");
    EXPECT_EQ(u.edtUdpIP->currentText(), "127.0.0.1");
    EXPECT_EQ(u.edtUdpPort->value(), 502);
    EXPECT_TRUE(u.RBUdpIP4->isChecked());

    // Serial pages from the in-memory defaults.
    for (auto [baud, byteSize, parity, stopBits, ri, comm, cts, dsr, dtr, rts] :
         {std::tuple{u.CB_BaudRate, u.CB_ByteSize, u.CB_Parity, u.CB_StopBits, u.edt_RI, u.CB_Comm,
                     u.ckb_CTS, u.ckb_DSR, u.ckb_DTR, u.ckb_RTS},
          std::tuple{u.CB_BaudRate2, u.CB_ByteSize2, u.CB_Parity2, u.CB_StopBits2, u.edt_RI2,
                     u.CB_Comm2, u.ckb_CTS2, u.ckb_DSR2, u.ckb_DTR2, u.ckb_RTS2}}) {
        // The expected list is built from the shared table of standard rates, so it grows with
        // that table; the texts are taken with their explicit length.
        QStringList rates;
        for (auto r : orvane::BaudRateTexts) {
            rates << QString::fromUtf8(r.data(), static_cast<qsizetype>(r.size()));
        }
        rates << "112000"; // the stored custom rate, offered as the 22nd entry
        EXPECT_EQ(Items(baud), rates);
        EXPECT_EQ(baud->currentText(), "9600");
        EXPECT_TRUE(baud->isEditable());
        EXPECT_TRUE(comm->isEditable());
        EXPECT_FALSE(byteSize->isEditable());
        EXPECT_EQ(Items(byteSize), (QStringList{"5", "6", "7", "8"}));
        EXPECT_EQ(Items(parity), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
        EXPECT_EQ(Items(stopBits), (QStringList{"1", "1.5", "2"}));
        // The stored value is a position in this list and not the number of bits: a page left
        // untouched is later saved as ByteSize=3, the entry "8".
        EXPECT_EQ(byteSize->currentText(), "8");
        EXPECT_EQ(parity->currentText(), "None");
        EXPECT_EQ(stopBits->currentText(), "1");
        EXPECT_EQ(ri->value(), 100);
        EXPECT_EQ(ri->minimum(), 1);
        EXPECT_EQ(ri->maximum(), 65535);
        EXPECT_EQ(ri->toolTip(), "ReadIntervalTimeout(毫秒)");
        EXPECT_EQ(cts->text(), "CTS");
        EXPECT_EQ(dsr->text(), "DSR");
        EXPECT_EQ(dsr->toolTip(), U("DSR输出硬件流量控制"));
        EXPECT_FALSE(cts->isChecked());
        EXPECT_FALSE(dsr->isChecked());
        // isHidden asks for the control's own state and works before the dialog is shown;
        // isVisible would be false for all controls at this point.
        EXPECT_TRUE(dtr->isHidden());
        EXPECT_TRUE(rts->isHidden());
        // "COM1" is no port of this system: nothing is selected, and the name stays.
        EXPECT_EQ(comm->currentIndex(), -1);
        EXPECT_EQ(comm->currentText(), "COM1");
        EXPECT_EQ(Items(comm),
                  (QStringList{"ttyS0", "ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00"}));
    }

    EXPECT_EQ(u.Edt_Interval->value(), 1000);
    EXPECT_EQ(u.Edt_Delay->value(), 30); // DataDelay of the running program
    // The lower limit of 1 means a timeout or delay of 0 cannot be entered.
    for (QSpinBox* box : {u.Edt_Interval, u.Edt_Delay}) {
        EXPECT_EQ(box->minimum(), 1);
        EXPECT_EQ(box->maximum(), 65535);
    }
}

TEST_F(SelectProtocolTest, EachModeShowsItsPageAndDescription) {
    // Index is the mode, value is the page. The page follows the kind of link and not the frame
    // format: mode 5 is RTU over UDP and shows page 1, the UDP page.
    const int pages[] = {0, 1, 2, 3, 0, 1, 0, 1};
    for (int mode = 0; mode < 8; ++mode) {
        settings.WorkMode = mode;
        // A new dialog for each mode, because the stored mode is taken over when the dialog opens.
        auto form = Open();
        auto& u = form->ui();
        // With the tab bar hidden the user cannot leave the page that belongs to the chosen mode.
        EXPECT_TRUE(u.pcMod->tabBar()->isHidden());
        EXPECT_EQ(u.cb_SelectProtocol->currentIndex(), mode);
        EXPECT_EQ(u.pcMod->currentIndex(), pages[mode]) << mode;
        EXPECT_EQ(u.SelInfo->text(), TSelectProtocolForm::ModeDescriptions[mode]) << mode;
    }
    // Here format and link differ, so the page is UDP while the description names Modbus RTU.
    settings.WorkMode = 5;
    auto form = Open();
    EXPECT_EQ(form->ui().pcMod->currentWidget(), form->ui().TabUDP);
    EXPECT_EQ(form->ui().SelInfo->text(), U("按Modbus RTU协议格式通过UDP/IP通讯"));
    // Changing the selection follows at once.
    form->ui().cb_SelectProtocol->setCurrentIndex(3);
    EXPECT_EQ(form->ui().pcMod->currentWidget(), form->ui().TabASCII);
    EXPECT_EQ(form->ui().SelInfo->text(), U("按Modbus ASCII协议格式通过串口通讯"));
}

// The local address and port of TCP and of UDP each hang on a check box of their own.
TEST_F(SelectProtocolTest, LocalSideIsEnabledOnlyWhileItsBoxIsChecked) {
    auto form = Open();
    auto& u = form->ui();
    EXPECT_FALSE(u.edtBoundIP->isEnabled());
    EXPECT_FALSE(u.edtBoundPort->isEnabled());
    EXPECT_FALSE(u.edtUdpBoundIP->isEnabled());
    EXPECT_FALSE(u.edtUdpBoundPort->isEnabled());
    u.cbSetup->click();
    EXPECT_TRUE(u.edtBoundIP->isEnabled());
    EXPECT_TRUE(u.edtBoundPort->isEnabled());
    // Checking the TCP box must leave the UDP fields locked.
    EXPECT_FALSE(u.edtUdpBoundIP->isEnabled());
    u.cbUdpSetup->click();
    EXPECT_TRUE(u.edtUdpBoundIP->isEnabled());
    EXPECT_TRUE(u.edtUdpBoundPort->isEnabled());
    // A second click locks the fields again, so the box works in both directions and not just on
    // opening.
    u.cbSetup->click();
    EXPECT_FALSE(u.edtBoundIP->isEnabled());
}

TEST_F(SelectProtocolTest, NetPagesShowTheValuesInUse) {
    // The section names are written in other cases and the port in hex on purpose: 0x1F6 is 256 +
    // 240 + 6 = 502. IP4_6=1 means IPv4, 0 means IPv6.
    WriteFile(ini, "[tcp]\nIP=192.0.2.10\nPort=0x1F6\nBoundIP=192.0.2.99\nBoundPort=1502\n"
                   "BoundFlag=1\nIP4_6=1\n"
                   "[Udp]\nIP=2001:db8::5\nPort=1503\nBoundIP=\nBoundPort=7\nBoundFlag=0\n"
                   "IP4_6=0\n");
    settings = orvane::ReadAllSettings(ini.toStdString());
    // What the program runs with is shown, not what the file holds (a failed write of the file
    // must not bring back its older values at the next save).
    settings.TcpSettings.IP = "10.9.9.9";
    settings.UdpSettings.Port = 1503;
    WriteFile(ini, "[TCP]\nIP=198.51.100.1\n[UDP]\nPort=9\n");
    auto form = Open();
    auto& u = form->ui();
    EXPECT_EQ(u.edtIP->currentText(), "10.9.9.9");
    EXPECT_EQ(u.edtPort->value(), 502);
    EXPECT_EQ(u.edtBoundIP->currentText(), "192.0.2.99");
    EXPECT_EQ(u.edtBoundPort->value(), 1502);
    EXPECT_TRUE(u.cbSetup->isChecked());
    EXPECT_TRUE(u.edtBoundIP->isEnabled());
    EXPECT_TRUE(u.RBTcpIP4->isChecked());

    EXPECT_EQ(u.edtUdpIP->currentText(), "2001:db8::5");
    EXPECT_EQ(u.edtUdpPort->value(), 1503);
    EXPECT_EQ(u.edtUdpBoundIP->currentText(), "");
    // The stored local port is shown although BoundFlag is 0; the flag decides about the check box
    // and not about the value.
    EXPECT_EQ(u.edtUdpBoundPort->value(), 7);
    EXPECT_FALSE(u.cbUdpSetup->isChecked());
    EXPECT_TRUE(u.RBUdpIP6->isChecked());
    EXPECT_FALSE(u.RBUdpIP4->isChecked());

    // The stored local address first, then the loopback, then the computer's own addresses.
    QStringList expected{"192.0.2.99", "127.0.0.1"};
    expected << TSelectProtocolForm::LocalAddresses(true);
    // The stored address may also be one of the computer's own. removeDuplicates keeps the first
    // occurrence, so the stored one stays in front.
    expected.removeDuplicates();
    EXPECT_EQ(Items(u.edtBoundIP), expected);
    // Without a stored local address the start binds to 127.0.0.1, but the dialog offers
    // none: a save then binds to any address unless the user picks one.
    Settings fresh;
    EXPECT_EQ(fresh.TcpSettings.BoundIP, "127.0.0.1");
    // A second dialog on settings that were not read from a file, to compare with the stored
    // address shown above.
    TSelectProtocolForm plain(fresh, ini.toStdString());
    EXPECT_EQ(plain.ui().edtBoundIP->currentText(), "");
    EXPECT_EQ(plain.ui().edtUdpBoundIP->currentText(), "");
    // IPv6 chosen: the IPv6 loopback and addresses.
    QStringList expected6{"2001:db8::5", "::1"};
    expected6 << TSelectProtocolForm::LocalAddresses(false);
    expected6.removeDuplicates();
    EXPECT_EQ(Items(u.edtUdpIP), expected6);
}

TEST_F(SelectProtocolTest, AddressListsFollowTheIpVersion) {
    auto form = Open();
    auto& u = form->ui();
    u.edtIP->setEditText("192.0.2.1");
    // Changing the IP version refills the lists behind the editable field, which must not cost the
    // user the typed text.
    u.RBTcpIP6->click();
    EXPECT_EQ(u.edtIP->currentText(), "192.0.2.1"); // the typed host stays
    EXPECT_TRUE(Items(u.edtIP).contains("::1"));
    EXPECT_FALSE(Items(u.edtIP).contains("127.0.0.1"));
    for (const QString& a : Items(u.edtBoundIP)) {
        // An empty or malformed entry has no IPv6 protocol either, so this also keeps such entries
        // out of the list.
        EXPECT_EQ(QHostAddress(a).protocol(), QAbstractSocket::IPv6Protocol) << a.toStdString();
    }
    u.RBTcpIP4->click();
    // After the refill the typed host leads the list. Just the first two entries are compared,
    // because the others depend on the computer.
    EXPECT_EQ(Items(u.edtIP).mid(0, 2), (QStringList{"192.0.2.1", "127.0.0.1"}));

    for (bool ipv4 : {true, false}) {
        for (const QString& a : TSelectProtocolForm::LocalAddresses(ipv4)) {
            const QHostAddress address(a);
            EXPECT_EQ(address.protocol(),
                      ipv4 ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol);
            // The dialog adds the loopback address itself, so LocalAddresses has to leave it out.
            EXPECT_FALSE(address.isLoopback());
        }
    }
}

TEST_F(SelectProtocolTest, StoredPortIsSelectedByItsDeviceName) {
    struct Case {
        const char* stored;
        int index;
    };
    // Outer blanks and a leading /dev/ do not matter: "/dev/ttyUSB0" and " ttyUSB0 " both select
    // entry 1. A deeper path is matched whole and selects entry 2. An unlisted or empty name
    // selects nothing, which is -1.
    for (const Case& c :
         {Case{"ttyUSB0", 1}, Case{" ttyUSB0 ", 1}, Case{"/dev/ttyUSB0", 1},
          Case{"/dev/serial/by-id/usb-FTDI-if00", 2}, Case{"ttyUSB7", -1}, Case{"", -1}}) {
        settings.RtuSettings.Comm = c.stored;
        // The ASCII page gets a different port, so a mix-up between the two serial pages would
        // show.
        settings.AsciiSettings.Comm = "ttyS0";
        auto form = Open();
        EXPECT_EQ(form->ui().CB_Comm->currentIndex(), c.index) << c.stored;
        EXPECT_EQ(form->ui().CB_Comm2->currentText(), "ttyS0");
    }

    // The system's own list: names the serial component opens (bare = under /dev).
    TSelectProtocolForm::PortListSource = nullptr;
    QStringList ports;
    TSelectProtocolForm::GetComPortList(ports);
    for (const QString& p : ports) {
        // A name with a slash is already a path; a bare one is meant relative to /dev.
        const QString path = p.contains('/') ? p : QStringLiteral("/dev/") + p;
        EXPECT_TRUE(QFile::exists(path)) << p.toStdString();
    }
}

// The system's serial ports and this computer's addresses as Qt lists them (QSerialPortInfo,
// QNetworkInterface): the dialog offers the same.
TEST(SelectProtocolLists, PortsAndAddressesAgreeWithQtsOwnLists) {
    // This test does not use the fixture, so it asks for the system's list itself.
    TSelectProtocolForm::PortListSource = nullptr;
    QStringList ours;
    TSelectProtocolForm::GetComPortList(ours);
    QStringList qt;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString location = info.systemLocation();
        // Qt's location is shortened just as in the dialog: /dev/ttyS0 becomes ttyS0, while a
        // device elsewhere keeps its full path.
        qt << (location == QStringLiteral("/dev/") + info.portName() ? info.portName() : location);
    }
    // Sorting takes the order out of the comparison. Repeats are removed from Qt's list alone, so
    // a port listed twice by the dialog would still fail.
    ours.sort();
    qt.sort();
    qt.removeDuplicates();
    EXPECT_EQ(ours, qt);

    for (const bool ipv4 : {true, false}) {
        const auto family = ipv4 ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
        QStringList theirs;
        for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
            // Interfaces that are down are skipped, so the dialog must not offer their addresses.
            if (!nic.flags().testFlag(QNetworkInterface::IsUp)) {
                continue;
            }
            for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
                if (!entry.ip().isLoopback() && entry.ip().protocol() == family) {
                    // For a link-local IPv6 address the text includes the interface, as in
                    // fe80::1%eth0, so the same address on two interfaces counts as two entries.
                    theirs << entry.ip().toString();
                }
            }
        }
        QStringList mine = TSelectProtocolForm::LocalAddresses(ipv4);
        // Checked before comparing, since a set drops repeats: if the sizes differ, some address
        // was offered twice.
        EXPECT_EQ(mine.size(), QSet<QString>(mine.begin(), mine.end()).size()) << "repeats";
        mine.sort();
        theirs.sort();
        theirs.removeDuplicates();
        EXPECT_EQ(mine, theirs) << (ipv4 ? "IPv4" : "IPv6");
    }
}

// A pty or a by-id name the system does not list is kept through an untouched save; the list
// offers the stable by-id names with their devices and is read again when the drop-down opens.
TEST_F(SelectProtocolTest, TypedPortNamesAreKeptAndTheListFollowsTheSystem) {
    const QString byId = dir.filePath(QStringLiteral("by-id"));
    QDir().mkpath(byId);
    QDir().mkpath(dir.filePath(QStringLiteral("dev")));
    // An ordinary empty file plays the device; the link in the by-id folder needs a target that
    // exists.
    WriteFile(dir.filePath(QStringLiteral("dev/ttyUSB9")), "");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("dev/ttyUSB9")),
                            byId + QStringLiteral("/usb-FTDI_FT232R_A1-if00-port0")));
    // Replaces the missing folder from SetUp; TearDown restores the original one.
    TSelectProtocolForm::ByIdFolder = byId;

    // Neither name is in the list offered by the dialog, one being a pseudo-terminal and the other
    // an adapter that is gone.
    settings.RtuSettings.Comm = "/dev/pts/7";
    settings.AsciiSettings.Comm = "/dev/serial/by-id/usb-gone-if00";
    auto form = Open();
    auto& u = form->ui();
    EXPECT_EQ(u.CB_Comm->currentText(), "/dev/pts/7");
    EXPECT_EQ(u.CB_Comm2->currentText(), "/dev/serial/by-id/usb-gone-if00");
    const QString stable = byId + QStringLiteral("/usb-FTDI_FT232R_A1-if00-port0");
    // The by-id link comes after the ports of the source function. ASSERT, because the next check
    // reads entry 3.
    ASSERT_EQ(Items(u.CB_Comm),
              (QStringList{"ttyS0", "ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00", stable}));
    // The tooltip names the device the link points to, which tells the user which port the long
    // stable name means.
    EXPECT_EQ(u.CB_Comm->itemData(3, Qt::ToolTipRole).toString(), "ttyUSB9");

    // An adapter plugged in while the dialog is open: the next drop-down lists it, and the
    // name in the field stays.
    TSelectProtocolForm::PortListSource = [] {
        return QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyACM0")};
    };
    // Alt+Down opens the drop-down as a user would, so the list is refreshed on the real path of
    // events and not by a direct call.
    u.CB_Comm->setFocus();
    QTest::keyClick(u.CB_Comm, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(Items(u.CB_Comm).contains("ttyACM0"));
    EXPECT_EQ(u.CB_Comm->currentText(), "/dev/pts/7");
    u.CB_Comm->hidePopup();

    // The save must take the text of the field and not the selected entry, because neither of the
    // two names has one.
    ASSERT_TRUE(form->RzBitBtn1Click());
    EXPECT_EQ(settings.RtuSettings.Comm, "/dev/pts/7");
    EXPECT_EQ(settings.AsciiSettings.Comm, "/dev/serial/by-id/usb-gone-if00");
    const Settings reread = orvane::ReadAllSettings(ini.toStdString());
    EXPECT_EQ(reread.RtuSettings.Comm, "/dev/pts/7");
    EXPECT_EQ(reread.AsciiSettings.Comm, "/dev/serial/by-id/usb-gone-if00");

    // Picking the stable name saves the stable name.
    auto again = Open();
    // The dialog was opened anew and the link is found by its text, since its position changed
    // with the shorter list of ports.
    again->ui().CB_Comm2->setCurrentIndex(again->ui().CB_Comm2->findText(stable));
    ASSERT_TRUE(again->RzBitBtn1Click());
    // The path of the link is stored, not ttyUSB9 behind it; the link name can stay the same when
    // the adapter gets another device number.
    EXPECT_EQ(settings.AsciiSettings.Comm, stable.toStdString());
}

TEST_F(SelectProtocolTest, SavedKeysAreWrittenInOrderAndReadBack) {
    auto form = Open();
    auto& u = form->ui();
    // Mode 6 uses the TCP page, yet the serial and UDP pages are filled in too: a save writes all
    // four pages, whichever is showing.
    u.cb_SelectProtocol->setCurrentIndex(6);
    u.CB_Comm->setCurrentIndex(1);
    u.CB_BaudRate->setEditText("250000");
    // These are positions in the lists: 2 is "7" for the data bits, "Even" for the parity and "2"
    // for the stop bits.
    u.CB_ByteSize->setCurrentIndex(2);
    u.CB_Parity->setCurrentIndex(2);
    u.CB_StopBits->setCurrentIndex(2);
    u.ckb_CTS->setChecked(true);
    u.edt_RI->setValue(40);
    u.CB_Comm2->setEditText("/dev/pts/5");
    // Entry 17 is 115200, a standard rate, in contrast to the typed 250000 on the RTU page.
    u.CB_BaudRate2->setCurrentIndex(17);
    u.ckb_DSR2->setChecked(true);
    u.edtIP->setEditText("192.0.2.7");
    u.edtPort->setValue(1502);
    u.cbSetup->setChecked(true);
    u.edtBoundIP->setEditText("127.0.0.1");
    u.edtBoundPort->setValue(40000);
    u.RBUdpIP6->setChecked(true);
    u.edtUdpIP->setEditText("::1");
    u.edtUdpPort->setValue(5020);
    u.edt_TCPConnectTimeout->setValue(1500);
    u.Edt_Interval->setValue(2500);
    u.Edt_Delay->setValue(45);

    ASSERT_TRUE(form->RzBitBtn1Click());
    EXPECT_EQ(form->result(), QDialog::Accepted);

    // In memory.
    EXPECT_EQ(settings.WorkMode, 6);
    EXPECT_EQ(settings.RtuSettings.Comm, "ttyUSB0");
    // A rate outside the table is stored in two parts: BandRate holds the marker for "custom",
    // written as -1 in the file, and CustomBaudRate holds the number. BaudText has the rate as
    // text in both cases.
    EXPECT_EQ(settings.RtuSettings.BandRate, orvane::kCustomBandRate);
    EXPECT_EQ(settings.RtuSettings.CustomBaudRate, 250000);
    EXPECT_EQ(settings.RtuSettings.BaudText, "250000");
    EXPECT_EQ(settings.RtuSettings.ByteSize, 2);
    EXPECT_EQ(settings.RtuSettings.Parity, 2);
    EXPECT_EQ(settings.RtuSettings.StopBits, 2);
    EXPECT_TRUE(settings.RtuSettings.Outx_CtsFlow);
    EXPECT_EQ(settings.RtuSettings.RI, 40);
    EXPECT_EQ(settings.AsciiSettings.Comm, "/dev/pts/5");
    EXPECT_EQ(settings.AsciiSettings.BandRate, 17);
    EXPECT_EQ(settings.AsciiSettings.BaudText, "115200");
    EXPECT_EQ(settings.AsciiSettings.CustomBaudRate, 112000); // kept for the next time
    EXPECT_TRUE(settings.AsciiSettings.Outx_DsrFlow);
    EXPECT_EQ(settings.TcpSettings.IP, "192.0.2.7");
    EXPECT_EQ(settings.TcpSettings.Port, 1502);
    EXPECT_EQ(settings.TcpSettings.BoundIP, "127.0.0.1");
    EXPECT_EQ(settings.TcpSettings.BoundPort, 40000);
    EXPECT_TRUE(settings.TcpSettings.BoundFlag);
    // True stands for IPv4. The UDP page was switched to IPv6 and therefore stores false.
    EXPECT_TRUE(settings.TcpSettings.IP4_6);
    EXPECT_EQ(settings.UdpSettings.IP, "::1");
    EXPECT_EQ(settings.UdpSettings.Port, 5020);
    EXPECT_EQ(settings.UdpSettings.BoundIP, ""); // saved as shown, checked or not
    EXPECT_FALSE(settings.UdpSettings.IP4_6);
    EXPECT_EQ(settings.TCPConnectTimeout, 1500);
    EXPECT_EQ(settings.RequestTimeout, 2500);
    EXPECT_EQ(settings.DataDelay, 45);

    // In the file, section by section and key by key in the order of the save.
    const QString text = FileText(ini);
    const char* order[] = {"[RTU]",
                           "Comm=ttyUSB0",
                           "BandRate=-1",
                           "CustomBaudRate=250000",
                           "StopBits=2",
                           "ByteSize=2",
                           "Parity=2",
                           "Outx_CtsFlow=1",
                           "Outx_DsrFlow=0",
                           "RI=40",
                           "[ASCII]",
                           "Comm=/dev/pts/5",
                           "BandRate=17",
                           "StopBits=0",
                           "ByteSize=3",
                           "Parity=0",
                           "Outx_CtsFlow=0",
                           "Outx_DsrFlow=1",
                           "RI=100",
                           "[TCP]",
                           "IP=192.0.2.7",
                           "Port=1502",
                           "BoundIP=127.0.0.1",
                           "BoundPort=40000",
                           "BoundFlag=1",
                           "IP4_6=1",
                           "[UDP]",
                           "IP=::1",
                           "Port=5020",
                           "BoundIP=",
                           "BoundPort=0",
                           "BoundFlag=0",
                           "IP4_6=0",
                           "[System]",
                           "Md_type=6",
                           "Interval=2500",
                           "TCPConnectTimeout=1500",
                           "Delay=45"};
    // Keys such as Comm and Port occur in several sections, so each search starts just behind the
    // previous hit. Comm=/dev/pts/5 can thus be found only after [ASCII]. Other lines may stand in
    // between; the order is what counts.
    qsizetype at = 0;
    for (const char* line : order) {
        const qsizetype found = text.indexOf(QString::fromUtf8(line), at);
        ASSERT_GE(found, 0) << line << "\n" << text.toStdString();
        at = found + 1;
    }
    // A standard rate writes no CustomBaudRate of its own.
    const qsizetype ascii = text.indexOf("[ASCII]");
    EXPECT_EQ(text.indexOf("CustomBaudRate", ascii), -1);

    // Reads the file with the program's own reader, so that writing and reading are shown to
    // agree.
    const Settings reread = orvane::ReadAllSettings(ini.toStdString());
    EXPECT_EQ(reread.WorkMode, 6);
    EXPECT_EQ(reread.RtuSettings.BaudText, "250000");
    EXPECT_EQ(reread.AsciiSettings.BaudText, "115200");
    EXPECT_EQ(reread.TcpSettings.IP, "192.0.2.7");
    EXPECT_EQ(reread.UdpSettings.IP4_6, false);
    EXPECT_EQ(reread.RequestTimeout, 2500);
    EXPECT_EQ(reread.DataDelay, 45);

    // Opened again: everything saved is shown; the custom rate is the 22nd entry, and a save
    // without touching it keeps it custom.
    auto again = Open();
    auto& v = again->ui();
    EXPECT_EQ(v.cb_SelectProtocol->currentIndex(), 6);
    EXPECT_EQ(v.CB_BaudRate->currentIndex(), TSelectProtocolForm::kCustomBaudIndex);
    EXPECT_EQ(v.CB_BaudRate->currentText(), "250000");
    EXPECT_EQ(v.CB_BaudRate2->currentText(), "115200");
    // The custom entry belongs to each page separately: the ASCII page still offers 112000
    // although the RTU page now has 250000.
    EXPECT_EQ(v.CB_BaudRate2->itemText(21), "112000");
    EXPECT_EQ(v.CB_Comm->currentText(), "ttyUSB0");
    EXPECT_EQ(v.CB_Comm2->currentText(),
              "/dev/pts/5"); // kept, though the system lists no such port
    EXPECT_EQ(v.edtIP->currentText(), "192.0.2.7");
    EXPECT_EQ(v.edtBoundIP->currentText(), "127.0.0.1");
    EXPECT_TRUE(v.RBUdpIP6->isChecked());
    EXPECT_EQ(v.Edt_Interval->value(), 2500);
    EXPECT_EQ(v.Edt_Delay->value(), 45);
    EXPECT_EQ(v.edt_TCPConnectTimeout->value(), 1500);
    // Saving with the 22nd entry selected must give the custom marker again; its position, 21, is
    // no index into the table of standard rates.
    ASSERT_TRUE(again->RzBitBtn1Click());
    EXPECT_EQ(settings.RtuSettings.BandRate, orvane::kCustomBandRate);
    EXPECT_EQ(settings.RtuSettings.CustomBaudRate, 250000);
}

TEST_F(SelectProtocolTest, BaudRateEntries) {
    struct Case {
        const char* typed; // nullptr: pick entry `pick` from the list
        int pick;
        // The stored index, or the custom marker when the rate is not in the table.
        std::int32_t bandRate;
        const char* baudText;
        std::int32_t customBaudRate;
    };
    // A picked or typed standard rate leaves the stored custom rate at 112000. " 31250 " loses its
    // blanks and becomes the new custom rate. "19200" is typed while entry 3 is selected and must
    // end as entry 14, the position of the text.
    const Case cases[] = {
        {nullptr, 0, 0, "50", 112000},
        {nullptr, 20, 20, "921600", 112000},
        {nullptr, 21, orvane::kCustomBandRate, "112000", 112000}, // the appended custom entry
        {"250000", 0, orvane::kCustomBandRate, "250000", 250000},
        {" 31250 ", 0, orvane::kCustomBandRate, "31250", 31250},
        {"19200", 3, 14, "19200", 112000}, // a typed standard rate is that entry
    };
    for (const Case& c : cases) {
        // Starts from the defaults, because a custom rate saved by an earlier case would become
        // the 22nd entry of the next dialog.
        settings = Settings{};
        auto form = Open();
        QComboBox* box = form->ui().CB_BaudRate2;
        // The typed cases select an entry first as well. setEditText does not move the selection,
        // so the save has to go by the text and not by an index that no longer fits it.
        box->setCurrentIndex(c.pick);
        if (c.typed != nullptr) {
            box->setEditText(c.typed);
        }
        ASSERT_TRUE(form->RzBitBtn1Click()) << (c.typed ? c.typed : "pick");
        EXPECT_EQ(settings.AsciiSettings.BandRate, c.bandRate);
        EXPECT_EQ(settings.AsciiSettings.BaudText, c.baudText);
        EXPECT_EQ(settings.AsciiSettings.CustomBaudRate, c.customBaudRate);
        const Settings reread = orvane::ReadAllSettings(ini.toStdString());
        EXPECT_EQ(reread.AsciiSettings.BaudText, c.baudText);
    }
}

TEST_F(SelectProtocolTest, CustomRateThatIsNoWholeNumberIsRefusedAndNothingIsSaved) {
    // The comment at the top of the file serves as a marker: a later successful save has to change
    // the keys and leave this line standing.
    WriteFile(ini, "; kept as it is\n[RTU]\nComm=ttyS0\nBandRate=3\n[System]\nMd_type=1\n");
    const QString before = FileText(ini);
    settings = orvane::ReadAllSettings(ini.toStdString());
    // A copy to compare with after a refusal and to return to after each case.
    const Settings original = settings;

    // Letters, a fraction, blanks, a sign, zero and a number too large for 32 bits are refused. So
    // is 0x2580, although it would be 9600 in hex: the baud rate is read as decimal digits, unlike
    // the port in the settings file.
    for (const char* bad : {"12a00", "9600.5", "", "  ", "-300", "0", "0x2580", "99999999999"}) {
        for (bool rtu : {true, false}) {
            auto form = Open();
            auto& u = form->ui();
            // The chosen mode must be the one whose page has the bad rate. On the page of a mode
            // not in use the same text does not stop the save.
            u.cb_SelectProtocol->setCurrentIndex(rtu ? 2 : 3); // other fields changed too
            u.Edt_Interval->setValue(4321);
            (rtu ? u.CB_BaudRate : u.CB_BaudRate2)->setEditText(bad);
            // Has to exist before the save, which does not return until its message box is closed.
            MessageBoxCatcher catcher;
            EXPECT_FALSE(form->RzBitBtn1Click()) << bad;
            ASSERT_TRUE(catcher.Text().has_value()) << bad;
            EXPECT_TRUE(catcher.Text()->contains(U(rtu ? "Modbus RTU 串口" : "Modbus ASCII 串口")));
            // The message quotes the rejected entry without its outer blanks, so the user sees
            // what was read.
            EXPECT_TRUE(catcher.Text()->contains(QString::fromUtf8(bad).trimmed()));
            EXPECT_TRUE(catcher.Text()->contains(U("不是有效的整数")));
            EXPECT_EQ(catcher.Buttons(), QMessageBox::Yes);
            EXPECT_NE(form->result(), QDialog::Accepted);
            EXPECT_TRUE(form->isVisible()); // the dialog stays open for a correction

            // The rate is checked before anything is stored: the mode and the timeout changed
            // above must not have reached the file or the memory.
            EXPECT_EQ(FileText(ini), before) << bad;
            EXPECT_EQ(settings.WorkMode, original.WorkMode);
            EXPECT_EQ(settings.RequestTimeout, original.RequestTimeout);
            EXPECT_EQ(settings.RtuSettings.BaudText, original.RtuSettings.BaudText);
            EXPECT_EQ(settings.RtuSettings.BandRate, original.RtuSettings.BandRate);
            EXPECT_EQ(settings.AsciiSettings.BaudText, original.AsciiSettings.BaudText);
            EXPECT_EQ(settings.AsciiSettings.CustomBaudRate, original.AsciiSettings.CustomBaudRate);

            // Corrected, the same dialog saves.
            (rtu ? u.CB_BaudRate : u.CB_BaudRate2)->setEditText("250000");
            EXPECT_TRUE(form->RzBitBtn1Click());
            EXPECT_EQ((rtu ? settings.RtuSettings : settings.AsciiSettings).CustomBaudRate, 250000);
            EXPECT_TRUE(FileText(ini).startsWith("; kept as it is"));
            // Back to the starting point for the next case.
            WriteFile(ini, before.toUtf8().constData());
            settings = original;
        }
    }
}

TEST_F(SelectProtocolTest, BadRateOnThePageOfAModeNotChosenKeepsItsRate) {
    WriteFile(ini, "[ASCII]\nBandRate=-1\nCustomBaudRate=250000\n[System]\nMd_type=2\n");
    settings = orvane::ReadAllSettings(ini.toStdString());
    auto form = Open();
    auto& u = form->ui();
    EXPECT_EQ(u.cb_SelectProtocol->currentIndex(), 2); // RTU on the serial port
    u.CB_BaudRate->setCurrentIndex(17);
    // Since RTU is the chosen mode, this entry does not refuse the save. The ASCII page keeps its
    // earlier rate of 250000, and everything else is stored.
    u.CB_BaudRate2->setEditText("12a00"); // the ASCII page, not in use
    u.Edt_Interval->setValue(1500);
    // No catcher is set up, because no message is expected; a box appearing here would wait for an
    // answer.
    EXPECT_TRUE(form->RzBitBtn1Click());
    EXPECT_EQ(settings.RtuSettings.BaudText, "115200");
    EXPECT_EQ(settings.AsciiSettings.BandRate, orvane::kCustomBandRate);
    EXPECT_EQ(settings.AsciiSettings.BaudText, "250000");
    EXPECT_EQ(settings.RequestTimeout, 1500);
    const Settings reread = orvane::ReadAllSettings(ini.toStdString());
    EXPECT_EQ(reread.AsciiSettings.BaudText, "250000");
    EXPECT_EQ(reread.RtuSettings.BaudText, "115200");
}

// The user empties a field with the keyboard and saves with the mouse: focus leaves the field
// before the button's click, which must not bring the old value back.
TEST_F(SelectProtocolTest, EmptiedFieldsCountAsTheirDefaultsThroughKeyEvents) {
    struct Case {
        // A function instead of a pointer to the field, because the dialog does not exist yet when
        // the table is built; it is created anew for each case.
        QSpinBox* (*field)(TSelectProtocolForm&);
        int mode;
        int before;
        int (*saved)(const Settings&);
        int expected;
        bool enter; // leave by Enter (the dialog's default button) instead of a click
    };
    // The mode has to show the page with the field, as a hidden field cannot take the focus: modes
    // 0, 4 and 6 show the TCP page, mode 1 the UDP page. The starting values differ from the
    // defaults, so a returning 1502 can be told from the expected 502.
    const Case cases[] = {
        {[](TSelectProtocolForm& f) { return f.ui().edtPort; }, 0, 1502,
         [](const Settings& s) { return s.TcpSettings.Port; }, 502, false},
        {[](TSelectProtocolForm& f) { return f.ui().edt_TCPConnectTimeout; }, 0, 1500,
         [](const Settings& s) { return s.TCPConnectTimeout; }, 3000, false},
        {[](TSelectProtocolForm& f) { return f.ui().edtUdpPort; }, 1, 1503,
         [](const Settings& s) { return s.UdpSettings.Port; }, 502, false},
        {[](TSelectProtocolForm& f) { return f.ui().edtPort; }, 4, 1502,
         [](const Settings& s) { return s.TcpSettings.Port; }, 502, true},
        {[](TSelectProtocolForm& f) { return f.ui().edt_TCPConnectTimeout; }, 6, 9000,
         [](const Settings& s) { return s.TCPConnectTimeout; }, 3000, true},
    };
    for (const Case& c : cases) {
        settings = Settings{};
        settings.WorkMode = c.mode;
        auto form = std::make_unique<TSelectProtocolForm>(settings, ini.toStdString());
        form->show();
        // The key events and the change of focus need a window that is really up, so the test
        // waits for it instead of just handling pending events as Open() does.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QSpinBox* box = c.field(*form);
        box->setValue(c.before);
        box->setFocus();
        // Select all and delete, as a user would. setValue cannot leave the field empty, and the
        // empty field is the state under test.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        EXPECT_EQ(box->cleanText(), "");
        if (c.enter) {
            // With Enter the focus stays in the field, so the default value has to be applied by
            // the save itself and not by losing the focus.
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            form->ui().RzBitBtn1->setFocus(); // what a click on the button does first
            QTest::mouseClick(form->ui().RzBitBtn1, Qt::LeftButton);
        }
        EXPECT_EQ(form->result(), QDialog::Accepted) << c.expected;
        // Emptying the port saves 502 and emptying the connection timeout saves 3000, not the 1502
        // or 9000 that stood there before.
        EXPECT_EQ(c.saved(settings), c.expected);
        EXPECT_EQ(box->value(), c.expected); // and the field showed it
    }
}

TEST_F(SelectProtocolTest, ClosingWithoutSavingChangesNothing) {
    auto form = Open();
    form->ui().cb_SelectProtocol->setCurrentIndex(2);
    form->ui().Edt_Interval->setValue(777);
    // Edits live in the controls until the save, so rejecting the dialog has nothing to undo.
    form->reject();
    EXPECT_EQ(settings.WorkMode, 0);
    EXPECT_EQ(settings.RequestTimeout, 1000);
    // The file did not exist before, and opening and closing the dialog must not create it.
    EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(SelectProtocolTest, UnwritableFileIsReportedAndTheSettingsStillTakeEffect) {
    // The folder is missing, so the settings file cannot be created and the write fails.
    ini = dir.filePath(QStringLiteral("missing-folder/orvane.ini"));
    auto form = Open();
    form->ui().Edt_Interval->setValue(1234);
    MessageBoxCatcher catcher;
    // A failed write is reported but does not count as a refusal: the function returns true, the
    // dialog closes as accepted and the new timeout is in memory.
    EXPECT_TRUE(form->RzBitBtn1Click());
    ASSERT_TRUE(catcher.Text().has_value());
    EXPECT_TRUE(catcher.Text()->contains(U("设置文件无法写入")));
    EXPECT_EQ(settings.RequestTimeout, 1234);
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

// A read-only file is left as it is and the user is told; the values take effect for the run,
// and the next opening of the dialog shows them, not the file's older ones.
TEST_F(SelectProtocolTest, ReadOnlyFileIsNotOverwrittenAndTheValuesInUseAreShown) {
    WriteFile(ini, "[TCP]\nIP=192.0.2.1\n[System]\nInterval=1000\n");
    // Takes the write permission from the owner as well, leaving the file readable to all.
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString before = FileText(ini);
    settings = orvane::ReadAllSettings(ini.toStdString());
    auto form = Open();
    form->ui().edtIP->setEditText("192.0.2.50");
    form->ui().Edt_Interval->setValue(2500);
    {
        // The inner block ends this catcher's life before the second save, which gets a new one.
        MessageBoxCatcher catcher;
        EXPECT_TRUE(form->RzBitBtn1Click());
        ASSERT_TRUE(catcher.Text().has_value());
        EXPECT_TRUE(catcher.Text()->contains(U("只读"))) << catcher.Text()->toStdString();
        EXPECT_TRUE(catcher.Text()->contains(U("设置未保存")));
    }
    EXPECT_EQ(FileText(ini), before);
    // The save must not lift the write protection in order to get its values in.
    EXPECT_EQ(QFile::permissions(ini) & QFile::WriteOwner, 0);
    EXPECT_EQ(settings.TcpSettings.IP, "192.0.2.50");
    EXPECT_EQ(settings.RequestTimeout, 2500);

    auto again = Open();
    EXPECT_EQ(again->ui().edtIP->currentText(), "192.0.2.50");
    EXPECT_EQ(again->ui().Edt_Interval->value(), 2500);
    // The file is still read-only, so the second save reports it again and that box needs an
    // answer too.
    MessageBoxCatcher catcher;
    EXPECT_TRUE(again->RzBitBtn1Click());
    EXPECT_EQ(settings.TcpSettings.IP, "192.0.2.50"); // no silent return to the file's value
}

// Every mode name shows whole in the protocol drop-down, closed (the chosen one) and open
// (the list), and the dialog keeps its designed width.
TEST_F(SelectProtocolTest, ModeNamesShowWholeInTheProtocolDropDown) {
    auto form = Open();
    auto* box = form->findChild<QComboBox*>(QStringLiteral("cb_SelectProtocol"));
    ASSERT_NE(box, nullptr);
    // Checked before measuring, so the names have to fit into the designed width and not into a
    // dialog that grew for them.
    EXPECT_EQ(form->width(), 265);
    ExpectWholeItems(box);
}

// 使用 TLS offers port 802 over the default 502 and gives 502 back; any other port stays. The
// box and its button serve the Modbus TCP mode only, and the dialog keeps its size.
TEST_F(SelectProtocolTest, TlsBoxOffersPort802) {
    auto form = Open();
    auto& u = form->ui();
    EXPECT_EQ(u.cbTls->text(), U("使用 TLS"));
    EXPECT_EQ(u.btnTls->text(), U("TLS…"));
    EXPECT_FALSE(u.cbTls->isChecked());
    struct Case {
        const char* typed; // the port field's text before the box is checked
        int on, off;       // the port after checking and after unchecking
    };
    // The port alone decides, not how it came about. An empty field counts as 502 and so becomes
    // 802; a typed 802 stays when the box is checked but turns into 502 when it is cleared. 1502
    // and 65535 are left alone both ways.
    for (const Case& c : {Case{"502", 802, 502}, Case{"", 802, 502}, Case{"1502", 1502, 1502},
                          Case{"802", 802, 502}, Case{"65535", 65535, 65535}}) {
        SCOPED_TRACE(c.typed);
        // The text goes into the spin box's inner line edit, since setValue could not produce the
        // empty field of the second case.
        u.edtPort->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.typed));
        u.cbTls->setChecked(true);
        EXPECT_EQ(u.edtPort->value(), c.on);
        u.cbTls->setChecked(false);
        EXPECT_EQ(u.edtPort->value(), c.off);
    }
    // 802 changed by hand while TLS is on stays when it goes off.
    u.edtPort->setValue(502);
    u.cbTls->setChecked(true);
    // 803 is not the port the box offers, so clearing the box has nothing to give back.
    u.edtPort->setValue(803);
    u.cbTls->setChecked(false);
    EXPECT_EQ(u.edtPort->value(), 803);
    EXPECT_EQ(form->size(), QSize(265, 395));

    // Modes 4 and 6 also run over TCP, yet the box and the button are enabled in mode 0 alone.
    for (int mode = 0; mode < 8; ++mode) {
        u.cb_SelectProtocol->setCurrentIndex(mode);
        EXPECT_EQ(u.cbTls->isEnabled(), mode == 0) << mode;
        EXPECT_EQ(u.btnTls->isEnabled(), mode == 0) << mode;
    }
}

// TLS… edits the certificates and the server name in a dialog of its own: 确定 keeps them for
// the save (which writes the TLS section), 取消 leaves them; a stored file shows again.
TEST_F(SelectProtocolTest, TlsDialogValuesAreSavedWithTheRest) {
    // The members are the switch, CA file, client certificate, key and server name. Just the CA
    // file is set, to see it come up in the dialog.
    settings.Tls = {false, "/old/ca.pem", "", "", ""};
    auto form = Open();
    auto& u = form->ui();
    // Runs `act` on the TLS dialog once it is up, then closes it with 确定 or 取消.
    auto onDialog = [](TSelectProtocolForm& over, std::function<void(TTlsSettingsForm&)> act,
                       bool ok) {
        // Shows after the click whether the TLS dialog really appeared; without it a missing
        // dialog would skip the checks inside act unnoticed.
        bool seen = false;
        // Queued before the click, because the click returns only after the TLS dialog is closed;
        // the timer then fires in that dialog's event loop. For the same reason the variables
        // captured by reference are still alive when it runs.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // The connection dialog is a top-level window too, so the cast picks out the TLS
                // one, and a closed instance that still exists is passed over.
                if (auto* d = qobject_cast<TTlsSettingsForm*>(w); d != nullptr && d->isVisible()) {
                    seen = true;
                    act(*d);
                    auto* box = d->ui().BtnBoxTls;
                    (ok ? box->button(QDialogButtonBox::Ok) : box->button(QDialogButtonBox::Cancel))
                        ->click();
                }
            }
        });
        over.ui().btnTls->click();
        EXPECT_TRUE(seen);
    };
    onDialog(
        *form,
        [&](TTlsSettingsForm& d) {
            EXPECT_EQ(d.windowTitle(), U("TLS 设置"));
            EXPECT_EQ(d.ui().edtCAFile->text(), "/old/ca.pem");
            EXPECT_EQ(d.ui().BtnBoxTls->button(QDialogButtonBox::Ok)->text(), U("确定"));
            EXPECT_EQ(d.ui().edtServerName->placeholderText(), U("可选"));
            // Replaces the file picker and receives the path now in the field, from which a real
            // picker could start.
            TTlsSettingsForm::ChooseFileSource = [](const QString& current) {
                EXPECT_EQ(current, "/old/ca.pem");
                // The Chinese folder name checks that a path outside ASCII survives the way
                // through the settings file.
                return QStringLiteral("/etc/证书/ca.pem");
            };
            d.ui().btnCAFile->click();
            TTlsSettingsForm::ChooseFileSource = [](const QString&) { return QString(); };
            d.ui().btnKeyFile->click(); // nothing chosen: the field stays
            // The source is static and would otherwise stay in force for later dialogs.
            TTlsSettingsForm::ChooseFileSource = nullptr;
            // The blanks around this path and around the server name are expected to be gone in
            // the saved values.
            d.ui().edtCertFile->setText("  /etc/client.pem ");
            d.ui().edtKeyFile->setText("/etc/client.key");
            d.ui().edtServerName->setText(" meter-07 ");
        },
        true);
    // The cancelled edit comes after the accepted one, so the saved server name has to be meter-07
    // and not "dropped".
    onDialog(
        *form, [](TTlsSettingsForm& d) { d.ui().edtServerName->setText("dropped"); }, false);
    // Checking the box also moves the port from its default 502 to 802, which is why 802 is
    // expected after the save.
    u.cbTls->setChecked(true);
    ASSERT_TRUE(form->RzBitBtn1Click());
    const TlsLinkSettings want{true, "/etc/证书/ca.pem", "/etc/client.pem", "/etc/client.key",
                               "meter-07"};
    EXPECT_EQ(settings.Tls, want);
    EXPECT_EQ(settings.TcpSettings.Port, 802);
    EXPECT_EQ(orvane::ReadAllSettings(ini.toStdString()).Tls, want);

    // The next opening shows what was saved.
    auto again = Open();
    EXPECT_TRUE(again->ui().cbTls->isChecked());
    EXPECT_EQ(again->ui().edtPort->value(), 802);
    // A new dialog on the saved settings: the TLS dialog must start from the values just stored.
    // It is closed by cancelling, so nothing changes.
    onDialog(
        *again,
        [](TTlsSettingsForm& d) {
            EXPECT_EQ(d.ui().edtCAFile->text(), U("/etc/证书/ca.pem"));
            EXPECT_EQ(d.ui().edtServerName->text(), "meter-07");
        },
        false);
}

TEST(SelectProtocolParse, CustomBaudRateText) {
    EXPECT_EQ(TSelectProtocolForm::ParseCustomBaudRate("250000"), 250000);
    EXPECT_EQ(TSelectProtocolForm::ParseCustomBaudRate(" 1 "), 1);
    // The largest value of a signed 32-bit number is still accepted; one more, the first bad entry
    // below, is refused.
    EXPECT_EQ(TSelectProtocolForm::ParseCustomBaudRate("2147483647"), 2147483647);
    // Blanks around the number are allowed, as in " 1 ", but not inside it. A plus sign or an
    // exponent is refused as well, even though a general number parser might take them.
    for (const char* bad : {"2147483648", "+9600", "1e5", "9 600", "abc", ""}) {
        EXPECT_FALSE(TSelectProtocolForm::ParseCustomBaudRate(bad).has_value()) << bad;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Without a platform chosen in the environment the tests run without a display. This has to
    // come before the QApplication is constructed, which loads the platform plugin; a platform
    // that was set is respected, so the windows can also be watched on screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Widgets need an application object, and this one lives until the tests have run because
    // RUN_ALL_TESTS is called inside its scope.
    QApplication app(argc, argv);
    orvane::InitApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
