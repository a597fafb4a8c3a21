// Modbus TCP over TLS through the real window (offscreen), against pymodbus's TLS slave: reads
// and writes of holding registers with and without a client certificate (a write checked by
// pymodbus's own TLS client), the link pane's version after the connected text, the
// statistics dialog's TLS lines, each failed handshake shown as a failed connect with its
// reason in Chinese and in English, a reconnect after the slave restarts, and 断开连接 or the
// window's close during a handshake with a server that never answers.
#include "app/diag_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "app/tls_dialog.h"
#include "app/translation_loader.h"
#include "master/master_fixture.h"
#include "transport/loopback_peer.h"
#include "transport/tls_peers.h"
#include "ui_main_window.h"
#include "ui_tls_dialog.h"
#include "view/core_text.h"
#include "view/data_grids.h"
#include "view/elided_label.h"
#include "view/statistics_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TlsIni {
    TlsIni(int p, std::string caFile, std::string certFile = "", std::string keyFile = "")
        : port(p), ca(std::move(caFile)), cert(std::move(certFile)), key(std::move(keyFile)) {}
    int port = 0;
    std::string ca, cert, key, serverName;
    int connectTimeout = 5000;
    std::string Text() const {
        return "[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(port) +
               "\nBoundIP=127.0.0.1\nBoundPort=0\n[System]\nMd_type=0\nTCPConnectTimeout=" +
               std::to_string(connectTimeout) + "\n[TLS]\nEnabled=1\nCAFile=" + ca +
               "\nCertFile=" + cert + "\nKeyFile=" + key + "\nServerName=" + serverName + "\n";
    }
};

class Window {
public:
    explicit Window(const TlsIni& ini, bool english = false) {
        if (english) {
            translation = std::make_unique<UiTranslation>(UiLanguage::English,
                                                          QStringLiteral(ORVANE_PROGRAM_DIR));
        }
        exe = fs::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini.Text();
        name = "127.0.0.1:" + std::to_string(ini.port);
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
        form->show();
        Pump(20);
    }
    ~Window() { Close(); }
    void Close() {
        if (form) {
            form->close();
            Pump(20);
        }
        ctl.reset();
        form.reset();
        translation.reset();
    }
    Ui::TMainForm& ui() { return form->ui(); }
    std::string LinkPane() { return ui().RzStatusPane1->text().toStdString(); }
    // The link pane's effects are queued behind the link's state: waits for the text.
    bool LinkPaneShows(const std::string& text) {
        return WaitUntil([&] { return LinkPane() == text; }, 3000);
    }
    std::string ErrorPane() { return ui().RzStatusPane2->text().toStdString(); }
    std::string ReceivePane() { return ui().RE_RecInOut->toPlainText().toStdString(); }
    bool Open() {
        ui().Bt_Open->click();
        return WaitUntil([&] { return ui().btnSendComm->isEnabled() && ctl->Master().LinkOpen(); },
                         8000);
    }
    // Reads holding registers from `begin` (counted from 0) and answers the first three cells.
    std::vector<std::string> Read(int begin) {
        ui().CB_Function->setCurrentIndex(2);
        ui().edtBeginAddress->setValue(begin);
        ui().edtAddressLen->setValue(3);
        EXPECT_TRUE(WaitUntil([&] { return ui().btnSendComm->isEnabled(); }));
        ui().btnSendComm->click();
        EXPECT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 8000));
        std::vector<std::string> cells;
        for (int row = 1; row <= 3; ++row) {
            cells.push_back(ctl->Grids().CellText(2, 1, row).toStdString());
        }
        return cells;
    }

    std::unique_ptr<UiTranslation> translation;
    QTemporaryDir dir;
    fs::path exe;
    std::string name;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
};

std::vector<std::string> Registers(int begin) {
    return {std::to_string(1000 + begin), std::to_string(1001 + begin),
            std::to_string(1002 + begin)};
}

bool HasChinese(const std::string& s) {
    const QString q = QString::fromStdString(s);
    return std::any_of(q.begin(), q.end(), [](QChar c) { return c.unicode() >= 0x3000; });
}

} // namespace

// Reads and a write through the window, with and without a client certificate and with the
// version pinned; the version after the connected text and in the statistics dialog.
TEST(TlsWindow, ReadsAndWritesHoldingRegisters) {
    const CertFolder& certs = TestCerts();
    struct Case {
        const char* name;
        std::vector<std::string> slave;
        bool clientCert;
        const char* version;
    };
    for (const Case& c : {
             Case{"no client certificate", {}, false, "TLS 1.3"},
             Case{"client certificate", {"--ca", certs.Pem("ca")}, true, "TLS 1.3"},
             Case{"TLS 1.2", {"--ca", certs.Pem("ca"), "--tls", "1.2"}, true, "TLS 1.2"},
         }) {
        SCOPED_TRACE(c.name);
        PeerProcess slave(TlsSlaveArgs("server", c.slave), "READY");
        TlsIni ini{slave.Port(), certs.Pem("ca")};
        if (c.clientCert) {
            ini.cert = certs.Pem("client");
            ini.key = certs.Key("client");
        }
        Window w(ini);
        ASSERT_TRUE(w.Open()) << w.LinkPane() << " / " << w.ErrorPane();
        EXPECT_TRUE(w.LinkPaneShows(w.name + " 连接成功！ (" + c.version + ")")) << w.LinkPane();
        EXPECT_EQ(w.Read(0), Registers(0));

        // A write, read back by the window and by pymodbus's own TLS client.
        // Register numbers counted from 1: the sixth register is address 5.
        ASSERT_TRUE(w.ctl->Master().Write2ByteRegister(6, 4321, 1, 0, -1));
        ASSERT_TRUE(WaitUntil([&] { return !w.ctl->Master().Waiting(); }, 8000));
        EXPECT_EQ(w.Read(4), (std::vector<std::string>{"1004", "4321", "1006"}));
        std::vector<std::string> peer{"/usr/bin/python3",
                                      PeersDir() + "/modbus_tls_client.py",
                                      "--port",
                                      std::to_string(slave.Port()),
                                      "--ca",
                                      certs.Pem("ca"),
                                      "--cert",
                                      certs.Pem("client"),
                                      "--key",
                                      certs.Key("client"),
                                      "read:holding:5:1"};
        EXPECT_NE(RunToEnd(peer).find("ok 4321"), std::string::npos);

        // The statistics dialog: version, cipher, the server certificate's subject.
        w.ctl->Diag().StatsButton()->click();
        TStatisticsDialog* sd = w.ctl->Diag().StatisticsDialog();
        ASSERT_NE(sd, nullptr);
        w.ctl->Diag().Refresh();
        EXPECT_EQ(sd->ValueText("TlsVersion").toStdString(), c.version);
        const std::string cipher = sd->ValueText("TlsCipher").toStdString();
        if (std::string(c.version) == "TLS 1.3") {
            EXPECT_EQ(cipher.rfind("TLS_", 0), 0u) << cipher;
        } else {
            EXPECT_NE(cipher.find("GCM"), std::string::npos) << cipher;
        }
        EXPECT_EQ(sd->ValueText("TlsPeer").toStdString(), "CN=localhost,O=Orvane demo");

        // Closed: the lines go, and the link pane shows the usual closed text.
        w.ui().Bt_Close->click();
        ASSERT_TRUE(WaitUntil([&] { return w.ui().Bt_Open->isEnabled(); }));
        w.ctl->Diag().Refresh();
        EXPECT_EQ(sd->ValueText("TlsVersion"), "-");
        EXPECT_EQ(sd->ValueText("TlsCipher"), "-");
        EXPECT_EQ(sd->ValueText("TlsPeer"), "-");
        EXPECT_TRUE(w.LinkPaneShows(w.name + " 断开连接!")) << w.LinkPane();
    }
}

// A plain link shows no version and no TLS lines, however the TLS keys are set.
TEST(TlsWindow, PlainLinkShowsNoVersion) {
    SlaveProcess slave("tcp", "socket");
    TlsIni ini{slave.Port(), TestCerts().Pem("ca")};
    std::string text = ini.Text();
    text.replace(text.find("Enabled=1"), 9, "Enabled=0");
    QTemporaryDir dir;
    const fs::path exe = fs::path(dir.path().toStdString()) / "orvane";
    std::ofstream(exe.string() + ".ini") << text;
    TMainForm form;
    TMainController ctl(form, exe);
    form.show();
    form.ui().Bt_Open->click();
    ASSERT_TRUE(WaitUntil([&] { return form.ui().btnSendComm->isEnabled(); }, 8000));
    const std::string name = "127.0.0.1:" + std::to_string(slave.Port());
    EXPECT_EQ(form.ui().RzStatusPane1->text().toStdString(), name + " 连接成功！");
    ctl.Diag().ShowStatistics();
    EXPECT_EQ(ctl.Diag().StatisticsDialog()->ValueText("TlsVersion"), "-");
    form.close();
    Pump(20);
}

// Each failed handshake is shown like a failed connect, with its reason in words, in Chinese
// and in English; the window stays ready for the next 建立连接.
TEST(TlsWindow, HandshakeFailuresInWords) {
    const CertFolder& certs = TestCerts();
    struct Case {
        const char* name;
        std::string served; // the slave's certificate
        std::vector<std::string> slave;
        std::string serverName;
        bool clientCert;
        const char* chinese;
        const char* english;
    };
    const std::vector<Case> cases = {
        {"unknown CA", "unknown", {}, "", true, "服务器证书不受信任", "certificate not trusted"},
        {"wrong host name",
         "server",
         {},
         "plc.example",
         true,
         "服务器证书与主机名不符",
         "host name mismatch"},
        {"expired certificate", "expired", {}, "", true, "证书已过期", "certificate expired"},
        {"missing CA file", "server", {}, "", true, "TLS 设置无法使用", "TLS settings not usable"},
        {"no client certificate",
         "server",
         {"--ca", certs.Pem("ca")},
         "",
         false,
         "服务器未接受客户端证书",
         "no client certificate accepted"},
    };
    for (const bool english : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (english ? " (English)" : ""));
            PeerProcess slave(TlsSlaveArgs(c.served, c.slave), "READY");
            TlsIni ini{slave.Port(), certs.Pem("ca")};
            if (std::string(c.name) == "missing CA file") {
                ini.ca = certs.Dir() + "/no-such-ca.pem";
            }
            ini.serverName = c.serverName;
            if (c.clientCert) {
                ini.cert = certs.Pem("client");
                ini.key = certs.Key("client");
            }
            Window w(ini, english);
            if (english) {
                ASSERT_TRUE(w.translation->ProgramTextsLoaded());
            }
            w.ui().Bt_Open->click();
            ASSERT_TRUE(WaitUntil(
                [&] { return w.ui().Bt_Open->isEnabled() && !w.ui().Bt_Close->isEnabled(); },
                8000));
            ASSERT_TRUE(WaitUntil([&] { return !w.ErrorPane().empty(); }));
            const std::string failed = CoreText(w.name + " 连接失败！").toStdString();
            EXPECT_TRUE(w.LinkPaneShows(failed)) << w.LinkPane();
            const std::string words = english ? c.english : c.chinese;
            const std::string prefix = english ? "TLS: " : "TLS：";
            EXPECT_EQ(w.ErrorPane().rfind(prefix + words, 0), 0u) << w.ErrorPane();
            const std::string pane = w.ReceivePane();
            const std::size_t at = pane.find(failed);
            ASSERT_NE(at, std::string::npos) << pane;
            EXPECT_NE(pane.find(prefix + words, at + failed.size()), std::string::npos) << pane;
            if (english) {
                EXPECT_FALSE(HasChinese(w.LinkPane())) << w.LinkPane();
                EXPECT_FALSE(HasChinese(w.ErrorPane())) << w.ErrorPane();
            }
            EXPECT_FALSE(w.ctl->Master().LinkOpen());
            EXPECT_EQ(w.form->LinkGlyph(), 0);
            EXPECT_TRUE(w.ui().Bt_ProtocolChang->isEnabled());
        }
    }
}

// The slave restarts on its port: the window sees the link go, and both 建立连接 and the
// automatic reconnect bring it back over TLS.
TEST(TlsWindow, ReconnectAfterTheSlaveRestarts) {
    const CertFolder& certs = TestCerts();
    PeerProcess slave(TlsSlaveArgs("server", {"--ca", certs.Pem("ca")}), "READY");
    TlsIni ini{slave.Port(), certs.Pem("ca"), certs.Pem("client"), certs.Key("client")};
    Window w(ini);
    ASSERT_TRUE(w.Open()) << w.LinkPane();
    EXPECT_EQ(w.Read(0), Registers(0));

    slave.Restart();
    ASSERT_TRUE(WaitUntil([&] { return w.ctl->Master().LinkLost(); }, 8000)) << w.LinkPane();
    ASSERT_TRUE(WaitUntil([&] { return w.ui().Bt_Open->isEnabled(); }));
    // The reconnect of automatic reading.
    w.ctl->Master().Reconnect();
    ASSERT_TRUE(WaitUntil([&] { return w.ctl->Master().LinkOpen(); }, 8000)) << w.ErrorPane();
    EXPECT_TRUE(w.LinkPaneShows(w.name + " 连接成功！ (TLS 1.3)")) << w.LinkPane();
    EXPECT_EQ(w.Read(3), Registers(3));

    // Again, by the button.
    slave.Restart();
    ASSERT_TRUE(WaitUntil([&] { return w.ui().Bt_Open->isEnabled(); }, 8000)) << w.LinkPane();
    ASSERT_TRUE(w.Open()) << w.LinkPane();
    EXPECT_TRUE(w.LinkPaneShows(w.name + " 连接成功！ (TLS 1.3)")) << w.LinkPane();
    EXPECT_EQ(w.Read(1), Registers(1));
}

// A server that accepts and never answers holds the handshake: 断开连接 and the window's close
// end it at once, at moments spread over the attempt.
TEST(TlsWindow, CloseDuringAHandshakeNeverHangs) {
    TcpPeer silent([](PeerConn& conn) { conn.Pause(15000); });
    TlsIni ini{silent.Port(), TestCerts().Pem("ca")};
    ini.connectTimeout = 20000;
    for (const bool closeWindow : {false, true}) {
        for (const int afterMs : {0, 30, 200}) {
            SCOPED_TRACE(std::string(closeWindow ? "window close" : "断开连接") + " after " +
                         std::to_string(afterMs) + " ms");
            Window w(ini);
            w.ui().Bt_Open->click();
            EXPECT_FALSE(w.ui().Bt_Open->isEnabled());
            Pump(afterMs);
            const auto start = Clock::now();
            if (closeWindow) {
                w.Close();
            } else {
                // Bt_Close stays disabled while a connect runs (as for a plain link): its
                // handler, as a shortcut or the signal handling reaches it.
                w.ctl->Bt_CloseClick();
                ASSERT_TRUE(WaitUntil([&] { return w.ui().Bt_Open->isEnabled(); }, 3000));
                EXPECT_TRUE(w.LinkPaneShows(w.name + " 断开连接!")) << w.LinkPane();
                EXPECT_EQ(w.ErrorPane().find("TLS"), std::string::npos) << w.ErrorPane();
            }
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
        }
    }
}

// The TLS dialog in English: every caption, hint and placeholder translated.
TEST(TlsWindow, TlsDialogInEnglish) {
    const UiTranslation english(UiLanguage::English, QStringLiteral(ORVANE_PROGRAM_DIR));
    ASSERT_TRUE(english.ProgramTextsLoaded());
    TTlsSettingsForm form(TlsLinkSettings{});
    std::vector<std::string> texts{form.windowTitle().toStdString()};
    for (const QWidget* w : form.findChildren<QWidget*>()) {
        texts.push_back(w->toolTip().toStdString());
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            texts.push_back(l->text().toStdString());
        } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
            texts.push_back(e->placeholderText().toStdString());
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            texts.push_back(b->text().toStdString());
        }
    }
    for (const std::string& t : texts) {
        EXPECT_FALSE(HasChinese(t)) << t;
    }
    EXPECT_EQ(form.windowTitle(), "TLS settings");
    EXPECT_EQ(form.ui().LbCAFile->text(), "CA certificate");
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
