// A scripted slave of our own for every work mode: Modbus TCP/UDP (MBAP), RTU and ASCII on a
// pty pair, RTU or ASCII over TCP and UDP. It answers reads of holding registers with
// 1000 + address (03H) and input registers with 2000 + address (04H), echoes writes, and for
// each request follows the script: answer after N ms (late, at 97 % of the timeout, ...),
// stay silent, answer with a bad check or another function, reset the connection, answer and
// close. It records every request it saw, so tests compare the master's view with the wire.
//
// The slave frames its answers with the core's envelope (FrameHex): the framing itself is
// pinned down by the core's tests against pymodbus vectors.
#pragma once

#include "core/framing.h"
#include "core/hex.h"
#include "core/work_mode.h"
#include "master_fixture.h"
#include "transport/loopback_peer.h"
#include "transport/pty_pair.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

struct SlaveAction {
    enum Kind {
        Answer,          // the right answer
        Silence,         // no answer at all
        Exception,       // exception reply with `code`
        BadCheck,        // the answer with its last byte spoiled (RTU, ASCII) or, in MBAP,
                         // a length field that can never be valid
        OtherFunction,   // an answer of function 04H (or 03H to a 04H read): does not fit
        Reset,           // reset the connection instead of answering (TCP)
        AnswerThenClose, // answer, then an orderly close (TCP)
        Truncated,       // the answer without its last two bytes, then silence
        Close,           // an orderly close instead of an answer (TCP)
        InPieces,        // the answer in pieces of 3 bytes, 2 ms apart (serial, TCP)
        TwoPieces,       // the answer in two halves, gapMs apart (serial, TCP)
        Hold,            // no answer now: it goes out in front of the next answer, in
                         // one write (a late answer and the next one in one burst)
        OtherEcho,       // a write echo with its value (or quantity) plus one
    };
    Kind kind = Answer;
    int delayMs = 0;
    int code = 2;
    int transId = -1; // MBAP: answer with this identifier instead of the request's
    int values = -1;  // 01H-04H: answer with this many registers (or coil bytes) instead
    int gapMs = 30;   // TwoPieces
};

struct SeenRequest {
    int function = -1;
    int transId = -1; // MBAP modes
    int address = 0;
    int quantity = 0;
    std::chrono::steady_clock::time_point at;
};

class ModeSlave {
public:
    using Script = std::function<SlaveAction(int index, const SeenRequest&)>;

    ModeSlave(const ModeCase& c, Script script)
        : mode_(WorkModeFromInt(c.mode)), script_(std::move(script)) {
        const std::string transport = c.transport;
        if (transport == "tcp") {
            tcp_ = std::make_unique<TcpPeer>([this](PeerConn& conn) { ServeTcp(conn); });
        } else if (transport == "udp") {
            udp_ = std::make_unique<UdpPeer>(
                [this](UdpPeer& p, const Datagram& d) { ServeUdp(p, d); });
        } else {
            pty_ = std::make_unique<PtyPair>();
            serial_ = std::thread([this] { ServeSerial(); });
        }
    }
    ~ModeSlave() {
        stop_ = true;
        if (serial_.joinable()) {
            serial_.join();
        }
        tcp_.reset();
        udp_.reset();
    }
    ModeSlave(const ModeSlave&) = delete;
    ModeSlave& operator=(const ModeSlave&) = delete;

    void Configure(TLinkConfig& cfg) const {
        cfg.WorkMode = static_cast<int>(mode_);
        if (pty_) {
            SerialLinkSettings& s =
                mode_ == WorkMode::ModbusAscii ? cfg.AsciiSettings : cfg.RtuSettings;
            s.Comm = pty_->PathA();
            s.BaudText = "115200";
            s.RI = 5;
            return;
        }
        NetLinkSettings& s = tcp_ ? cfg.TcpSettings : cfg.UdpSettings;
        s.IP = "127.0.0.1";
        s.Port = tcp_ ? tcp_->Port() : udp_->Port();
        s.BoundIP = "127.0.0.1";
        s.BoundPort = 0;
    }
    std::vector<SeenRequest> Seen() const {
        std::lock_guard<std::mutex> lock(m_);
        return seen_;
    }
    int Accepted() const { return tcp_ ? tcp_->Accepted() : 0; }

private:
    static unsigned Be16(const std::string& b, std::size_t at) {
        return static_cast<unsigned char>(b[at]) * 256U + static_cast<unsigned char>(b[at + 1]);
    }

    // Takes one request from the front of a stream buffer: its PDU (unit first) and, for
    // MBAP, its transaction identifier. False while it is not complete.
    bool TakeRequest(std::string& buf, std::string& pdu, int& transId) const {
        switch (EnvelopeOf(mode_)) {
        case Envelope::Mbap: {
            if (buf.size() < 6 || buf.size() < 6 + Be16(buf, 4)) {
                return false;
            }
            const std::size_t len = Be16(buf, 4);
            transId = static_cast<int>(Be16(buf, 0));
            pdu = buf.substr(6, len);
            buf.erase(0, 6 + len);
            return true;
        }
        case Envelope::Crc: {
            if (buf.size() < 2) {
                return false;
            }
            const unsigned f = static_cast<unsigned char>(buf[1]);
            std::size_t total = 8;
            if (f == 0x0F || f == 0x10) {
                if (buf.size() < 7) {
                    return false;
                }
                total = 9 + static_cast<unsigned char>(buf[6]);
            }
            if (buf.size() < total) {
                return false;
            }
            pdu = buf.substr(0, total - 2);
            buf.erase(0, total);
            return true;
        }
        case Envelope::AsciiLrc:
            break;
        }
        const std::size_t end = buf.find("\r\n");
        if (end == std::string::npos) {
            return false;
        }
        const std::size_t colon = buf.rfind(':', end);
        if (colon != std::string::npos && end >= colon + 3) {
            pdu = HexStrToBytes(buf.substr(colon + 1, end - colon - 3));
        } else {
            pdu.clear();
        }
        buf.erase(0, end + 2);
        return true;
    }

    // The bytes to send for one request, after the script had its say (empty: none).
    std::string Respond(const std::string& pdu, int transId, SlaveAction& action) {
        SeenRequest seen;
        seen.at = std::chrono::steady_clock::now();
        seen.transId = EnvelopeOf(mode_) == Envelope::Mbap ? transId : -1;
        if (pdu.size() >= 6) {
            seen.function = static_cast<unsigned char>(pdu[1]);
            seen.address = static_cast<int>(Be16(pdu, 2));
            seen.quantity = static_cast<int>(Be16(pdu, 4));
        }
        int index = 0;
        {
            std::lock_guard<std::mutex> lock(m_);
            index = static_cast<int>(seen_.size());
            seen_.push_back(seen);
        }
        action = script_ ? script_(index, seen) : SlaveAction{};
        if (pdu.size() < 6 || action.kind == SlaveAction::Silence ||
            action.kind == SlaveAction::Reset || action.kind == SlaveAction::Close) {
            return {};
        }
        std::string out;
        out += pdu[0];
        const int f = seen.function;
        if (action.kind == SlaveAction::Exception) {
            out += static_cast<char>(f | 0x80);
            out += static_cast<char>(action.code);
        } else if (f == 0x01 || f == 0x02) {
            // Coils: every third one on, counted from address 0.
            const int bytes = action.values >= 0 ? action.values : (seen.quantity + 7) / 8;
            out += static_cast<char>(f);
            out += static_cast<char>(bytes);
            for (int b = 0; b < bytes; ++b) {
                unsigned v = 0;
                for (int k = 0; k < 8; ++k) {
                    v |= ((seen.address + 8 * b + k) % 3 == 0 ? 1U : 0U) << k;
                }
                out += static_cast<char>(v);
            }
        } else if (f == 0x03 || f == 0x04) {
            const bool other = action.kind == SlaveAction::OtherFunction;
            const int answered = other ? (f == 0x03 ? 0x04 : 0x03) : f;
            const int count = action.values >= 0 ? action.values : seen.quantity;
            out += static_cast<char>(answered);
            out += static_cast<char>(2 * count);
            for (int i = 0; i < count; ++i) {
                const int v = (answered == 0x03 ? 1000 : 2000) + seen.address + i;
                out += static_cast<char>((v >> 8) & 0xFF);
                out += static_cast<char>(v & 0xFF);
            }
        } else {
            out += pdu.substr(1); // echo of writes and diagnostics (the request's own PDU)
            if (f == 0x0F || f == 0x10) {
                out.resize(6); // function, address, quantity
            }
            if (action.kind == SlaveAction::OtherEcho && out.size() >= 6) {
                out[5] = static_cast<char>(out[5] + 1);
            }
        }
        const int answerId = action.transId >= 0 ? action.transId : transId;
        std::string frame = HexStrToBytes(FrameHex(mode_, BytesToHex(out), answerId));
        if (action.kind == SlaveAction::Truncated) {
            frame.resize(frame.size() - 2);
        }
        if (action.kind == SlaveAction::Hold) {
            held_ += frame;
            return {};
        }
        frame = held_ + frame;
        held_.clear();
        if (action.kind == SlaveAction::BadCheck) {
            if (EnvelopeOf(mode_) == Envelope::Mbap) {
                frame[4] = 0;
                frame[5] = 1; // a length field below unit and function
            } else if (EnvelopeOf(mode_) == Envelope::Crc) {
                frame.back() = static_cast<char>(frame.back() ^ 0x5A);
            } else {
                frame[frame.size() - 3] = frame[frame.size() - 3] == '0' ? '1' : '0';
            }
        }
        return frame;
    }

    void Pause(int ms) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void ServeTcp(PeerConn& c) {
        std::string buf;
        while (!c.Stopping()) {
            bool closed = false;
            std::string got = c.Read(50, &closed);
            if (closed) {
                return;
            }
            buf += got;
            std::string pdu;
            int transId = 0;
            while (TakeRequest(buf, pdu, transId)) {
                SlaveAction action;
                const std::string answer = Respond(pdu, transId, action);
                c.Pause(action.delayMs);
                if (action.kind == SlaveAction::Reset) {
                    c.Reset();
                    return;
                }
                if (action.kind == SlaveAction::Close) {
                    c.CloseGracefully();
                    return;
                }
                if (action.kind == SlaveAction::InPieces) {
                    c.SendInPieces(answer, 3, 2);
                } else if (action.kind == SlaveAction::TwoPieces) {
                    c.Send(answer.substr(0, answer.size() / 2));
                    c.Pause(action.gapMs);
                    c.Send(answer.substr(answer.size() / 2));
                } else if (!answer.empty()) {
                    c.Send(answer);
                }
                if (action.kind == SlaveAction::AnswerThenClose) {
                    c.CloseGracefully();
                    return;
                }
            }
        }
    }

    void ServeUdp(UdpPeer& p, const Datagram& d) {
        std::string buf = d.bytes;
        std::string pdu;
        int transId = 0;
        while (TakeRequest(buf, pdu, transId)) {
            SlaveAction action;
            const std::string answer = Respond(pdu, transId, action);
            p.Pause(action.delayMs);
            if (!answer.empty()) {
                p.SendTo(d, answer);
            }
        }
    }

    void ServeSerial() {
        PtyPeer port(pty_->PathB());
        std::string buf;
        while (!stop_) {
            buf += port.ReadQuiet(5);
            std::string pdu;
            int transId = 0;
            while (!stop_ && TakeRequest(buf, pdu, transId)) {
                SlaveAction action;
                const std::string answer = Respond(pdu, transId, action);
                Pause(action.delayMs);
                if (action.kind == SlaveAction::InPieces) {
                    for (std::size_t at = 0; at < answer.size(); at += 3) {
                        Pause(at == 0 ? 0 : 2);
                        port.WriteAll(answer.substr(at, 3));
                    }
                } else if (action.kind == SlaveAction::TwoPieces) {
                    port.WriteAll(answer.substr(0, answer.size() / 2));
                    Pause(action.gapMs);
                    port.WriteAll(answer.substr(answer.size() / 2));
                } else if (!answer.empty()) {
                    port.WriteAll(answer);
                }
            }
        }
    }

    WorkMode mode_;
    Script script_;
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::vector<SeenRequest> seen_;
    std::string held_; // a held answer, sent in front of the next one
    std::unique_ptr<PtyPair> pty_;
    std::unique_ptr<TcpPeer> tcp_;
    std::unique_ptr<UdpPeer> udp_;
    std::thread serial_;
};

} // namespace orvane::test
