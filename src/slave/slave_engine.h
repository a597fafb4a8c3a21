// orvane-slave's request handling between the line and the data: frames taken out of what
// arrives (core/slave_frames.h), answered from the map (core/slave_data.h), with the faults
// asked for on the command line. No I/O here: the link layer (slave_link.h) hands bytes in
// and sends the pieces it gets back when they are due.
#pragma once

#include "core/slave_data.h"
#include "core/slave_frames.h"
#include "core/slave_map.h"
#include "core/work_mode.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orvane::slave {

struct Faults {
    int DelayMs = 0;       // every answer goes out this late
    int DropEvery = 0;     // every Nth request for our units gets no answer (0: none)
    int ExceptionCode = 0; // every request is answered with this exception (0: none)
    int BadCheckEvery = 0; // every Nth answer carries a wrong check (0: none)
    bool Split = false;    // every answer goes out in two pieces, kSplitGapMs apart
};

inline constexpr int kSplitGapMs = 50;
// RTU has no end marker: a frame whose length its function does not tell ends with a pause
// this long, and so does an unfinished frame, which is then dropped.
inline constexpr int kRtuPauseMs = 50;
// Bytes kept for a request that has not ended yet.
inline constexpr std::size_t kMaxPendingBytes = 1024;

struct EngineConfig {
    WorkMode Mode = WorkMode::ModbusTcp;
    std::vector<int> Units{1};
    ServeOptions Serve;
    Faults Fault;
};

// One piece of an answer and how long after the request it is due.
struct AnswerPiece {
    std::string Bytes;
    int AfterMs = 0;
};

class SlaveEngine {
public:
    SlaveEngine(EngineConfig config, SlaveData& data);

    // Takes the requests out of `buffer` (which keeps an unfinished frame) and answers them
    // in order. endOfFrame: the buffer is all there will be (a datagram, or a pause on an
    // RTU line); what is incomplete then is dropped.
    //
    // budget: answer bytes this call may produce. Once the answers reach it, taking stops
    // and the requests not taken yet stay in `buffer`, whole, for a later call (a client
    // that does not read its answers is not read from either). Consuming a request costs
    // the same however much waits behind it: the buffer is cut once, at the end.
    // `held` (when given) tells whether the budget stopped it with requests left.
    // unauthorized: the client may make no request (a TLS client without a required role);
    // each request of ours is answered with exception 01H and not carried out.
    std::vector<AnswerPiece> Receive(std::string& buffer, bool endOfFrame,
                                     std::size_t budget = std::numeric_limits<std::size_t>::max(),
                                     bool* held = nullptr, bool unauthorized = false);

    // The answer to one request; empty when none is to be sent.
    std::vector<AnswerPiece> Answer(const SlaveRequest& request, bool unauthorized = false);

    // Called with each frame taken and each answer sent, for --verbose.
    std::function<void(const std::string& direction, const std::string& bytes)> Trace;

    const EngineConfig& Config() const { return config_; }

private:
    bool Serves(int unit) const;

    EngineConfig config_;
    SlaveData& data_;
    std::uint64_t requests_ = 0;
    std::uint64_t answers_ = 0;
};

} // namespace orvane::slave
