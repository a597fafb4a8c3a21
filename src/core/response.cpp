#include "core/response.h"

#include "core/completeness.h"
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/hex.h"

#include <algorithm>
#include <cstdint>

namespace orvane {

namespace {

// There is no bounds check, so callers must have verified the length. The cast keeps bytes from
// 0x80 up positive.
unsigned Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

unsigned Word(std::string_view bytes, std::size_t i) {
    return Byte(bytes, i) * 256U + Byte(bytes, i + 1);
}

// Quotient rounded to the nearest integer, halves to the even neighbour; divisor > 0.
int DivRoundHalfEven(int dividend, int divisor) {
    // 5 / 2 is a tie with q = 2, already even, and gives 2; 3 / 2 is a tie with q = 1 and gives 2
    // as well.
    const int q = dividend / divisor;
    const int twiceRest = 2 * (dividend % divisor);
    if (twiceRest > divisor || (twiceRest == divisor && q % 2 == 1)) {
        return q + 1;
    }
    return q;
}

std::string Key(std::int64_t number) {
    return std::to_string(number);
}

// The frame once its envelope is taken off: the PDU with its unit identifier first, and for
// MBAP the header fields.
struct Frame {
    // Only a view, into the received bytes or into asciiPdu_, so it must not outlive them.
    std::string_view Pdu;
    unsigned TransId = 0;
    unsigned ProtocolId = 0;
};

class Interpreter {
public:
    Interpreter(const ResponseContext& ctx, ResponseTargets& targets)
        : ctx_(ctx), t_(targets), network_(IsNetworkMode(ctx.Mode)) {}

    ResponseOutcome Run(std::string_view hex);

private:
    // One complete frame of the input, judged without effects.
    struct Judged {
        std::size_t End = 0;  // offset just after the frame
        bool CheckOk = true;  // CRC or LRC (and the ASCII frame's digits) passed
        std::string AsciiPdu; // the PDU of an ASCII frame, decoded from its hex characters
        bool Ascii = false;   // F.Pdu is AsciiPdu
        Frame F;              // envelope taken off (F.Pdu may point into AsciiPdu)
        std::optional<DropReason> Drop;
    };

    Judged Classify(std::string_view frame) const;
    std::optional<DropReason> DropOf(const Frame& f) const;
    void Take(const Judged& j);
    void Interpret(std::string_view pdu);
    void ReadBits(std::string_view pdu, int area);
    void ReadRegisters(std::string_view pdu, int area);
    void Exception(std::string_view pdu, unsigned function);

    void EndWait(ResponseKind kind, bool checked) {
        out_.Kind = kind;
        out_.StopReading = true;
        out_.StopTimer = network_ || checked;
    }
    void Fail(FailureKind kind, bool checked) {
        EndWait(ResponseKind::Failed, checked);
        out_.Failure = kind;
        Note(kind == FailureKind::Check ? AnswerNoteKind::CheckFailure
                                        : AnswerNoteKind::LengthFailure);
    }
    void Note(AnswerNoteKind kind, int function = -1, std::int64_t address = 0, int quantity = 0,
              int value = 0) {
        out_.Note = AnswerNote{kind, function, -1, address, quantity, value, -1, -1};
    }
    void Redraw(int area, int count) {
        out_.ResGridCount = count;
        out_.ResGridArea = area;
    }
    THashTable* Table(int area) const { return t_.ReadValueList[static_cast<std::size_t>(area)]; }

    const ResponseContext& ctx_;
    ResponseTargets& t_;
    const bool network_;
    ResponseOutcome out_;
};

ResponseOutcome Interpreter::Run(std::string_view hex) {
    const ReceivedBytes received = ReceivedHexToBytes(hex);
    const std::string_view bytes = received.Bytes;
    // Every complete frame from the start, up to an incomplete one, a frame that can never be
    // valid, or one that fails its check.
    std::vector<Judged> frames;
    std::size_t offset = 0;
    std::optional<FrameCompleteness> stop; // what ended the scan, when not a failed check
    std::size_t stopAt = 0;
    for (;;) {
        const std::string_view rest = bytes.substr(offset);
        const FrameJudgement j = JudgeFrameBytes(ctx_.Mode, rest, ctx_.RequestPdu);
        if (j.State != FrameCompleteness::Complete) {
            stop = j.State;
            stopAt = j.State == FrameCompleteness::Incomplete ? offset + j.Skip
                                                              : offset + j.Skip + j.Length;
            break;
        }
        Judged f = Classify(rest.substr(j.Skip, j.Length));
        f.End = offset + j.Skip + j.Length;
        frames.push_back(std::move(f));
        offset = frames.back().End;
        if (!frames.back().CheckOk) {
            break;
        }
    }
    // A decoded ASCII PDU moved with its frame into the list: point at it where it is now.
    for (Judged& f : frames) {
        if (f.Ascii) {
            f.F.Pdu = f.AsciiPdu;
        }
    }
    // The last frame that passed its check and its filters is the answer; frames before it
    // that could have been are late (a slave answers in order).
    std::optional<std::size_t> answer;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].CheckOk && !frames[i].Drop) {
            answer = i;
        }
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (answer && i == *answer) {
            break;
        }
        const Judged& f = frames[i];
        if (!f.CheckOk) {
            break;
        }
        out_.Drops.push_back(f.Drop ? *f.Drop : DropReason::Late);
        out_.DropTransIds.push_back(
            EnvelopeOf(ctx_.Mode) == Envelope::Mbap ? static_cast<int>(f.F.TransId) : -1);
        out_.DropFunctions.push_back(f.F.Pdu.size() >= 2 ? static_cast<int>(Byte(f.F.Pdu, 1)) : -1);
        ++out_.DroppedFrames;
    }
    if (answer) {
        out_.ConsumedBytes = frames[*answer].End;
        Take(frames[*answer]);
        return out_;
    }
    if (!frames.empty() && !frames.back().CheckOk) {
        out_.ConsumedBytes = frames.back().End;
        Fail(FailureKind::Check, false);
        return out_;
    }
    if (stop == FrameCompleteness::NeverValid) {
        out_.ConsumedBytes = stopAt;
        Fail(FailureKind::Length, false);
        return out_;
    }
    if (!received.Clean) {
        // What follows cannot be appended behind text that is not hex.
        Fail(FailureKind::Length, false);
        out_.ConsumedBytes = bytes.size();
        return out_;
    }
    out_.Kind = ResponseKind::Waiting;
    out_.ConsumedBytes = stopAt;
    return out_;
}

Interpreter::Judged Interpreter::Classify(std::string_view frame) const {
    Judged j;
    switch (EnvelopeOf(ctx_.Mode)) {
    case Envelope::Mbap:
        j.F.TransId = Word(frame, 0);
        j.F.ProtocolId = Word(frame, 2);
        j.F.Pdu = frame.substr(kMbapHeaderBytes);
        break;
    case Envelope::Crc:
        if (!MdCRC(BytesToHex(frame))) {
            j.CheckOk = false;
            return j;
        }
        j.F.Pdu = frame.substr(0, frame.size() - 2);
        break;
    case Envelope::AsciiLrc: {
        // Between the colon and the two LRC characters: the frame's own hex digits.
        const std::string_view chars = frame.substr(1, frame.size() - 5);
        const ReceivedBytes pdu = ReceivedHexToBytes(chars);
        if (!MdLRC(BytesToHex(frame)) || !pdu.Clean) {
            j.CheckOk = false;
            return j;
        }
        j.AsciiPdu = pdu.Bytes;
        j.Ascii = true;
        j.F.Pdu = j.AsciiPdu;
        break;
    }
    }
    j.Drop = DropOf(j.F);
    return j;
}

void Interpreter::Take(const Judged& j) {
    EndWait(ResponseKind::Answered, true);
    const std::string_view pdu = j.F.Pdu;
    if (pdu.size() >= 2) {
        out_.FunctionCode = static_cast<int>(Byte(pdu, 1));
    }
    if (EnvelopeOf(ctx_.Mode) == Envelope::Mbap) {
        out_.AnswerTransId = static_cast<int>(j.F.TransId);
    }
    out_.ClearReadString = EnvelopeOf(ctx_.Mode) != Envelope::Mbap;
    Interpret(pdu);
}

std::optional<DropReason> Interpreter::DropOf(const Frame& f) const {
    const bool mbap = EnvelopeOf(ctx_.Mode) == Envelope::Mbap;
    if (mbap && f.ProtocolId != 0) {
        return DropReason::Filtered;
    }
    const bool ownId = mbap && static_cast<int>(f.TransId) == ctx_.Req.ReqTransId;
    if (mbap && !ownId) {
        if (ctx_.cbID) {
            return DropReason::Filtered;
        }
        if (!ctx_.AnyTransId && ctx_.EarlierTransIds != nullptr &&
            ctx_.EarlierTransIds->test(f.TransId & 0xFFFFU)) {
            return DropReason::Late;
        }
    }
    if (ctx_.cbModbusAddress && !f.Pdu.empty() &&
        static_cast<int>(Byte(f.Pdu, 0)) != ctx_.Req.ReqSlaveAddr) {
        return DropReason::Filtered;
    }
    // Another function code is never this request's answer, unless the slave says so with the
    // request's own identifier (and the identifier means something).
    if (FitOfAnswer(f.Pdu, ctx_.RequestPdu) == AnswerFit::OtherFunction &&
        !(ownId && !ctx_.AnyTransId)) {
        return DropReason::NotFitting;
    }
    return std::nullopt;
}

void Interpreter::Interpret(std::string_view pdu) {
    if (pdu.size() < 2) {
        return; // an RTU frame of an unknown function that is all address and CRC
    }
    const unsigned function = Byte(pdu, 1);
    int expected = -1;
    const AnswerFit fit = FitOfAnswer(pdu, ctx_.RequestPdu, &expected);
    if (fit == AnswerFit::OtherFunction) {
        out_.Fit = fit;
        Note(AnswerNoteKind::OtherFunction, static_cast<int>(function));
        out_.Note.RequestedFunction = static_cast<int>(Byte(ctx_.RequestPdu, 1));
        return;
    }
    if (fit == AnswerFit::ByteCount && pdu.size() >= 3) {
        out_.Fit = fit;
        out_.ExpectedByteCount = expected;
        out_.AnsweredByteCount = static_cast<int>(Byte(pdu, 2));
    }
    if (fit == AnswerFit::Echo && pdu.size() >= 6) {
        out_.Fit = fit;
        Note(AnswerNoteKind::EchoMismatch, static_cast<int>(function));
        return;
    }
    const auto tooShort = [&](std::size_t need) {
        if (pdu.size() >= need) {
            return false;
        }
        out_.Kind = ResponseKind::Failed;
        out_.Failure = FailureKind::Length;
        Note(AnswerNoteKind::LengthFailure);
        return true;
    };
    switch (function) {
    case 0x01:
    case 0x02:
        if (!tooShort(3) && !tooShort(3 + Byte(pdu, 2))) {
            ReadBits(pdu, static_cast<int>(function) - 1);
        }
        return;
    case 0x03:
    case 0x04:
        if (!tooShort(3) && !tooShort(3 + Byte(pdu, 2))) {
            ReadRegisters(pdu, static_cast<int>(function) - 1);
            if (fit == AnswerFit::ByteCount) {
                // What came is stored and shown; the rest of the read is blanked.
                Note(AnswerNoteKind::LengthFailure);
                const int asked = expected / 2;
                const int n = static_cast<int>(Byte(pdu, 2)) / 2;
                if (n < asked) {
                    out_.ClearGridCell = GridRange{static_cast<int>(function) - 1, asked - n,
                                                   ctx_.Req.ReqBeginAddr + n};
                }
            }
        }
        return;
    case 0x05: {
        if (tooShort(6)) {
            return;
        }
        t_.RecLen = BytesForBits(ctx_.LblAddressLen[0]);
        const std::int64_t a = static_cast<std::int64_t>(Word(pdu, 2)) + 1;
        const bool on = Byte(pdu, 4) == 0xFF; // the second byte of the value is not looked at
        if (THashTable* table = Table(0)) {
            table->Put(Key(a), TVariant::FromBool(on));
        }
        const std::int64_t mark = a - ctx_.Req.ReqBeginAddr;
        if (mark >= 0 && mark < static_cast<std::int64_t>(kCoilEditMarkCount)) {
            t_.CoilEditMarks[static_cast<std::size_t>(mark)] = false;
        }
        Note(AnswerNoteKind::WriteCoil, 0x05, a, 0, on ? 1 : 0);
        Redraw(0, t_.RecLen);
        return;
    }
    case 0x06: {
        if (tooShort(6)) {
            return;
        }
        t_.RecLen = 1;
        const std::int64_t a = static_cast<std::int64_t>(Word(pdu, 2)) + 1;
        const unsigned v = Word(pdu, 4);
        if (THashTable* table = Table(2)) {
            table->Put(Key(a), TVariant::FromInt(static_cast<std::int32_t>(v)));
        }
        const std::int64_t mark = a - ctx_.Req.ReqBeginAddr + 1;
        if (mark >= 0 && mark < static_cast<std::int64_t>(kHoldingEditMarkCount)) {
            t_.HoldingEditMarks[static_cast<std::size_t>(mark)] = false;
        }
        Note(AnswerNoteKind::WriteRegister, 0x06, a, 0, static_cast<int>(v));
        Redraw(2, 1);
        return;
    }
    case 0x0F:
    case 0x10: {
        if (tooShort(6)) {
            return;
        }
        const std::int64_t a = static_cast<std::int64_t>(Word(pdu, 2)) + 1;
        const unsigned q = Word(pdu, 4);
        if (function == 0x0F) {
            Note(AnswerNoteKind::WriteCoils, 0x0F, a, static_cast<int>(q));
            Redraw(0, static_cast<int>(q));
        } else {
            Note(AnswerNoteKind::WriteRegisters, 0x10, a, static_cast<int>(q));
            Redraw(2, t_.RecLen);
        }
        return;
    }
    default:
        // Every exception reply is explained, also one to a function this tool only sends
        // from the command composer (08H diagnostics, 2BH identification, ...).
        if ((function & 0x80) != 0 && !tooShort(3)) {
            Exception(pdu, function);
        }
        return;
    }
}

// 01H coils (area 0) and 02H discrete inputs (area 1): eight values per data byte, least
// significant bit first, all eight bits of the last byte included.
void Interpreter::ReadBits(std::string_view pdu, int area) {
    const RequestState& req = ctx_.Req;
    const int received = static_cast<int>(Byte(pdu, 2));
    const int expected = BytesForBits(req.ReqLength);
    int count = received;
    if (received == expected) {
        t_.CoilByteRatio = 1;
        Note(AnswerNoteKind::ReadBits, area + 1, req.ReqBeginAddr, req.ReqLength);
        out_.Note.Area = area;
    } else {
        // No read of zero coils is ever sent; the ratio of such a request stays as it was.
        if (expected > 0) {
            t_.CoilByteRatio = DivRoundHalfEven(received, expected);
        }
        Note(AnswerNoteKind::LengthFailure);
        count = expected;
    }
    t_.RecLen = count;
    // The expected count is decoded, but never beyond the data the frame carries.
    const int decoded = std::min(count, received);
    if (THashTable* table = Table(area)) {
        table->Clear();
        const std::int64_t begin = req.ReqBeginAddr;
        const std::string_view bits = pdu.substr(3, static_cast<std::size_t>(decoded));
        table->PutBits(begin, bits, 8 * static_cast<std::size_t>(decoded));
    }
    if (area == 0) {
        const std::size_t marks =
            std::min<std::size_t>(static_cast<std::size_t>(decoded) * 8, kCoilEditMarkCount);
        std::fill_n(t_.CoilEditMarks.begin(), marks, false);
    }
    Redraw(area, count);
}

// 03H holding registers (area 2) and 04H input registers (area 3), high byte first: as many
// as the byte count says (Interpret tells a count that differs from the request's).
void Interpreter::ReadRegisters(std::string_view pdu, int area) {
    const RequestState& req = ctx_.Req;
    const int n = static_cast<int>(Byte(pdu, 2)) / 2;
    t_.RecLen = n;
    if (THashTable* table = Table(area)) {
        table->Clear();
        const std::int64_t begin = req.ReqBeginAddr;
        for (int i = 0; i < n; ++i) {
            const unsigned v = Word(pdu, 3 + 2 * static_cast<std::size_t>(i));
            table->Put(Key(begin + i), TVariant::FromInt(static_cast<std::int32_t>(v)));
        }
    }
    if (area == 2) {
        // Row i + 1 shows register i; a slave returning more than 120 registers gets no marks
        // cleared beyond the grid.
        const std::size_t last =
            std::min<std::size_t>(static_cast<std::size_t>(n), kHoldingEditMarkCount - 1);
        std::fill_n(t_.HoldingEditMarks.begin() + 1, last, false);
    }
    Note(AnswerNoteKind::ReadRegisters, area + 1, req.ReqBeginAddr, req.ReqLength);
    out_.Note.Area = area;
    Redraw(area, n);
}

void Interpreter::Exception(std::string_view pdu, unsigned function) {
    const int code = static_cast<int>(Byte(pdu, 2));
    out_.ExceptionCode = code;
    Note(AnswerNoteKind::Exception, static_cast<int>(function));
    out_.Note.ExceptionCode = code;
    // A failed read blanks what the grid showed of that area's last read.
    if (function >= 0x81 && function <= 0x84) {
        const auto area = static_cast<std::size_t>(function - 0x81);
        out_.ClearGridCell =
            GridRange{static_cast<int>(area), ctx_.LblAddressLen[area], ctx_.LblBeginAddress[area]};
    }
}

} // namespace

AnswerFit FitOfAnswer(std::string_view answer, std::string_view request, int* expectedBytes) {
    if (expectedBytes != nullptr) {
        *expectedBytes = -1;
    }
    if (request.size() < 2) {
        return AnswerFit::Fits;
    }
    if (answer.size() < 2) {
        return AnswerFit::OtherFunction;
    }
    const unsigned want = Byte(request, 1);
    const unsigned got = Byte(answer, 1);
    if (got == (want | 0x80U) && want < 0x80U) {
        return AnswerFit::Fits; // the exception form of the request's function
    }
    if (got != want) {
        return AnswerFit::OtherFunction;
    }
    if (request.size() < 6) {
        return AnswerFit::Fits;
    }
    const int quantity = static_cast<int>(Word(request, 4));
    switch (want) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04: {
        const int bytes = want <= 0x02 ? BytesForBits(quantity) : 2 * quantity;
        if (expectedBytes != nullptr) {
            *expectedBytes = bytes;
        }
        return answer.size() >= 3 && static_cast<int>(Byte(answer, 2)) == bytes
                   ? AnswerFit::Fits
                   : AnswerFit::ByteCount;
    }
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        // Address and value (05H, 06H) or address and quantity (0FH, 10H) come back.
        return answer.size() >= 6 && answer.substr(2, 4) == request.substr(2, 4) ? AnswerFit::Fits
                                                                                 : AnswerFit::Echo;
    default:
        return AnswerFit::Fits;
    }
}

bool AnswerFitsRequest(std::string_view answer, std::string_view request) {
    return FitOfAnswer(answer, request) == AnswerFit::Fits;
}

ResponseOutcome TranReceiveData(std::string_view hex, const ResponseContext& ctx,
                                ResponseTargets& targets) {
    try {
        return Interpreter(ctx, targets).Run(hex);
    } catch (...) {
        // Nothing above raises on any input; only running out of memory can get here. The
        // request is then given up like a response of irregular length.
        ResponseOutcome out;
        out.Kind = ResponseKind::Failed;
        out.Failure = FailureKind::Length;
        out.Note.Kind = AnswerNoteKind::LengthFailure;
        out.StopReading = true;
        out.StopTimer = IsNetworkMode(ctx.Mode);
        out.ConsumedBytes = hex.size() / 2;
        return out;
    }
}

} // namespace orvane
