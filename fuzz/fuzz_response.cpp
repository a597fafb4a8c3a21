// Response interpretation and frame completeness over arbitrary bytes, fed in pieces.
//
// Input layout: byte 0 work mode (low 3 bits) and caller style, byte 1 filters and request
// quirks, bytes 2-5 request state, byte 6 piece-size seed; the rest is what arrives on the
// link. Two callers are modelled: the serial one hands in everything received so far every
// time, the network one keeps only what was not consumed. After an answer the next bytes
// start a new request, so one input exercises several waits.
#include "core/completeness.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/response.h"

#include <bitset>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

struct State {
    std::array<std::unique_ptr<THashTable>, kAreaCount> tables = {
        std::make_unique<THashTable>(1920), std::make_unique<THashTable>(1920),
        std::make_unique<THashTable>(120), std::make_unique<THashTable>(120)};
    HoldingEditMarkArray holdingMarks{};
    CoilEditMarkArray coilMarks{};
    int coilByteRatio = 0;
    int recLen = 0;
};

void CheckOutcome(const ResponseOutcome& out, std::size_t inputBytes) {
    Require(out.ConsumedBytes <= inputBytes);
    Require(out.StopReading == (out.Kind != ResponseKind::Waiting));
    Require(out.Drops.size() == static_cast<std::size_t>(out.DroppedFrames));
    Require((out.Kind == ResponseKind::Failed) == (out.Failure != FailureKind::None));
    if (out.Kind == ResponseKind::Waiting) {
        Require(out.Note.Kind == AnswerNoteKind::None && !out.StopTimer && !out.ClearReadString &&
                !out.ResGridCount && !out.ClearGridCell);
    }
    if (out.Kind == ResponseKind::Failed) {
        Require((out.Note.Kind == AnswerNoteKind::LengthFailure ||
                 out.Note.Kind == AnswerNoteKind::CheckFailure) &&
                !out.ResGridCount);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) {
        return 0;
    }
    const auto mode = static_cast<WorkMode>(data[0] & 7U);
    const bool consumingCaller = (data[0] & 0x08U) != 0;
    const bool rawText = (data[0] & 0xF0U) == 0xF0U; // hand the bytes in as text, not hex

    ResponseContext ctx;
    ctx.Mode = mode;
    ctx.cbID = (data[1] & 1U) != 0;
    ctx.cbModbusAddress = (data[1] & 2U) != 0;
    ctx.Req.ReqSlaveAddr = data[2];
    ctx.Req.ReqTransId = data[3] | ((data[1] & 4U) != 0 ? 0x10000 : 0);
    ctx.Req.ReqBeginAddr = (data[1] & 8U) != 0 ? INT32_MAX - data[4] : 1 + data[4] * 8;
    ctx.Req.ReqLength = (data[1] & 0x10U) != 0 ? -data[5] : data[5] * 8 + (data[1] >> 5);
    for (int a = 0; a < kAreaCount; ++a) {
        ctx.LblBeginAddress[static_cast<std::size_t>(a)] = ctx.Req.ReqBeginAddr;
        ctx.LblAddressLen[static_cast<std::size_t>(a)] =
            (data[1] & 0x40U) != 0 ? INT32_MAX - a : ctx.Req.ReqLength;
    }
    const std::size_t pieceSeed = data[6];
    // With the top bit of byte 1 the outstanding request is known: its PDU is matched
    // against every answer, and some transaction identifiers count as earlier requests.
    std::bitset<65536> earlier;
    if ((data[1] & 0x80U) != 0) {
        const char function = static_cast<char>(1 + data[4] % 0x18);
        ctx.RequestPdu = std::string{
            static_cast<char>(data[2]),       function, 0, 0, static_cast<char>(data[5] >> 7),
            static_cast<char>(data[5] & 0x7F)};
        for (std::size_t id = data[6]; id < earlier.size(); id += 97) {
            earlier.set(id);
        }
        ctx.EarlierTransIds = &earlier;
    }

    State s;
    ResponseTargets targets{
        {s.tables[0].get(), s.tables[1].get(), s.tables[2].get(), s.tables[3].get()},
        s.holdingMarks,
        s.coilMarks,
        s.coilByteRatio,
        s.recLen};

    const std::string stream(reinterpret_cast<const char*>(data + 7), size - 7);
    std::string pending; // what the caller still holds for the outstanding request
    std::size_t pos = 0;
    std::size_t piece = 0;
    while (pos < stream.size()) {
        const std::size_t len = 1 + (pieceSeed * 31 + piece * 7) % 17;
        ++piece;
        pending += stream.substr(pos, len);
        pos += len;

        const std::string hex = rawText ? pending : BytesToHex(pending);
        const FrameJudgement j = JudgeFrame(mode, hex);
        const std::size_t inputBytes = hex.size() / 2;
        Require(j.Skip + j.Length <= inputBytes);
        if (j.State == FrameCompleteness::Complete) {
            Require(j.Length > 0);
        }

        const ResponseOutcome out = TranReceiveData(hex, ctx, targets);
        CheckOutcome(out, inputBytes);
        // A frame that is still incomplete from the first byte leaves the wait going on.
        if (j.State == FrameCompleteness::Incomplete && j.Skip == 0) {
            Require(out.Kind == ResponseKind::Waiting && out.ConsumedBytes == 0);
        }
        if (out.Kind != ResponseKind::Waiting) {
            pending.clear(); // the wait has ended; the next request starts afresh
        } else if (consumingCaller && !rawText) {
            pending.erase(0, out.ConsumedBytes);
        }
    }
    return 0;
}
