#include "app/capture_controller.h"

#include "app/diag_controller.h"
#include "app/main_window.h"
#include "core/work_mode.h"
#include "history/csv_recorder.h"
#include "master/master.h"
#include "view/elided_label.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <cstring>
#include <filesystem>

namespace orvane {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The link glances at while capturing: an open or close shows in the file within this time.
constexpr int kWatchMs = 20;

} // namespace

TCaptureController::TCaptureController(TMainForm& form, TModbusMaster& master,
                                       TDiagController& diag, std::string folder, QObject* parent)
    : QObject(parent), form_(form), master_(master), diag_(&diag), folder_(std::move(folder)) {
    Notice = [this](const QString& text) {
        // Not modal: reading goes on while the message is shown.
        auto* box = new QMessageBox(QMessageBox::Warning, form_.windowTitle(), text,
                                    QMessageBox::Ok, &form_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    FileStamp = history::FileStampNow;
    sink_.SetFailureHandler([this](const CaptureStatus&) { failed_.store(true); });
    watch_.setInterval(kWatchMs);
    connect(&watch_, &QTimer::timeout, this, &TCaptureController::Watch);
    BuildControls();
    diag.Observers().Add(this);
}

TCaptureController::~TCaptureController() {
    if (!diag_.isNull()) {
        diag_->Observers().Remove(this);
    }
    sink_.Stop(); // writes what is queued; the file stays valid
}

void TCaptureController::BuildControls() {
    auto* strip = form_.findChild<QWidget*>(QStringLiteral("HistoryStrip"));
    QWidget* owner = strip != nullptr ? strip : &form_;
    button_ = new QPushButton(tr("开始抓包"), owner);
    button_->setObjectName("BtnCapture");
    button_->setCheckable(true);
    button_->setToolTip(tr("把收发的每一帧保存为 Wireshark 能打开的抓包文件 (pcapng)"));
    label_ = new TElideLabel(owner);
    label_->setObjectName("LblCaptureFile");
    label_->setMaximumWidth(220);
    if (strip != nullptr) {
        if (auto* lay = qobject_cast<QBoxLayout*>(strip->layout())) {
            // Right after the recording's controls, before its file label.
            int at = lay->count();
            if (auto* rec = strip->findChild<QWidget*>(QStringLiteral("LblRecordFile"))) {
                at = lay->indexOf(rec);
            }
            lay->insertWidget(at, button_);
            lay->insertWidget(at + 1, label_);
        }
    }
    connect(button_, &QPushButton::toggled, this, &TCaptureController::OnToggled);
}

bool TCaptureController::Start() {
    if (!button_->isChecked()) {
        button_->setChecked(true); // runs OnToggled
    }
    return capturing_;
}

void TCaptureController::Stop() {
    button_->setChecked(false);
}

void TCaptureController::OnToggled(bool on) {
    if (on == capturing_) {
        return;
    }
    if (!on) {
        watch_.stop();
        capturing_ = false;
        sink_.Stop();
        failed_.store(false);
        button_->setText(tr("开始抓包"));
        ShowFile(false);
        return;
    }
    wallBase_ = std::chrono::system_clock::now();
    steadyBase_ = std::chrono::steady_clock::now();
    linkOpen_ = false;
    failed_.store(false);
    const std::string base = (std::filesystem::path(folder_) /
                              (std::string(ModeName(master_.Mode())) + "_Capture_" + FileStamp()))
                                 .string();
    std::string name;
    const int rc = sink_.StartNew(base, &name);
    if (rc != 0) {
        const QSignalBlocker b(button_);
        button_->setChecked(false);
        Notice(tr("无法创建抓包文件 %1\n").arg(Q(base + ".pcapng")) +
               QString::fromLocal8Bit(std::strerror(rc)));
        return;
    }
    path_ = Q(name);
    capturing_ = true;
    button_->setText(tr("停止抓包"));
    ShowFile(true);
    // A link that stands already is taken as it is, with no event of its own.
    if (master_.LinkOpen()) {
        linkOpen_ = true;
        Link();
    }
    watch_.start();
}

void TCaptureController::ShowFile(bool capturing) {
    label_->setStyleSheet(QString());
    // The whole path where there is room, else the file's name; the tooltip has the path.
    const QString path = QDir::toNativeSeparators(path_);
    const QString name = QFileInfo(path_).fileName();
    const QString done = capturing ? QString() : tr("已抓包: ");
    label_->SetTexts(done + path, {done + name});
    label_->setToolTip(path);
}

CaptureLink TCaptureController::Link() {
    CaptureLink link;
    link.Mode = master_.Mode();
    if (IsSerialMode(link.Mode)) {
        link.Name = link.Mode == WorkMode::ModbusAscii ? master_.Config.AsciiSettings.Comm
                                                       : master_.Config.RtuSettings.Comm;
        return link;
    }
    const bool udp = TransportOf(link.Mode) == Transport::Udp;
    const NetLinkSettings& s = udp ? master_.Config.UdpSettings : master_.Config.TcpSettings;
    const auto port = static_cast<std::uint16_t>(s.Port);
    std::string host = s.IP;
    if (host.find(':') != std::string::npos && host.front() != '[') {
        host = "[" + host + "]";
    }
    link.Name = host + ":" + std::to_string(port);
    if (linkOpen_ && (local_.Address.empty() || remote_.Port != port)) {
        // Asked once per link: the sockets' addresses do not change while it stands.
        remote_ = NumericEndpoint(s.IP, port);
        local_ = {master_.NetLocalHost(), master_.NetLocalPort()};
    }
    link.Local = local_;
    link.Remote = remote_;
    return link;
}

void TCaptureController::Post(CaptureKind kind, std::chrono::steady_clock::time_point at,
                              std::string bytes, std::string text) {
    // Steady time keeps the packets in order whatever the wall clock does meanwhile.
    const auto when = wallBase_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      at - steadyBase_);
    sink_.Post({kind, when, Link(), std::move(bytes), std::move(text)});
}

void TCaptureController::Watch() {
    if (!capturing_) {
        return;
    }
    if (failed_.exchange(false)) {
        const CaptureStatus st = sink_.Stop();
        watch_.stop();
        capturing_ = false;
        {
            const QSignalBlocker b(button_);
            button_->setChecked(false);
            button_->setText(tr("开始抓包"));
        }
        label_->setStyleSheet(QStringLiteral("color: red"));
        label_->setText(tr("抓包已停止"));
        label_->setToolTip(QDir::toNativeSeparators(path_));
        const QString why = st.Stopped == CaptureStop::QueueFull
                                ? tr("磁盘写入跟不上收发的数据")
                                : QString::fromLocal8Bit(std::strerror(st.Error));
        Notice(tr("抓包文件写入失败，抓包已停止。\n") + why);
        return;
    }
    const bool open = master_.LinkOpen();
    if (open == linkOpen_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (open) {
        local_ = {};
        linkOpen_ = true;
        Post(CaptureKind::LinkOpened, now, {}, {});
        return;
    }
    linkOpen_ = false;
    if (master_.LinkLost()) {
        Post(CaptureKind::LinkFailed, now, {}, "the link was lost");
    } else {
        Post(CaptureKind::LinkClosed, now, {}, {});
    }
}

void TCaptureController::Traffic(const TTraffic& t) {
    if (!capturing_) {
        return;
    }
    Watch(); // an open not yet seen goes before the first frame on the link
    if (!capturing_) {
        return;
    }
    Post(t.Direction == TTrafficDirection::Sent ? CaptureKind::Sent : CaptureKind::Received, t.At,
         t.Bytes, {});
}

void TCaptureController::Reconnected(bool ok) {
    Watch(); // the loss (or the new link) goes before the attempt's outcome
    if (capturing_ && !ok) {
        Post(CaptureKind::LinkFailed, std::chrono::steady_clock::now(), {}, "reconnect failed");
    }
}

void TCaptureController::LinkFailed(const TLinkFailure& failure) {
    // A link that could not be opened (a loss in use is seen by Watch, a failed reconnect
    // comes as Reconnected); the system's words, as orvane-cli writes them.
    if (!capturing_ || failure.WhileSending || failure.WhileReceiving || failure.Lost ||
        failure.Reconnect) {
        return;
    }
    std::string why = failure.SystemText.empty() ? failure.Message : failure.SystemText;
    Post(CaptureKind::LinkFailed, std::chrono::steady_clock::now(), {},
         "cannot open " + failure.Link + (why.empty() ? std::string() : ": " + why));
}

} // namespace orvane
