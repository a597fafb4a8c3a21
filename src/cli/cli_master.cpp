/*
 * Sends Modbus requests through TModbusMaster and turns its callbacks into one RequestResult per
 * request. The request methods wrap a call to the master in a lambda and pass it to Impl::Run,
 * which clears the view, sends, and lets Finish run the Qt event loop until the master stops
 * waiting. Meanwhile CliView records the received bytes, the request's end and link failures, from
 * which Finish builds the result. With broadcast set, SendOnly takes the place of Finish, as no
 * answer comes. Open comes first, since requests need a standing link, and the shared interrupt
 * flag ends the waits made through Until.
 */
#include "cli/cli_master.h"

#include "core/framing.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/limits.h"
#include "core/response.h"
#include "master/master.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <termios.h>

namespace orvane::cli {

namespace {

// English names of the exception codes of the Modbus application protocol.
std::string ExceptionName(int code) {
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "server device failure";
    case 5:
        return "acknowledge";
    case 6:
        return "server device busy";
    case 8:
        return "memory parity error";
    case 10:
        return "gateway path unavailable";
    case 11:
        return "gateway target device failed to respond";
    default:
        return "an exception code without a name";
    }
}

std::string Hex2(int v) {
    static const char* digits = "0123456789ABCDEF";
    // Only the low byte is shown: 16 gives "10", and 0x10F would give "0F".
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

// How an answer that did not fit differs from the request.
std::string MismatchText(const TRequestEnd& e) {
    switch (e.Fit) {
    case AnswerFit::ByteCount:
        return "the answer to function " + Hex2(e.FunctionCode) + "H carries byte count " +
               std::to_string(e.AnsweredByteCount) + " where " +
               std::to_string(e.ExpectedByteCount) + " was expected";
    case AnswerFit::Echo:
        return "the echo of function " + Hex2(e.FunctionCode) +
               "H names another address, value or quantity than the request";
    case AnswerFit::OtherFunction:
        return "function code " + Hex2(e.AnsweredFunction) + "H answered to " +
               Hex2(e.FunctionCode) + "H";
    case AnswerFit::Fits:
        // There is no mismatch to describe here, so the general sentence after the switch is used.
        break;
    }
    return "the answer does not fit the request";
}

} // namespace

const char* StatusWord(Outcome o) {
    switch (o) {
    case Outcome::Ok:
        return "ok";
    case Outcome::NoAnswer:
        return "timeout";
    case Outcome::Exception:
        return "exception";
    case Outcome::BadAnswer:
        return "bad-answer";
    case Outcome::LinkFailure:
        return "link-failure";
    case Outcome::Interrupted:
        return "interrupted";
    }
    return "ok";
}

std::string LinkFailureText(const TLinkFailure& f) {
    // The first matching case wins, and they run from the specific to the general: TLS, a bad baud
    // rate, a refused serial device, a locked port, the system's own text, and last the text of
    // the error number. A refused serial device therefore never reaches the lock check.
    if (f.Tls) {
        return "TLS: " + std::string(TlsFailureText(*f.Tls)) +
               (f.SystemText.empty() ? std::string() : " (" + f.SystemText + ")");
    }
    if (f.InvalidBaud) {
        return "the baud rate is not a positive whole number";
    }
    if (f.Serial && (f.Errno == EACCES || f.Errno == EPERM)) {
        const std::string text = f.SystemText.empty() ? "Permission denied" : f.SystemText;
        // A device of the group root gets no usermod advice, since membership in that group would
        // give the user far more than the port. Below, an empty group name is replaced by dialout.
        if (f.Group == "root" || f.Group == "0") {
            return text + ". The device is for root only; a udev rule can give it to the "
                          "dialout group.";
        }
        const std::string group = f.Group.empty() ? "dialout" : f.Group;
        return text + ". Add your user to the group " + group +
               " that owns the device (sudo usermod -aG " + group + " USER) and log in again.";
    }
    if (f.Serial && f.LockHolder > 0) {
        return "the port is in use by process " + std::to_string(f.LockHolder);
    }
    if (!f.SystemText.empty()) {
        return f.SystemText;
    }
    return f.Errno != 0 ? std::strerror(f.Errno) : std::string("the link failed");
}

// After a broadcast on a serial line: 100 ms, the lower end of the Modbus serial line
// standard's turnaround delay.
constexpr int kBroadcastTurnaroundMs = 100;

// The master's view for the command line: only the values it reports (how each request
// ended, why a link failed, whether it stands) and the bytes that came; no text of the window
// is looked at.
struct CliView : TMasterView {
    bool linkOpen = false;
    bool linkFailed = false;
    std::optional<TLinkFailure> failure; // the last link failure since Reset
    std::optional<TRequestEnd> end;      // the end of the last request since Reset
    std::string received;                // hex of what arrived since the last request
    const std::function<void(bool, const std::string*)>* onLink = nullptr; // CliMaster::OnLink

    void Reset() {
        // linkOpen and linkFailed are left alone: they describe the link, which outlives a single
        // request.
        received.clear();
        end.reset();
        failure.reset();
    }

    void Traffic(const TTraffic& t) override {
        if (t.Direction == TTrafficDirection::Received) {
            received += BytesToHex(t.Bytes);
        }
    }
    void RichEditShow(TPane, TLogColor, const std::string&, bool) override {}
    void LinkChanged(const TLinkState& state) override {
        // A closed state counts as a failure only when the link was not open before it, so the
        // close of a standing link leaves linkFailed unchanged. The old linkOpen is needed for
        // this, which is why the new state is stored afterwards.
        linkFailed = linkFailed || (!state.Open && !linkOpen);
        const bool changed = state.Open != linkOpen;
        linkOpen = state.Open;
        // Only a transition is passed on; a repeated report of the same state does not reach the
        // callback.
        if (changed && onLink && *onLink) {
            (*onLink)(state.Open, nullptr);
        }
    }
    void SendButtonsEnabled(bool) override {}
    void ResGrid(int) override {}
    void ClearGridCell(int, int, int) override {}
    void ClearGrid() override {}
    void RequestEnded(const TRequestEnd& e) override { end = e; }
    void LinkFailed(const TLinkFailure& f) override {
        failure = f;
        if (!linkOpen) {
            linkFailed = true;
        }
        if (onLink && *onLink) {
            // The callback gets the address of a local string, so it may use the text only during
            // the call and must copy what it keeps.
            const std::string why = LinkFailureText(f);
            (*onLink)(false, &why);
        }
    }
};

// The state behind CliMaster. The view is declared before the master, so it is constructed first
// and destroyed last, and the master meets a live view even in its own destructor.
struct CliMaster::Impl {
    LinkOptions link;
    // A reference to the caller's flag, which must therefore outlive this object; the link options
    // beside it are a copy.
    const std::atomic<bool>& interrupted;
    bool broadcast = false;
    CliView view;
    std::unique_ptr<TModbusMaster> master;

    Impl(const LinkOptions& l, const std::atomic<bool>& i) : link(l), interrupted(i) {
        master = std::make_unique<TModbusMaster>(view);
        TLinkConfig& c = master->Config;
        c.WorkMode = ToInt(l.Mode);
        c.RequestTimeout = l.TimeoutMs;
        c.Limits = ReadLimits::Protocol;
        NetLinkSettings net;
        net.IP = l.Host;
        net.Port = l.Port;
        net.BoundIP = "";
        net.BoundPort = 0;
        net.IP4_6 = l.Host.find(':') == std::string::npos;
        c.TcpSettings = net;
        c.Tls = {l.Tls, l.TlsCa, l.TlsCert, l.TlsKey, l.TlsServerName};
        c.UdpSettings = net;
        SerialLinkSettings serial;
        serial.Comm = l.Device;
        serial.BandRate = kCustomBandRate;
        serial.CustomBaudRate = l.Baud;
        serial.BaudText = std::to_string(l.Baud);
        // The serial fields are positions in lists of choices, not the plain numbers: 1 stop bit
        // becomes 0, 2 stop bits become 2, and 8 data bits become 3.
        serial.StopBits = l.StopBits == 2 ? 2 : 0;   // "1", "1.5", "2"
        serial.ByteSize = l.DataBits - 5;            // "5" ... "8"
        static const std::string parities = "NOEMS"; // None, Odd, Even, Mark, Space
        // The letter's position is the index, so E gives 2. The search knows upper case only,
        // which is the form ParseCliArgs stores.
        serial.Parity = static_cast<int>(parities.find(l.Parity));
        serial.RI = l.ReadIntervalMs;
        c.RtuSettings = serial;
        c.AsciiSettings = serial;
    }

    // Runs the event loop until done() or an interrupt. The loop sleeps until an event comes
    // (an answer, a timer, a signal's wake-up written by main): no polling.
    bool Until(const std::function<bool()>& done) {
        // The condition is tested before the flag, so one already met returns true even if an
        // interrupt has come as well, and then no event is awaited.
        while (!done()) {
            if (interrupted.load()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    std::string LinkName() const {
        if (IsSerialMode(link.Mode)) {
            return link.Device;
        }
        return link.Host + ":" + std::to_string(link.Port);
    }

    RequestResult Finish() {
        RequestResult r;
        // If the send left the master without a wait, this returns at once; the missing end is
        // then noticed further down.
        const bool ended = Until([&] { return !master->Waiting(); });
        QCoreApplication::processEvents(); // effects queued behind the end of the wait
        // Filled before the outcome is known, so an interrupted or failed request also shows the
        // bytes that had arrived.
        r.AnswerHex = GroupHexPairs(view.received, " ");
        r.Answered = master->RecLen;
        if (!ended) {
            r.Result = Outcome::Interrupted;
            r.Message = "interrupted";
            return r;
        }
        // Taken out before the switch because the message can add the recorded link failure as the
        // reason.
        if (view.end && view.end->Outcome == TRequestOutcome::LinkClosed) {
            r.Result = Outcome::LinkFailure;
            r.Message = "the link to " + LinkName() + " closed during the wait" +
                        (view.failure ? ": " + LinkFailureText(*view.failure) : std::string());
            return r;
        }
        // The wait is over, yet no end was reported: the request is taken as never sent.
        if (!view.end) {
            r.Result = Outcome::LinkFailure;
            r.Message = "the request could not be sent on " + LinkName() +
                        (view.failure ? ": " + LinkFailureText(*view.failure)
                                      : std::string(": the link is not open"));
            return r;
        }
        const TRequestEnd& e = *view.end;
        // Microseconds become milliseconds with their fraction: 12345 gives 12.345.
        r.ResponseMs = static_cast<double>(e.ResponseMicros) / 1000.0;
        switch (e.Outcome) {
        case TRequestOutcome::Accepted:
            r.Result = Outcome::Ok;
            return r;
        case TRequestOutcome::Timeout:
            r.Result = Outcome::NoAnswer;
            // A negative SlaveAddr is replaced by the configured address.
            r.Message = "no answer from slave " +
                        std::to_string(e.SlaveAddr >= 0 ? e.SlaveAddr : link.Slave) + " within " +
                        std::to_string(link.TimeoutMs) + " ms";
            if (e.NotFittingSeen) {
                r.Message += " that fits the request (an answer of function " +
                             Hex2(e.NotFittingFunction) + "H came to function " +
                             Hex2(e.FunctionCode) + "H)";
            }
            return r;
        case TRequestOutcome::CheckFailure:
            r.Result = Outcome::BadAnswer;
            r.Message = "the answer failed its check";
            return r;
        case TRequestOutcome::LengthFailure:
            r.Result = Outcome::BadAnswer;
            r.Message = "the answer has a wrong length";
            return r;
        case TRequestOutcome::Mismatch:
            r.Result = Outcome::BadAnswer;
            r.Message = MismatchText(e);
            return r;
        case TRequestOutcome::Exception: {
            r.Result = Outcome::Exception;
            r.ExceptionCode = e.ExceptionCode;
            // An exception reply carries the function code with its top bit set, so 83H masked
            // with 7FH names function 03H. A negative AnsweredFunction makes the requested code
            // stand in.
            const int function =
                e.AnsweredFunction >= 0 ? e.AnsweredFunction & 0x7F : e.FunctionCode;
            r.Message = "exception reply to function " + Hex2(function) + "H: exception " +
                        Hex2(e.ExceptionCode) + "H: " + ExceptionName(e.ExceptionCode);
            return r;
        }
        case TRequestOutcome::LinkClosed:
            break;
        }
        r.Result = Outcome::LinkFailure;
        r.Message = "the link closed";
        return r;
    }

    RequestResult Run(const std::function<void()>& send) {
        // The reset has to precede the send: a failure reported during the send call itself would
        // otherwise be wiped before Finish or SendOnly looks for it.
        view.Reset();
        if (broadcast) {
            return SendOnly(send);
        }
        send();
        return Finish();
    }

    // A broadcast: no slave answers, so the request is done once its bytes have left. On a
    // serial port that is when the writer's queue is empty and the driver has sent its
    // buffer (tcdrain); a socket has taken the bytes when the send returns.
    RequestResult SendOnly(const std::function<void()>& send) {
        RequestResult r;
        TVekComm& port = master->Serial();
        bool emptied = false;
        // Connected before the send, so a signal raised during it is not missed. The slot refers
        // to a local variable, which is why the connection is cut before this method returns.
        const QMetaObject::Connection c =
            QObject::connect(&port, &TVekComm::OnSendDataEmpty, [&] { emptied = true; });
        send();
        if (IsSerialMode(link.Mode)) {
            // A lost port ends the wait too, since its queue might then never run empty.
            const bool ended =
                Until([&] { return emptied || port.SendDataEmpty() || !port.Connected(); });
            // A negative handle means there is no open port to drain.
            if (port.Handle() >= 0) {
                ::tcdrain(port.Handle());
            }
            // The turnaround delay of the serial line standard: the slaves get time to carry
            // the broadcast out before the line is closed (or the next request comes), and a
            // pty's reader has taken the bytes before its writer's end goes away.
            bool due = false;
            QTimer turnaround;
            turnaround.setSingleShot(true);
            QObject::connect(&turnaround, &QTimer::timeout, [&] { due = true; });
            turnaround.start(kBroadcastTurnaroundMs);
            // The delay is skipped if the wait for the queue was interrupted, and cut short by an
            // interrupt during it; both count as interrupted.
            const bool waited = ended && Until([&] { return due; });
            if (!ended || !waited) {
                r.Result = Outcome::Interrupted;
                r.Message = "interrupted";
            }
        }
        QObject::disconnect(c);
        // Only a result that is still Ok is replaced, so an interruption keeps precedence over a
        // link failure.
        if (r.Result == Outcome::Ok && view.failure) {
            r.Result = Outcome::LinkFailure;
            r.Message = "the broadcast could not be sent on " + LinkName() + ": " +
                        LinkFailureText(*view.failure);
        }
        return r;
    }

    // Builds the data field of a multiple write. Registers go out high byte first, as Modbus
    // orders them, so 258 becomes the bytes 01 02; a coil counts as on for any nonzero value.
    std::string Bytes(const std::vector<int>& values, bool coils) const {
        if (coils) {
            return PackBits(values.size(), [&](std::size_t i) { return values[i] != 0; });
        }
        std::string out;
        for (int v : values) {
            out += static_cast<char>((v >> 8) & 0xFF);
            out += static_cast<char>(v & 0xFF);
        }
        return out;
    }
};

CliMaster::CliMaster(const LinkOptions& link, const std::atomic<bool>& interrupted)
    : impl_(std::make_unique<Impl>(link, interrupted)) {
    // The view gets the address of the member, not a copy, so a callback assigned to OnLink after
    // construction is still found.
    impl_->view.onLink = &OnLink;
}

CliMaster::~CliMaster() {
    Close();
}

bool CliMaster::Open(std::string& error) {
    impl_->master->Open();
    // The outcome is read from the view's flags, so it makes no difference whether the link is
    // settled during the call above or later in the event loop.
    const bool ended = impl_->Until([&] { return impl_->view.linkOpen || impl_->view.linkFailed; });
    if (!ended) {
        error = "interrupted";
        return false;
    }
    if (impl_->view.linkOpen) {
        return true;
    }
    error = "cannot open " + impl_->LinkName() +
            (impl_->view.failure ? ": " + LinkFailureText(*impl_->view.failure) : std::string());
    return false;
}

void CliMaster::Close() {
    if (impl_ && impl_->master) {
        impl_->master->Close();
        // Lets effects queued by the close reach the view while it still exists; the destructor
        // depends on this order as well.
        QCoreApplication::processEvents();
    }
}

void CliMaster::SetBroadcast(bool broadcast) {
    impl_->broadcast = broadcast;
}

bool CliMaster::Pause(int ms) {
    bool due = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { due = true; });
    // A negative pause becomes 0, so the timer is due at the next pass of the event loop.
    timer.start(std::max(0, ms));
    return impl_->Until([&] { return due; });
}

bool CliMaster::RunUntil(const std::function<bool()>& done) {
    return impl_->Until(done);
}

RequestResult CliMaster::Read(int area, int start, int count) {
    // The address goes to the master counted from 0, unlike in the writes below, which pass it
    // counted from 1.
    return impl_->Run(
        [&] { impl_->master->ReadRequest(area, impl_->link.Slave, 0, start, count); });
}

RequestResult CliMaster::WriteCoils(int start, const std::vector<int>& values, bool multiple) {
    return impl_->Run([&] {
        // The single-coil call serves exactly one value, and only when the multiple form was not
        // asked for. For the master, address 0 is number 1, hence start + 1.
        if (values.size() == 1 && !multiple) {
            impl_->master->Write2ByteCoil(start + 1, values[0] != 0, impl_->link.Slave, 0);
        } else {
            impl_->master->WriteToRegister(start + 1, static_cast<int>(values.size()),
                                           impl_->Bytes(values, true), "0F", impl_->link.Slave, 0);
        }
    });
}

RequestResult CliMaster::WriteRegisters(int start, const std::vector<int>& values, bool multiple) {
    return impl_->Run([&] {
        if (values.size() == 1 && !multiple) {
            impl_->master->Write2ByteRegister(start + 1, values[0], impl_->link.Slave, 0, -1);
        } else {
            // Function 10H also carries a lone register when multiple is set. The values travel as
            // packed bytes, two per register, while the count stays in registers.
            impl_->master->WriteToRegister(start + 1, static_cast<int>(values.size()),
                                           impl_->Bytes(values, false), "10", impl_->link.Slave, 0);
        }
    });
}

RequestResult CliMaster::Raw(const std::string& bodyHex) {
    // The body already holds slave address and function, so the configured slave plays no part
    // here.
    return impl_->Run(
        [&] { impl_->master->SendComposedFrame(FrameHex(impl_->link.Mode, bodyHex, 0)); });
}

TModbusMaster& CliMaster::Master() {
    return *impl_->master;
}

const THashTable& CliMaster::Table(int area) const {
    // The area is used as an index without a range test, so callers must pass one of the numbers
    // AreaOf yields, 0 to 3.
    return *impl_->master->ReadValueList[static_cast<std::size_t>(area)];
}

} // namespace orvane::cli
