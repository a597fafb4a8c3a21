// The connection settings dialog TSelectProtocolForm ("选择通讯方式"): the work mode, the
// settings of the four links (TCP, UDP, the serial ports of RTU and ASCII) and the two timeouts.
//
// The form (every control by its object name, captions, hints, limits, design values) lives in
// select_protocol.ui. The dialog is made for one use: create it with the in-memory settings and
// the settings file, exec() it, destroy it. Creation fills every field (aInit): the serial pages
// and the timeouts from the in-memory settings, the TCP and UDP pages from the settings file.
// Only "保存退出" changes anything: it checks the entries, copies them into the settings it was
// given, writes the link and timeout keys to the file and closes with QDialog::Accepted. Any
// other way of closing leaves settings and file as they were.
//
// Every page shows the values the program runs with (also after a save whose file write
// failed). The custom baud rate of the chosen mode's serial page must be a positive whole
// number; any other text is refused with an error box before anything is changed, so neither
// the in-memory settings nor the file are half saved, and the dialog stays open. A bad rate on
// the page of a mode not chosen keeps that page's previous rate.
//
// Port names: a stored or typed name is kept, shown and saved even when the system does not
// list it (a pty, a device that is unplugged for the moment). The list offers the devices and
// their stable /dev/serial/by-id names (shown with the device they point to), and is read again
// each time the drop-down opens. An emptied port field counts as 502, an emptied local port as
// 0 and an emptied connect timeout as its default 3000 ms, also when focus leaves the field.
//
// Modbus TCP over TLS: the TCP page's 使用 TLS (cbTls, for the Modbus TCP mode) and TLS…
// (btnTls, the certificates and the server name in a dialog of their own, tls_dialog.h), saved
// with the rest in the section TLS. Switching TLS on offers port 802 where the port field holds
// 502, switching it off gives 502 back where it holds 802; any other port stays.
#pragma once

#include "config/settings.h"

#include <QComboBox>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QShowEvent;
class QSpinBox;

namespace Ui {
class TSelectProtocolForm;
} // namespace Ui

namespace orvane {

// The serial port boxes CB_Comm and CB_Comm2: an editable combo box whose list is read again
// (by BeforePopup) each time it opens.
class TPortComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TPortComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
    std::function<void()> BeforePopup;
    void showPopup() override {
        if (BeforePopup) {
            BeforePopup();
        }
        QComboBox::showPopup();
    }
};

// One entry of the port list: the name saved, and for a stable by-id name the device it
// points to (shown beside it).
struct PortEntry {
    QString Name;
    QString Device; // empty for a device name itself
    friend bool operator==(const PortEntry&, const PortEntry&) = default;
};

class TSelectProtocolForm : public QDialog {
    Q_OBJECT

public:
    // Pages of pcMod.
    static constexpr int kPageTcp = 0;
    static constexpr int kPageUdp = 1;
    static constexpr int kPageRtu = 2;
    static constexpr int kPageAscii = 3;
    // Index of the appended custom rate in the baud-rate boxes, after the 21 BaudRateTexts.
    static constexpr int kCustomBaudIndex = 21;
    // What an emptied port field and an emptied connect-timeout field count as.
    static constexpr int kEmptyPortValue = 502;
    static constexpr int kEmptyConnectTimeout = 3000;

    // Shown in SelInfo for each work mode, with the page of pcMod that holds its link.
    static const std::array<QString, 8> ModeDescriptions;
    static constexpr std::array<int, 8> ModePages = {kPageTcp, kPageUdp, kPageRtu, kPageAscii,
                                                     kPageTcp, kPageUdp, kPageTcp, kPageUdp};

    // `settings` must outlive the dialog; it is read now and changed only by a save.
    TSelectProtocolForm(Settings& settings, std::filesystem::path iniFileName,
                        QWidget* parent = nullptr);
    ~TSelectProtocolForm() override;
    TSelectProtocolForm(const TSelectProtocolForm&) = delete;
    TSelectProtocolForm& operator=(const TSelectProtocolForm&) = delete;

    // Creates the dialog over `parent`, shows it modally and destroys it. True when the user
    // saved (the settings then hold the new values; the caller refreshes its display).
    static bool Execute(Settings& settings, const std::filesystem::path& iniFileName,
                        QWidget* parent);

    Ui::TSelectProtocolForm& ui() { return *ui_; }
    const Ui::TSelectProtocolForm& ui() const { return *ui_; }

    // Fills every field; run once by the constructor.
    void aInit();
    // Hides the page tabs and brings the enabled state, page and description up to date.
    void FormShow();
    // edtBoundIP / edtBoundPort (edtUdpBoundIP / edtUdpBoundPort) follow their check box.
    void cbSetupClick();
    void cbUdpSetupClick();
    // Shows the page and the description of the selected mode; nothing without a selection.
    void cb_SelectProtocolChange();
    // "保存退出". False when an entry was refused (an error box told the user why and the
    // dialog stays open); true when the settings were taken and the dialog closed.
    bool RzBitBtn1Click();
    // cbTls: the port offered follows (see above).
    void cbTlsClick();
    // btnTls: the TLS dialog over this one; its values are kept for the save.
    void btnTlsClick();
    // The TLS settings the save takes (Enabled from cbTls).
    TlsLinkSettings TlsValues() const;

    // Appends the serial ports present, as names the serial component opens: a bare name such
    // as "ttyUSB0" stands for /dev/ttyUSB0, anything else is the device's full path.
    static void GetComPortList(QStringList& list);
    // The ports present (GetComPortList), then the stable names in ByIdFolder with the device
    // each points to.
    static QList<PortEntry> PortEntries();
    // Folder of the stable names of USB serial adapters; tests point it elsewhere.
    static QString ByIdFolder;
    // The computer's own addresses of one family (IPv4 when `ipv4`, else IPv6), loopback left
    // out; IPv6 link-local addresses carry their interface ("fe80::1%eth0").
    static QStringList LocalAddresses(bool ipv4);

    // A custom baud-rate text as a rate (config's ParseCustomBaudRate).
    static std::optional<std::int32_t> ParseCustomBaudRate(const QString& text);

    // Stand-in for GetComPortList while it is set (tests give the dialog a known port list).
    static std::function<QStringList()> PortListSource;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SerialPage {
        TPortComboBox* Comm;
        QComboBox* BaudRate;
        QComboBox* ByteSize;
        QComboBox* Parity;
        QComboBox* StopBits;
        QSpinBox* RI;
        QCheckBox* Cts;
        QCheckBox* Dsr;
        QString Name; // as the error box names the page
    };
    struct NetPage {
        QComboBox* IP;
        QSpinBox* Port;
        QComboBox* BoundIP;
        QSpinBox* BoundPort;
        QRadioButton* Ip4;
        QRadioButton* Ip6;
        QCheckBox* Setup;
    };

    SerialPage RtuPage() const;
    SerialPage AsciiPage() const;
    void FillSerialPage(const SerialPage& page, const SerialLinkSettings& s);
    // Reads the port list into the box again; the name in the box stays.
    static void FillPorts(TPortComboBox* box, const QString& keep);
    void FillNetPage(const NetPage& page, const NetLinkSettings& s);
    NetPage TcpPage() const;
    NetPage UdpPage() const;
    // Refills the address boxes of a page with the family of its IP version, keeping their text.
    void RefillAddresses(const NetPage& page);
    // The dialog's values of a serial page over `s`; an error text when the rate is refused
    // (then `s` keeps its previous rate).
    std::optional<QString> TakeSerialPage(const SerialPage& page, SerialLinkSettings& s) const;
    NetLinkSettings TakeNetPage(const NetPage& page, const NetLinkSettings& old) const;
    void ShowError(const QString& text);

    std::unique_ptr<Ui::TSelectProtocolForm> ui_;
    Settings& settings_;
    std::filesystem::path iniFileName_;
    TlsLinkSettings tls_; // as the TLS dialog left them
};

} // namespace orvane
