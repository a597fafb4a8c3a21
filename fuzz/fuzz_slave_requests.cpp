// orvane-slave's request side, the part that listens on the network and the line: arbitrary
// bytes taken as requests in each of the eight framings, whole (a datagram, a pause) and as a
// stream cut at a point the input chooses, with an answer budget the input chooses too. Every
// take consumes what it judged, keeps less than a frame's worth of an unfinished one, and
// every answer is a frame its own envelope accepts.
#include "core/completeness.h"
#include "core/slave_data.h"
#include "core/slave_map.h"
#include "slave/slave_engine.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace orvane;
using namespace orvane::slave;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void CheckAnswers(WorkMode mode, const std::vector<AnswerPiece>& pieces) {
    for (const AnswerPiece& p : pieces) {
        Require(!p.Bytes.empty());
        const FrameJudgement j = JudgeFrameBytes(mode, p.Bytes);
        Require(j.State != FrameCompleteness::Incomplete);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int mode = data[0] & 7;
    const std::size_t cut = size > 2 ? data[1] % (size - 1) : 0;
    const std::size_t budget = (data[1] & 0x80) != 0 ? 300 : SIZE_MAX;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    EngineConfig config;
    config.Mode = static_cast<WorkMode>(mode);
    config.Units = {1, 2};
    config.Serve.CountUp = (data[0] & 8) != 0;
    config.Fault.ExceptionCode = (data[0] & 16) != 0 ? data[0] >> 5 : 0;
    // Every area 0-999, as orvane-slave serves without a map. One set of values serves every
    // input (a copy of its 64 Ki addresses per area would cost more than the parsing): values
    // written by earlier inputs stay, as they do in a running slave.
    static SlaveData slaveData = [] {
        SlaveMap map;
        for (int area = 0; area < kSlaveAreaCount; ++area) {
            map.Ranges.push_back({area, 0, 1000});
        }
        SlaveData d;
        ApplySlaveMap(map, d);
        return d;
    }();
    SlaveEngine engine(config, slaveData);

    // Whole: what is left is dropped.
    std::string whole = bytes;
    CheckAnswers(config.Mode, engine.Receive(whole, true));
    Require(whole.empty());

    // As a stream in two pieces, then a pause.
    std::string stream = bytes.substr(0, cut);
    bool held = false;
    CheckAnswers(config.Mode, engine.Receive(stream, false, budget, &held));
    Require(held || stream.size() <= kMaxPendingBytes);
    stream += bytes.substr(cut);
    for (int round = 0; round < 64 && !stream.empty(); ++round) {
        const std::size_t before = stream.size();
        CheckAnswers(config.Mode, engine.Receive(stream, false, budget, &held));
        Require(stream.size() <= before);
        if (!held) {
            break;
        }
    }
    Require(held || stream.size() <= kMaxPendingBytes);
    CheckAnswers(config.Mode, engine.Receive(stream, true));
    Require(stream.empty());
    return 0;
}
