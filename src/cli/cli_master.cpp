/*
 * Drives a Modbus master from the command line: a request goes out through TModbusMaster, the
 * event loop is turned until the master stops waiting, and what the master told its view becomes
 * an English result. CliView only records the callbacks; Impl clears the records, sends, waits and
 * then judges the outcome from them. The records hold one request at a time, so requests follow
 * one another, after a successful Open(). A raised interrupt flag ends the waiting for the link as
 * well as for an answer.
 */
#include "cli/cli_master.h"

#include "core/framing.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/response.h"
#include "master/master.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace orvane::cli {

namespace {

// English names of the exception codes of the Modbus application protocol.
std::string ExceptionName(int code) {
    // Codes 7 and 9 have no case and read as plain "exception".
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
        return "exception";
    }
}

// A message of the system on one line: line breaks become blanks, runs of blanks one.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        const char d = c == '\r' || c == '\n' ? ' ' : c;
        // A blank is taken only after a non-blank, which drops leading blanks and shortens runs: "
        // a\r\n b " becomes "a b " here, and the loop below removes the last blank.
        if (d != ' ' || (!out.empty() && out.back() != ' ')) {
            out += d;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// Messages of the links may carry the window's Chinese words around the system's English
// text ("打开 COM1 端口错误 Error opening serial port: 设备不存在（No such file or directory）。"):
// the command line keeps the English runs from the system's "Error" on ("Error opening serial
// port: No such file or directory"), or, without one, what follows the last non-ASCII
// character, when that is anything.
std::string EnglishPart(const std::string& text) {
    // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so splitting byte by byte
    // never cuts a character in two.
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    const std::size_t error = text.find("Error");
    if (error != std::string::npos) {
        std::string out;
        std::size_t i = error;
        while (i < text.size()) {
            std::size_t end = i;
            while (end < text.size() && ascii(text[end])) {
                ++end;
            }
            std::string run = OneLine(text.substr(i, end - i));
            const std::size_t first = run.find_first_not_of(" ");
            if (first != std::string::npos) {
                run = run.substr(first, run.find_last_not_of(" ") - first + 1);
                out += (out.empty() ? "" : " ") + run;
            }
            // Skips the whole foreign run. Each pass consumes at least one byte, ASCII or not, so
            // the loop always ends.
            while (end < text.size() && !ascii(text[end])) {
                ++end;
            }
            i = end;
        }
        return out;
    }
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!ascii(text[i])) {
            last = i;
        }
    }
    if (last == std::string::npos) {
        return text;
    }
    const std::string rest = OneLine(text.substr(last + 1));
    // When only blanks follow the last non-ASCII character, the full message is returned, Chinese
    // included, rather than no reason at all.
    return rest.find_first_not_of(" ") == std::string::npos
               ? OneLine(text)
               : rest.substr(rest.find_first_not_of(" "));
}

// The system's part of a link error line of the traffic pane ("Socket Error # 10057
// Transport endpoint is not connected"); the pane's own words around it are for the window.
std::string SocketError(const std::string& line) {
    const std::size_t at = line.find("Socket Error");
    std::string text =
        at == std::string::npos ? std::string("the link is broken") : line.substr(at);
    // This full-width bracket closes the pane's own wording, so it and what follows are cut off.
    const std::size_t close = text.find("）");
    if (close != std::string::npos) {
        text.erase(close);
    }
    return OneLine(text);
}

// Two upper-case digits of the low byte: 3 gives "03", 0x8B gives "8B". Higher bits are ignored.
std::string Hex2(int v) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

} // namespace

// What the window would show, kept as far as the command line needs it.
struct CliView : TMasterView {
    bool linkOpen = false;
    // An error on the link pane before the link opened; it ends the wait in Open().
    bool linkFailed = false;
    std::string linkError;
    std::vector<std::string> statuses; // error pane, in order, since the last request
    // Runs parallel to `statuses`: the same index belongs to the same message.
    std::vector<bool> statusErrors;
    std::string received;            // hex of what arrived since the last request
    std::vector<std::string> errors; // error lines of the traffic pane
    bool sendEnabled = true;
    QElapsedTimer sinceSend;
    // Milliseconds from Reset() to the end of the wait; negative while not yet measured.
    double answerMs = -1;

    // Link state and sendEnabled are left alone, as they outlast a single request. The clock
    // starts before the sending, so the measured time includes it.
    void Reset() {
        statuses.clear();
        statusErrors.clear();
        received.clear();
        errors.clear();
        answerMs = -1;
        sinceSend.start();
    }

    void RichEditAddTxt(TPane memo, TLogColor, const std::string& hex,
                        const std::string&) override {
        if (memo == TPane::RecInOut) {
            received += hex;
        }
    }
    void RichEditShow(TPane, TLogColor color, const std::string& text, bool) override {
        if (color == TLogColor::Err) {
            errors.push_back(text);
        }
    }
    void StatusBarAdd(TStatusPane pane, const std::string& text, bool error) override {
        if (pane == TStatusPane::Link) {
            // Link pane messages are kept out of `statuses`, because Finish() takes the first
            // entry there as the outcome of the request.
            if (error && !linkOpen) {
                linkFailed = true;
            }
            return;
        }
        // Before the link is open an error belongs to the opening; the latest one is what Open()
        // reports.
        if (!linkOpen && error) {
            linkError = text;
        }
        statuses.push_back(text);
        statusErrors.push_back(error);
    }
    void SetLinkGlyph(int) override {}
    void BtnStatChang(bool open) override { linkOpen = open; }
    void SendButtonsEnabled(bool enabled) override {
        // Only the first change from disabled to enabled stops the clock; later ones leave the
        // value. 12,500,000 ns become 12.5 ms.
        if (enabled && !sendEnabled && answerMs < 0) {
            answerMs = static_cast<double>(sinceSend.nsecsElapsed()) / 1e6;
        }
        sendEnabled = enabled;
    }
    void ResGrid(int) override {}
    void ClearGridCell(int, int, int) override {}
    void ClearGrid() override {}
};

struct CliMaster::Impl {
    LinkOptions link;
    // Held by reference, so the flag must outlive this object.
    const std::atomic<bool>& interrupted;
    // Declared before `master`, which is built on it, so that it is destroyed after it.
    CliView view;
    std::unique_ptr<TModbusMaster> master;
    QTimer wake; // the loop looks at the interrupt flag at least this often

    // Fills the settings of all link kinds from the same options; WorkMode decides which of them
    // count.
    Impl(const LinkOptions& l, const std::atomic<bool>& i) : link(l), interrupted(i) {
        master = std::make_unique<TModbusMaster>(view);
        TLinkConfig& c = master->Config;
        c.WorkMode = ToInt(l.Mode);
        c.RequestTimeout = l.TimeoutMs;
        NetLinkSettings net;
        net.IP = l.Host;
        net.Port = l.Port;
        net.BoundIP = "";
        net.BoundPort = 0;
        net.IP4_6 = l.Host.find(':') == std::string::npos;
        c.TcpSettings = net;
        c.UdpSettings = net;
        SerialLinkSettings serial;
        serial.Comm = l.Device;
        // The rate goes in as a custom one, so it need not be in the list of standard rates.
        serial.BandRate = kCustomBandRate;
        serial.CustomBaudRate = l.Baud;
        serial.BaudText = std::to_string(l.Baud);
        // These fields hold list positions, not the values themselves: 2 stop bits are position 2,
        // anything else position 0, and 1.5 is never chosen.
        serial.StopBits = l.StopBits == 2 ? 2 : 0;   // "1", "1.5", "2"
        // 8 data bits become position 3.
        serial.ByteSize = l.DataBits - 5;            // "5" ... "8"
        static const std::string parities = "NOEMS"; // None, Odd, Even, Mark, Space
        // The position of the letter is the setting, 'E' giving 2. The letter must be one of these
        // five, in upper case.
        serial.Parity = static_cast<int>(parities.find(l.Parity));
        serial.RI = l.ReadIntervalMs;
        c.RtuSettings = serial;
        c.AsciiSettings = serial;
        // Nothing is connected to the timer. Its ticks just end the blocking processEvents() in
        // Until(), which would otherwise notice an interrupt only at the next link event.
        wake.setInterval(50);
        wake.start();
    }

    // Runs the event loop until done() or an interrupt.
    bool Until(const std::function<bool()>& done) {
        // The condition is tested before the flag, so something already finished counts as
        // finished even when an interrupt came in meanwhile.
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

    // Turns the end of a request into a result. The order of the tests matters: interruption
    // first, then the known status texts, then a failed send, and success only when none of these
    // applied.
    RequestResult Finish(bool handedOver) {
        RequestResult r;
        const bool ended = Until([&] { return !master->Waiting(); });
        QCoreApplication::processEvents(); // effects queued behind the end of the wait
        // Set ahead of the early returns, so that an interrupted or failed request still shows the
        // bytes that arrived.
        r.AnswerHex = GroupHexPairs(view.received, " ");
        r.Answered = master->RecLen;
        if (!ended) {
            r.Result = Outcome::Interrupted;
            r.Message = "interrupted";
            return r;
        }
        // The first status after the request tells how it ended: in the serial modes a
        // failed check is followed by the timeout message of the response timer.
        const std::string status = view.statuses.empty() ? std::string() : view.statuses.front();
        const bool error = !view.statusErrors.empty() && view.statusErrors.front();
        r.ResponseMs = view.answerMs < 0 ? 0 : view.answerMs;
        // The outcome is recognised by the master's Chinese wording, so a change of that message
        // must be repeated here. `rfind(..., 0) == 0` tests for a beginning.
        if (status.rfind("Modbus 服务器在", 0) == 0 &&
            status.find("秒内无应答") != std::string::npos) {
            r.Result = Outcome::NoAnswer;
            r.Message = "no answer from slave " + std::to_string(link.Slave) + " within " +
                        std::to_string(link.TimeoutMs) + " ms";
            return r;
        }
        if (status == kChecksumErrorText) {
            r.Result = Outcome::BadAnswer;
            r.Message = "the answer failed its check";
            return r;
        }
        if (status == kLengthErrorText) {
            r.Result = Outcome::BadAnswer;
            r.Message = "the answer has a wrong length";
            return r;
        }
        // Tries each function byte with the high bit set, but only for an error status. A status
        // made of the title for 0x83 and the text for code 2 gives "exception reply to function
        // 03H: 02H illegal data address".
        for (int fb = 0x80; fb <= 0xFF && error; ++fb) {
            const std::string_view title = ExceptionTitle(fb);
            if (title.empty() || status.rfind(title, 0) != 0) {
                continue;
            }
            const std::string_view text = std::string_view(status).substr(title.size());
            // ExceptionCode stays at its initial value when the remaining text matches none of the
            // codes; the message then speaks of a code without a name.
            for (int code = 1; code <= 11; ++code) {
                if (!text.empty() && ExceptionText(code) == text) {
                    r.ExceptionCode = code;
                }
            }
            r.Result = Outcome::Exception;
            r.Message = "exception reply to function " + Hex2(fb & 0x7F) + "H: " +
                        (r.ExceptionCode != 0
                             ? Hex2(r.ExceptionCode) + "H " + ExceptionName(r.ExceptionCode)
                             : std::string("a code without a name"));
            return r;
        }
        // Both conditions are needed: an answer that arrived during the sending has already ended
        // the wait, yet its bytes prove that the request went out.
        if (!handedOver && view.received.empty()) {
            r.Result = Outcome::LinkFailure;
            r.Message =
                "the request could not be sent on " + LinkName() +
                (view.errors.empty() ? std::string() : ": " + SocketError(view.errors.back()));
            return r;
        }
        r.Result = Outcome::Ok;
        return r;
    }

    // A hand-over that started a wait (the response timer runs) counts as handed over.
    RequestResult Run(const std::function<void()>& send) {
        // Clearing comes first, because the sending itself may already call back into the view.
        // Whether a wait began is read right after it, before the event loop runs again.
        view.Reset();
        send();
        return Finish(master->Waiting());
    }

    std::string Bytes(const std::vector<int>& values, bool coils) const {
        std::string out;
        if (coils) {
            // Rounded up to whole bytes: 10 coils take 2, and the unused high bits stay 0.
            out.assign((values.size() + 7) / 8, '\0');
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i] != 0) {
                    // The first coil is the lowest bit of the first byte, so 1, 0, 1 gives 0x05.
                    out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
                }
            }
            return out;
        }
        for (int v : values) {
            // High byte first, as Modbus sends registers: 0x1234 becomes 12 34. Only the low 16
            // bits are used, so -1 becomes FF FF.
            out += static_cast<char>((v >> 8) & 0xFF);
            out += static_cast<char>(v & 0xFF);
        }
        return out;
    }
};

CliMaster::CliMaster(const LinkOptions& link, const std::atomic<bool>& interrupted)
    : impl_(std::make_unique<Impl>(link, interrupted)) {}

CliMaster::~CliMaster() {
    // Closed while the view is still alive, since closing may report to it.
    Close();
}

bool CliMaster::Open(std::string& error) {
    impl_->master->Open();
    // Opening ends through a callback, so the loop is turned until the view has noted success or
    // failure.
    const bool ended = impl_->Until([&] { return impl_->view.linkOpen || impl_->view.linkFailed; });
    if (!ended) {
        error = "interrupted";
        return false;
    }
    // An open link wins, even if an error was noted on the way.
    if (impl_->view.linkOpen) {
        return true;
    }
    // Line breaks go first, so that EnglishPart() sees one continuous text.
    const std::string why = EnglishPart(OneLine(impl_->view.linkError));
    error = "cannot open " + impl_->LinkName() + (why.empty() ? std::string() : ": " + why);
    return false;
}

void CliMaster::Close() {
    if (impl_ && impl_->master) {
        impl_->master->Close();
        // Handles what the closing has queued before the caller goes on or the object is
        // destroyed.
        QCoreApplication::processEvents();
    }
}

RequestResult CliMaster::Read(int area, int start, int count) {
    // `start` goes in unchanged here, whereas the write methods below pass it plus one.
    return impl_->Run(
        [&] { impl_->master->ReadRequest(area, impl_->link.Slave, 0, start, count); });
}

RequestResult CliMaster::WriteCoils(int start, const std::vector<int>& values, bool multiple) {
    return impl_->Run([&] {
        if (values.size() == 1 && !multiple) {
            // The master's write calls count from one: start 0 is passed as 1.
            impl_->master->Write2ByteCoil(start + 1, values[0] != 0, impl_->link.Slave, 0);
        } else {
            // Function 0F, for several coils, or for a single one when `multiple` asks for it.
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
            // "10" is hexadecimal, function 16, which writes several registers.
            impl_->master->WriteToRegister(start + 1, static_cast<int>(values.size()),
                                           impl_->Bytes(values, false), "10", impl_->link.Slave, 0);
        }
    });
}

RequestResult CliMaster::Raw(const std::string& bodyHex) {
    // The body is framed for the link's mode first; the outcome is then judged like that of any
    // other request.
    return impl_->Run(
        [&] { impl_->master->SendComposedFrame(FrameHex(impl_->link.Mode, bodyHex, 0)); });
}

TModbusMaster& CliMaster::Master() {
    return *impl_->master;
}

const THashTable& CliMaster::Table(int area) const {
    // `area` is used as an index unchecked, so the caller must pass a valid one.
    return *impl_->master->ReadValueList[static_cast<std::size_t>(area)];
}

} // namespace orvane::cli
