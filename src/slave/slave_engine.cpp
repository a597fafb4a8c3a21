#include "slave/slave_engine.h"

#include <algorithm>
#include <string_view>

namespace orvane::slave {

SlaveEngine::SlaveEngine(EngineConfig config, SlaveData& data)
    : config_(std::move(config)), data_(data) {}

bool SlaveEngine::Serves(int unit) const {
    if (std::find(config_.Units.begin(), config_.Units.end(), unit) != config_.Units.end()) {
        return true;
    }
    // Modbus TCP clients address the server itself with unit 255 (or 0); a gateway would
    // pass other units on, a single device answers these.
    return EnvelopeOf(config_.Mode) == Envelope::Mbap && (unit == 0 || unit == 255);
}

std::vector<AnswerPiece> SlaveEngine::Receive(std::string& buffer, bool endOfFrame,
                                              std::size_t budget, bool* heldBack,
                                              bool unauthorized) {
    std::vector<AnswerPiece> out;
    std::size_t produced = 0;
    std::size_t at = 0; // bytes consumed so far; the buffer is cut once, below
    bool held = false;  // stopped by the budget with whole requests left
    while (at < buffer.size()) {
        if (produced >= budget) {
            held = true;
            break;
        }
        const std::string_view rest = std::string_view(buffer).substr(at);
        const RequestTake t = TakeRequest(config_.Mode, rest, endOfFrame);
        if (t.State == TakeState::Incomplete) {
            break;
        }
        const std::size_t consumed = std::min(std::max<std::size_t>(1, t.Consumed), rest.size());
        if (Trace) {
            Trace(t.State == TakeState::Complete ? "RX" : "RX (dropped)",
                  std::string(rest.substr(0, t.Consumed)));
        }
        if (t.State == TakeState::Complete) {
            for (AnswerPiece& a : Answer(t.Request, unauthorized)) {
                produced += a.Bytes.size();
                out.push_back(std::move(a));
            }
        }
        at += consumed;
    }
    buffer.erase(0, at);
    if (heldBack != nullptr) {
        *heldBack = held;
    }
    if (held) {
        return out;
    }
    // No request is longer than an ASCII frame of 513 characters: more bytes waiting for an
    // end that never comes (a colon without CR LF, say) are dropped, so nothing grows without
    // bound.
    if (endOfFrame || buffer.size() > kMaxPendingBytes) {
        if (Trace && !buffer.empty()) {
            Trace("RX (dropped)", buffer);
        }
        buffer.clear();
    }
    return out;
}

std::vector<AnswerPiece> SlaveEngine::Answer(const SlaveRequest& request, bool unauthorized) {
    const bool broadcast = request.Unit == 0 && EnvelopeOf(config_.Mode) != Envelope::Mbap;
    if (!broadcast && !Serves(request.Unit)) {
        return {}; // another slave's request: a slave on a shared line keeps quiet
    }
    std::string pdu;
    if (unauthorized && !request.Pdu.empty()) {
        // Modbus/TCP Security's answer to a request the client's role may not make.
        pdu = ExceptionPdu(static_cast<unsigned char>(request.Pdu[0]), 0x01);
    } else if (config_.Fault.ExceptionCode != 0 && !request.Pdu.empty()) {
        pdu = ExceptionPdu(static_cast<unsigned char>(request.Pdu[0]), config_.Fault.ExceptionCode);
    } else {
        pdu = ServePdu(data_, request.Pdu, config_.Serve);
    }
    if (broadcast || pdu.empty()) {
        return {}; // a broadcast is carried out and never answered
    }
    ++requests_;
    if (config_.Fault.DropEvery > 0 &&
        requests_ % static_cast<std::uint64_t>(config_.Fault.DropEvery) == 0) {
        return {};
    }
    ++answers_;
    std::string frame = ResponseFrame(config_.Mode, request.TransId, request.Unit, pdu);
    if (config_.Fault.BadCheckEvery > 0 &&
        answers_ % static_cast<std::uint64_t>(config_.Fault.BadCheckEvery) == 0) {
        frame = CorruptCheck(config_.Mode, std::move(frame));
    }
    if (Trace) {
        Trace("TX", frame);
    }
    const int delay = std::max(0, config_.Fault.DelayMs);
    if (config_.Fault.Split && frame.size() >= 2) {
        const std::size_t half = frame.size() / 2;
        return {{frame.substr(0, half), delay}, {frame.substr(half), delay + kSplitGapMs}};
    }
    return {{std::move(frame), delay}};
}

} // namespace orvane::slave
