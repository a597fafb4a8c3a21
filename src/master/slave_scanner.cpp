#include "master/slave_scanner.h"

#include "core/framing.h"
#include "core/hex.h"
#include "master/master.h"
#include "master/observer_fanout.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace orvane {

namespace {

std::string Tr(const char* text) {
    return QCoreApplication::translate("TSlaveScanner", text).toStdString();
}

int ParityIndex(char p) {
    return p == 'O' ? 1 : p == 'E' ? 2 : 0; // ParityTexts: None, Odd, Even
}

// Exception codes by which a gateway says that nothing answered behind it.
bool GatewayFound(int code) {
    return code == 0x0A || code == 0x0B;
}

} // namespace

std::string LineSettingText(const TLineSetting& s) {
    return std::to_string(s.Baud) + " 8" + s.Parity + std::to_string(s.StopBits);
}

TSlaveScanner::TSlaveScanner(TModbusMaster& master, TObserverFanOut& fanOut, QObject* parent)
    : QObject(parent), master_(master), fanOut_(fanOut) {}

TSlaveScanner::~TSlaveScanner() {
    // Destroying a running scan puts the settings back but neither reopens the port nor calls
    // OnFinished. The master and the fan-out must therefore outlive a running scanner.
    if (running_) {
        fanOut_.Remove(this);
        Restore();
    }
}

// Every check comes before the first member is changed, so a refused start leaves the results of
// the previous scan readable.
bool TSlaveScanner::Start(const TScanOptions& options, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    if (running_) {
        return fail(Tr("扫描正在进行"));
    }
    if (!master_.LinkOpen()) {
        return fail(Tr("请先建立连接"));
    }
    if (options.From < 1 || options.To > 247 || options.From > options.To) {
        return fail(Tr("从站地址范围须在 1-247 之间，且起始不大于结束"));
    }
    if (options.FunctionCode < 1 || options.FunctionCode > 4) {
        return fail(Tr("探测功能码须为 01H-04H"));
    }
    if (options.StartAddress < 0 || options.StartAddress > 0xFFFF) {
        return fail(Tr("探测起始地址须在 0-65535 之间"));
    }
    if (options.ProbeTimeoutMs != 0 && options.ProbeTimeoutMs < kMinProbeTimeoutMs) {
        return fail(Tr("探测超时不能小于 10 毫秒"));
    }
    const WorkMode mode = master_.Mode();
    // The single empty entry lets a scan without line settings pass through the same loops once,
    // with steps that never touch the port.
    std::vector<std::optional<TLineSetting>> lines{std::nullopt};
    if (options.LineSettings) {
        if (mode != WorkMode::ModbusRtu && mode != WorkMode::ModbusAscii) {
            return fail(Tr("只有串口模式可以扫描通讯参数"));
        }
        lines.clear();
        for (int baud : options.Bauds) {
            for (char parity : options.Parities) {
                for (int stop : options.StopBitCounts) {
                    // Unusable values are skipped silently; the start is refused only when no
                    // combination is left. Two rates, three parities and one stop bit count give 6
                    // lines.
                    if (baud > 0 && (parity == 'N' || parity == 'E' || parity == 'O') &&
                        (stop == 1 || stop == 2)) {
                        lines.push_back(TLineSetting{baud, parity, stop});
                    }
                }
            }
        }
        if (lines.empty()) {
            return fail(Tr("请至少选择一种波特率、校验位和停止位"));
        }
    }
    options_ = options;
    steps_.clear();
    // Addresses form the inner loop, so the port is reopened once per line and not once per probe.
    // Addresses 1-3 on two lines give 6 steps: 1, 2, 3 on the first line, then 1, 2, 3 on the
    // second.
    for (const auto& line : lines) {
        for (int a = options.From; a <= options.To; ++a) {
            steps_.push_back(Step{a, line});
        }
    }
    step_ = 0;
    results_.clear();
    probesSent_ = 0;
    done_ = 0;
    cancelled_ = false;
    probeQueued_ = probeOnLine_ = false;
    currentLine_.reset();
    savedTimeout_ = master_.Config.RequestTimeout;
    savedSerial_.reset();
    if (options.LineSettings) {
        const SerialLinkSettings& s = mode == WorkMode::ModbusAscii ? master_.Config.AsciiSettings
                                                                    : master_.Config.RtuSettings;
        savedSerial_ = SavedSerial{s.BaudText, s.BandRate, s.CustomBaudRate, s.Parity, s.StopBits};
    }
    if (options.ProbeTimeoutMs > 0) {
        master_.Config.RequestTimeout = options.ProbeTimeoutMs;
    }
    // Remembers the value in force during the scan, so that Restore can tell whether someone has
    // changed it since.
    scanTimeout_ = master_.Config.RequestTimeout;
    // Continues after the identifier of the latest request and wraps within 16 bits: 0xFFFF is
    // followed by 0.
    tid_ = (master_.Req.ReqTransId + 1) & 0xFFFF;
    running_ = true;
    fanOut_.Add(this);
    // The first probe waits for the event loop, so Start returns before any callback runs.
    QTimer::singleShot(0, this, &TSlaveScanner::Next);
    return true;
}

void TSlaveScanner::Cancel() {
    if (!running_) {
        return;
    }
    cancelled_ = true;
    // With a probe queued or on the line only the flag is set; Next sees it once that probe has
    // ended.
    if (!probeQueued_ && !probeOnLine_) {
        Finish(TScanEnd::Cancelled); // between two probes: nothing to wait for
    }
}

bool TSlaveScanner::ApplyLine(const TLineSetting& line) {
    SerialLinkSettings& s = master_.Mode() == WorkMode::ModbusAscii ? master_.Config.AsciiSettings
                                                                    : master_.Config.RtuSettings;
    s.BaudText = std::to_string(line.Baud);
    s.BandRate = kCustomBandRate;
    s.CustomBaudRate = line.Baud;
    s.Parity = ParityIndex(line.Parity);
    s.StopBits = line.StopBits == 2 ? 2 : 0; // StopBitsTexts: 1, 1.5, 2
    master_.Close();
    master_.Open();
    // Set even when the port did not open: Finish takes it as the sign that the settings were
    // changed and the port has to be reopened.
    currentLine_ = line;
    return master_.LinkOpen();
}

void TSlaveScanner::Next() {
    if (!running_) {
        return;
    }
    if (cancelled_) {
        Finish(TScanEnd::Cancelled);
        return;
    }
    if (step_ >= steps_.size()) {
        Finish(TScanEnd::Completed);
        return;
    }
    const Step s = steps_[step_];
    if (s.Line && !(currentLine_ && *currentLine_ == *s.Line)) {
        if (!ApplyLine(*s.Line)) {
            lineFailed_ = true; // the port comes back with its own settings
            Finish(TScanEnd::LinkClosed);
            return;
        }
    }
    if (!master_.LinkOpen()) {
        Finish(TScanEnd::LinkClosed);
        return;
    }
    if (OnProgress) {
        OnProgress(TScanProgress{s.Address, s.Line, done_, static_cast<int>(steps_.size())});
    }
    const WorkMode mode = master_.Mode();
    const bool mbap = EnvelopeOf(mode) == Envelope::Mbap;
    probeFc_ = options_.FunctionCode;
    probeAddr_ = s.Address;
    // -1 is what RequestSent reports in modes without an identifier, so the comparison there works
    // in every mode; the frame itself is then built with 0.
    probeTid_ = mbap ? tid_ : -1;
    if (mbap) {
        tid_ = (tid_ + 1) & 0xFFFF;
    }
    captured_.clear();
    // Must be set before SendProbe, or a RequestSent arriving during that call would not be
    // recognised.
    probeQueued_ = true;
    probeOnLine_ = false;
    master_.SendProbe(FrameHex(mode, ReadRequestBody(s.Address, probeFc_, options_.StartAddress, 1),
                               std::max(0, probeTid_)));
}

void TSlaveScanner::RequestSent(int functionCode, int slaveAddr, int transId, Clock::time_point) {
    if (probeQueued_ && functionCode == probeFc_ && slaveAddr == probeAddr_ &&
        transId == probeTid_) {
        probeQueued_ = false;
        probeOnLine_ = true;
        captured_.clear();
        ++probesSent_;
    }
}

void TSlaveScanner::BytesReceived(const std::string& bytes) {
    // Keeps the first 16 bytes only: with 10 held and 12 arriving, 6 are added.
    if (probeOnLine_ && captured_.size() < kFirstBytes) {
        captured_ += bytes.substr(0, kFirstBytes - captured_.size());
    }
}

void TSlaveScanner::RequestEnded(int, TRequestOutcome outcome, int exceptionCode,
                                 std::int64_t responseMicros) {
    if (!probeOnLine_) {
        if (probeQueued_ && outcome == TRequestOutcome::LinkClosed) {
            // The link closed before our probe went out (the queue was cleared).
            probeQueued_ = false;
            QTimer::singleShot(0, this, [this] {
                if (running_) {
                    Finish(TScanEnd::LinkClosed);
                }
            });
        }
        return; // another request's end
    }
    probeOnLine_ = false;
    TProbeResult r;
    r.Address = probeAddr_;
    r.Line = currentLine_;
    r.ExceptionCode = exceptionCode;
    r.ResponseMicros = responseMicros;
    r.FirstBytes = BytesToHex(captured_);
    bool linkClosed = false;
    switch (outcome) {
    case TRequestOutcome::Accepted:
        r.Outcome = TProbeOutcome::Present;
        break;
    case TRequestOutcome::Exception:
        r.Outcome = GatewayFound(exceptionCode) ? TProbeOutcome::Absent : TProbeOutcome::Exception;
        break;
    case TRequestOutcome::CheckFailure:
    case TRequestOutcome::LengthFailure:
    case TRequestOutcome::Mismatch:
        r.Outcome = TProbeOutcome::Garbled;
        break;
    case TRequestOutcome::Timeout:
        r.Outcome = TProbeOutcome::Absent;
        r.FirstBytes.clear();
        break;
    case TRequestOutcome::LinkClosed:
        linkClosed = true;
        break;
    }
    if (linkClosed) {
        QTimer::singleShot(0, this, [this] {
            if (running_) {
                Finish(TScanEnd::LinkClosed);
            }
        });
        return;
    }
    if (r.Outcome != TProbeOutcome::Absent) {
        results_.push_back(r);
    }
    ++done_;
    ++step_;
    if (OnProbe) {
        OnProbe(r);
    }
    // The next probe goes out from the event loop, after the master has finished this wait
    // (its guard time, its queue).
    QTimer::singleShot(0, this, &TSlaveScanner::Next);
}

// Settings changed by someone else during the scan (the connection dialog) are kept.
void TSlaveScanner::Restore() {
    // With 1000 saved and 200 used for the scan, a value still at 200 goes back to 1000, while 500
    // set meanwhile stays.
    if (master_.Config.RequestTimeout == scanTimeout_) {
        master_.Config.RequestTimeout = savedTimeout_;
    }
    // Needs currentLine_, which Finish therefore clears only after this call.
    if (savedSerial_ && currentLine_) {
        const SerialLinkSettings& now = master_.Mode() == WorkMode::ModbusAscii
                                            ? master_.Config.AsciiSettings
                                            : master_.Config.RtuSettings;
        if (now.BaudText != std::to_string(currentLine_->Baud)) {
            savedSerial_.reset(); // not ours any more
        }
    }
    if (savedSerial_) {
        SerialLinkSettings& s = master_.Mode() == WorkMode::ModbusAscii
                                    ? master_.Config.AsciiSettings
                                    : master_.Config.RtuSettings;
        s.BaudText = savedSerial_->BaudText;
        s.BandRate = savedSerial_->BandRate;
        s.CustomBaudRate = savedSerial_->CustomBaudRate;
        s.Parity = savedSerial_->Parity;
        s.StopBits = savedSerial_->StopBits;
        savedSerial_.reset();
    }
}

void TSlaveScanner::Finish(TScanEnd end) {
    if (!running_) {
        return;
    }
    // Cleared first, so a timer still pending finds the scan over and does nothing.
    running_ = false;
    probeQueued_ = probeOnLine_ = false;
    // Leaving the fan-out before the port is closed keeps the scanner from hearing of its own
    // closing.
    fanOut_.Remove(this);
    // A link lost during the scan stays closed, unless it was the scan's own line setting that
    // failed to open.
    const bool reopen = currentLine_.has_value() && (end != TScanEnd::LinkClosed || lineFailed_);
    lineFailed_ = false;
    // Has to precede the reopening, which is meant to use the restored settings.
    Restore();
    if (reopen) {
        // The port comes back with the settings it had before the scan.
        master_.Close();
        master_.Open();
    }
    currentLine_.reset();
    // Comes last, when the scanner is idle again, so the callback may start another scan.
    if (OnFinished) {
        OnFinished(end);
    }
}

} // namespace orvane
