// A capture file made by a front end (orvane-cli, the window), read back by tshark: every
// frame decoded by the Modbus dissector of its mode (ASCII: the bytes as they went), requests
// and answers in turn with the same transaction identifier, unit and function, the MBAP
// length right, the time stamps in order, no malformed packet and no expert warning.
#pragma once

#include "core/work_mode.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace orvane::test {

inline bool HaveTshark() {
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// tshark's standard output and exit status (its standard error, the note about running as
// root among it, is left out).
inline std::pair<int, std::string> RunTshark(const std::string& args) {
    std::string out;
    FILE* pipe = ::popen(("tshark " + args + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {-1, out};
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct CapturedPacket {
    std::string Time, Direction, TransId, MbapUnit, MbapLength, RtuUnit, Function, Payload, Comment,
        Dissector, Exception;
    bool Event() const { return Comment.rfind("link ", 0) == 0 && Direction.empty(); }
    bool Sent() const { return Direction == "0"; }
};

// The port preferences that make the MBAP dissectors know the slave's side.
inline std::string TsharkPortOptions(int port) {
    const std::string p = std::to_string(port);
    return "-o mbtcp.tcp.port:" + p + " -o mbudp.udp.port:" + p;
}

inline std::vector<CapturedPacket> ReadCapture(const std::string& file, int port) {
    static const char* fields[] = {"frame.time_epoch",
                                   "frame.p2p_dir",
                                   "mbtcp.trans_id",
                                   "mbtcp.unit_id",
                                   "mbtcp.len",
                                   "mbrtu.unit_id",
                                   "modbus.func_code",
                                   "exported_pdu.exported_pdu",
                                   "frame.comment",
                                   "exported_pdu.prot_name",
                                   "modbus.exception_code"};
    std::string args =
        TsharkPortOptions(port) + " -r '" + file + "' -T fields -E separator=/t -E occurrence=f";
    for (const char* f : fields) {
        args += std::string(" -e ") + f;
    }
    const auto [status, out] = RunTshark(args);
    EXPECT_EQ(status, 0) << "tshark could not read " << file;
    std::vector<CapturedPacket> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> v;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) {
            v.push_back(cell);
        }
        v.resize(std::size(fields));
        packets.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]});
    }
    return packets;
}

// No malformed packet, no expert error or warning (notes and comments may be there).
inline void ExpectCleanCapture(const std::string& file, int port) {
    const auto [status, expert] =
        RunTshark(TsharkPortOptions(port) + " -r '" + file + "' -q -z expert");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(expert.find("Errors ("), std::string::npos) << expert;
    EXPECT_EQ(expert.find("Warns ("), std::string::npos) << expert;
    const auto [mstatus, malformed] =
        RunTshark(TsharkPortOptions(port) + " -r '" + file + "' -Y _ws.malformed");
    EXPECT_EQ(mstatus, 0);
    EXPECT_EQ(malformed, "");
}

// One request the capture must hold, with its answer right after it.
struct ExpectedExchange {
    int Unit = 1;
    int Function = 3;
    bool Exception = false;
};

// The frames of `file` (link events left out) are exactly the requests and their answers
// in `expected` (with lastUnanswered, the last request has none); the packets' time stamps do
// not go back. Answers the frames.
inline std::vector<CapturedPacket> ExpectExchanges(const std::string& file, int port, WorkMode mode,
                                                   const std::vector<ExpectedExchange>& expected,
                                                   bool lastUnanswered = false) {
    ExpectCleanCapture(file, port);
    const std::vector<CapturedPacket> all = ReadCapture(file, port);
    std::vector<CapturedPacket> frames;
    double last = 0;
    for (const CapturedPacket& p : all) {
        const double t = std::strtod(p.Time.c_str(), nullptr);
        EXPECT_GE(t, last) << "time stamps in order";
        last = t;
        if (!p.Event()) {
            frames.push_back(p);
        }
    }
    EXPECT_EQ(frames.size(), 2 * expected.size() - (lastUnanswered ? 1 : 0))
        << "a request and an answer each";
    const bool ascii = EnvelopeOf(mode) == Envelope::AsciiLrc;
    const bool mbap = EnvelopeOf(mode) == Envelope::Mbap;
    const char* dissector = ascii  ? "data-text-lines"
                            : mbap ? (TransportOf(mode) == Transport::Udp ? "mbudp" : "mbtcp")
                                   : "mbrtu";
    int firstId = -1;
    for (std::size_t i = 0; i < frames.size() && i / 2 < expected.size(); ++i) {
        const CapturedPacket& p = frames[i];
        const ExpectedExchange& e = expected[i / 2];
        const bool sent = i % 2 == 0;
        SCOPED_TRACE("frame " + std::to_string(i) + (sent ? " (request)" : " (answer)"));
        EXPECT_EQ(p.Direction, sent ? "0" : "1");
        EXPECT_EQ(p.Dissector, dissector);
        EXPECT_FALSE(p.Payload.empty());
        if (ascii) {
            EXPECT_EQ(p.Comment, std::string(ModeName(mode)));
            EXPECT_EQ(p.Payload.substr(0, 2), "3a"); // ':'
            EXPECT_EQ(p.Payload.substr(p.Payload.size() - 4), "0d0a");
            continue;
        }
        EXPECT_EQ(p.Comment, "");
        EXPECT_EQ(p.Function, std::to_string(e.Function));
        EXPECT_EQ(p.Exception, !sent && e.Exception ? "2" : "");
        if (mbap) {
            if (firstId < 0) {
                firstId = std::atoi(p.TransId.c_str());
            }
            // The master numbers its requests one after another; an answer carries its
            // request's identifier.
            EXPECT_EQ(p.TransId, std::to_string((firstId + static_cast<int>(i / 2)) & 0xFFFF));
            EXPECT_EQ(p.MbapUnit, std::to_string(e.Unit));
            EXPECT_EQ(p.MbapLength, std::to_string(p.Payload.size() / 2 - 6));
        } else {
            EXPECT_EQ(p.RtuUnit, std::to_string(e.Unit));
        }
    }
    return frames;
}

} // namespace orvane::test
