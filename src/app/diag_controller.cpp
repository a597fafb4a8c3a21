/*
 * Puts the link figures and the slave scan on the main window and wires them to the master. The
 * master reports to one fan-out, which passes its events to the counters; a timer compares the
 * counters with the figures last shown and repaints only when they differ. The scanner's callbacks
 * feed the scan dialog, whose signals in turn start or cancel a scan. The fan-out is attached
 * before the scanner is made, and the destructor takes both down in the opposite order.
 */
#include "app/diag_controller.h"

#include "app/main_window.h"
#include "app/tls_texts.h"
#include "master/master.h"
#include "master/slave_scanner.h"
#include "ui_main_window.h"
#include "view/scanner_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

namespace orvane {

TDiagController::TDiagController(TMainForm& form, TModbusMaster& master, std::function<bool()> busy,
                                 QObject* parent)
    : QObject(parent), form_(form), master_(master), busy_(std::move(busy)) {
    fan_.Add(&stats_);
    master_.SetObserver(&fan_);
    scanner_ = std::make_unique<TSlaveScanner>(master_, fan_);

    Ui::TMainForm& ui = form_.ui();
    pane_ = new TElideLabel(ui.RzStatusBar1);
    pane_->setObjectName("RzStatsPane");
    statsButton_ = new QToolButton(ui.RzStatusBar1);
    statsButton_->setObjectName("BtnLinkStats");
    statsButton_->setText(tr("统计"));
    statsButton_->setAutoRaise(true);
    statsButton_->setToolTip(tr("链路统计"));
    scanButton_ = new QToolButton(ui.RzStatusBar1);
    scanButton_->setObjectName("BtnSlaveScan");
    scanButton_->setText(tr("扫描"));
    scanButton_->setAutoRaise(true);
    scanButton_->setToolTip(tr("从站扫描：查找在线的从站地址"));
    // At the right end of the status bar; the figures take what the result and the link
    // state leave.
    form_.AddStatusPane(pane_, true);
    form_.AddStatusPane(statsButton_);
    form_.AddStatusPane(scanButton_);
    connect(statsButton_, &QToolButton::clicked, this, &TDiagController::ShowStatistics);
    connect(scanButton_, &QToolButton::clicked, this, &TDiagController::ShowScanner);
    // 建立连接 starts the count afresh.
    connect(ui.Bt_Open, &QPushButton::clicked, this, &TDiagController::ResetStatistics);

    refresh_.setInterval(250);
    connect(&refresh_, &QTimer::timeout, this, &TDiagController::Refresh);
    refresh_.start();
    // Fills the pane at once instead of after the first interval.
    Refresh();
}

TDiagController::~TDiagController() {
    refresh_.stop();
    // The scanner leaves the fan-out (and gives the master its settings back) before the
    // fan-out goes; the master must hear no one after this.
    scanner_.reset();
    master_.SetObserver(nullptr);
    // Both dialogs have the form as parent and would otherwise live on after this controller. A
    // dialog that was never opened is a null pointer here, which delete ignores.
    delete statsDialog_.data();
    delete scanDialog_.data();
}

// Copies the counters into one plain set that serves the pane and the dialog alike. Mismatches
// have no figure of their own here, so Refresh has to add them on the counters' side of its
// comparison.
TStatisticsFigures TDiagController::Figures() const {
    TStatisticsFigures f;
    f.Requests = stats_.Requests();
    f.Accepted = stats_.Accepted();
    f.Exceptions = stats_.Exceptions();
    for (int code : stats_.ExceptionCodes()) {
        f.ExceptionCodes.emplace_back(code, stats_.ExceptionsOf(code));
    }
    f.Timeouts = stats_.Timeouts();
    f.CheckFailures = stats_.CheckFailures();
    // Answers that do not fit the request are shown with the length failures (most are a
    // byte count that differs from the request's).
    f.LengthFailures = stats_.LengthFailures() + stats_.Mismatches();
    f.DroppedLate = stats_.Dropped(TDropReason::Late);
    f.DroppedFiltered = stats_.Dropped(TDropReason::Filtered);
    f.DroppedNotFitting = stats_.Dropped(TDropReason::NotFitting);
    f.Reconnects = stats_.Reconnects();
    f.FailedReconnects = stats_.FailedReconnects();
    const TResponseTimes t = stats_.Times();
    f.Timed = t.Count;
    f.LastUs = t.Last;
    f.MinUs = t.Min;
    f.MaxUs = t.Max;
    f.P95Us = t.P95;
    f.MeanUs = t.Mean;
    return f;
}

TStatisticsTls TDiagController::TlsFigures() const {
    const TlsNegotiated n = master_.TlsSession();
    return {TlsVersionText(n.version), QString::fromStdString(n.cipher),
            QString::fromStdString(n.peerSubject)};
}

// The request count alone would miss an outcome that comes in later, so the sums of the outcomes
// are compared too. With 10 requests shown and 9 of them accepted, a timeout of the tenth raises
// the sum from 9 to 10 and the pane is painted, though the request count is still 10.
void TDiagController::Refresh() {
    // The session changes with the link, not with requests.
    if (statsDialog_) {
        statsDialog_->SetTls(TlsFigures());
    }
    // The figures only change with requests: nothing to paint while the link is quiet.
    if (shownOnce_ && stats_.Requests() == shown_.Requests &&
        stats_.Answers() + stats_.Timeouts() + stats_.CheckFailures() + stats_.LengthFailures() +
                stats_.Mismatches() + stats_.DroppedTotal() + stats_.Reconnects() +
                stats_.FailedReconnects() ==
            shown_.Accepted + shown_.Exceptions + shown_.Timeouts + shown_.CheckFailures +
                shown_.LengthFailures + shown_.DroppedLate + shown_.DroppedFiltered +
                shown_.DroppedNotFitting + shown_.Reconnects + shown_.FailedReconnects) {
        return;
    }
    const TStatisticsFigures f = Figures();
    shown_ = f;
    shownOnce_ = true;
    // Answers include exception replies; errors are answers that failed their check or length.
    const std::uint64_t answers = f.Accepted + f.Exceptions;
    const std::uint64_t errors = f.CheckFailures + f.LengthFailures;
    const QString last = MillisText(f.Timed, static_cast<double>(f.LastUs));
    const QString mean = MillisText(f.Timed, f.MeanUs);
    // The pane takes what the result and the link state leave: shorter forms for a narrow
    // room, the whole text in its tooltip.
    pane_->SetTexts(
        tr("请求 %1  应答 %2  异常 %3  超时 %4  错误 %5  响应 %6/%7 ms")
            .arg(f.Requests)
            .arg(answers)
            .arg(f.Exceptions)
            .arg(f.Timeouts)
            .arg(errors)
            .arg(last, mean),
        {tr("请求%1 应答%2 异常%3 超时%4 错误%5 %6ms")
             .arg(f.Requests)
             .arg(answers)
             .arg(f.Exceptions)
             .arg(f.Timeouts)
             .arg(errors)
             .arg(last),
         tr("应答%1/%2 超时%3 %4ms").arg(answers).arg(f.Requests).arg(f.Timeouts).arg(last),
         tr("%1/%2 %3ms").arg(answers).arg(f.Requests).arg(last)});
    if (statsDialog_) {
        statsDialog_->SetFigures(f);
    }
}

void TDiagController::ResetStatistics() {
    stats_.Reset();
    // Without the flag Refresh skips its comparison and paints in any case.
    shownOnce_ = false;
    Refresh();
}

void TDiagController::ShowStatistics() {
    if (!statsDialog_) {
        statsDialog_ = new TStatisticsDialog(&form_);
        connect(statsDialog_, &TStatisticsDialog::resetRequested, this,
                &TDiagController::ResetStatistics);
    }
    // Set directly, not through Refresh: that returns early while the link is quiet and would
    // leave a new dialog without figures.
    statsDialog_->SetFigures(Figures());
    statsDialog_->SetTls(TlsFigures());
    statsDialog_->show();
    statsDialog_->raise();
}

void TDiagController::ShowScanner() {
    if (!scanDialog_) {
        scanDialog_ = new TScannerDialog(&form_);
        connect(scanDialog_, &TScannerDialog::startRequested, this, &TDiagController::StartScan);
        connect(scanDialog_, &TScannerDialog::cancelRequested, this,
                [this] { scanner_->Cancel(); });
        connect(scanDialog_, &TScannerDialog::addressChosen, this,
                [this](int address) { form_.ui().edtModbusAddress->setValue(address); });
        // The callbacks are installed together with the dialog but belong to the scanner, which
        // can outlive it. scanDialog_ is a QPointer and turns null when the dialog is deleted,
        // hence the test in each of them.
        scanner_->OnProgress = [this](const TScanProgress& p) {
            if (scanDialog_) {
                scanDialog_->ShowProgress(p);
            }
        };
        scanner_->OnProbe = [this](const TProbeResult& r) {
            if (scanDialog_) {
                scanDialog_->AddResult(r);
            }
        };
        scanner_->OnFinished = [this](TScanEnd end) {
            if (scanDialog_) {
                scanDialog_->ScanEnded(end);
            }
        };
    }
    // While a scan runs, reopening the dialog only brings it to the front, and what it shows of
    // that scan stays. An idle scanner gets it prepared for the link as it is now.
    if (!scanner_->Running()) {
        scanDialog_->Prepare(ProbeLink());
    }
    scanDialog_->show();
    scanDialog_->raise();
}

TProbeLink TDiagController::ProbeLink() const {
    TProbeLink link;
    link.Mode = master_.Mode();
    link.RequestTimeoutMs = master_.Config.RequestTimeout;
    // Every mode but ModbusAscii takes the RTU line, so in a mode without a serial line these are
    // simply the stored RTU settings.
    const SerialLinkSettings& line = link.Mode == WorkMode::ModbusAscii
                                         ? master_.Config.AsciiSettings
                                         : master_.Config.RtuSettings;
    // toInt() gives 0 for a text that is not a number.
    link.Baud = QString::fromStdString(line.BaudText).toInt();
    link.BitsPerCharacter =
        TScannerDialog::BitsPerCharacter(line.ByteSize, line.Parity, line.StopBits);
    return link;
}

void TDiagController::StartScan(const TScanOptions& options) {
    // An empty busy_ blocks nothing.
    if (busy_ && busy_()) {
        scanDialog_->ShowError(tr("请先停止自动读取或自动发送"));
        return;
    }
    std::string error;
    // The dialog is told first, so a callback that came from within Start would already find it in
    // its running state. If Start refuses, ScanEnded takes that state back before the reason is
    // shown.
    scanDialog_->ScanStarted();
    if (!scanner_->Start(options, &error)) {
        scanDialog_->ScanEnded(TScanEnd::Cancelled);
        scanDialog_->ShowError(QString::fromStdString(error));
    }
}

} // namespace orvane
