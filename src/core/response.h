// Response interpretation: whether what has arrived for the outstanding request is a whole,
// valid response, and if so what it says. Read responses fill the value tables, write echoes
// update single values, exception replies are explained. What the window has to do about it
// (status line, ending the wait, the response timer, the grids) comes back as a value.
//
// Order of the work on each frame found in the input, from its first byte:
//   1. completeness (core/completeness.h): an incomplete frame leaves the wait going on;
//      a frame that can never be valid ends it with the length message;
//   2. the check: CRC-16 over the RTU frame's own bytes, LRC over the ASCII frame from its
//      colon to its CR LF; failure ends the wait with the checksum message, nothing stored;
//   3. dropping: an MBAP frame whose protocol identifier is not 0000 is no Modbus answer, and
//      with cbID (modes 0, 1) or cbModbusAddress checked a frame for another transaction
//      identifier or slave is not ours (Filtered); without cbID an MBAP frame carrying the
//      identifier of an earlier request is a late answer (Late), unless the slave is known
//      to answer with a fixed identifier (AnyTransId); and when the outstanding
//      request is known (RequestPdu) a frame that does not fit it is not its answer
//      (NotFitting): a frame with another function code than the request's (or its
//      exception form). Such a frame is passed over and the next frame of the input is
//      judged in its turn, the wait going on. In the MBAP modes a frame of another function
//      that carries the request's own identifier is the slave's answer all the same: it ends
//      the wait with the function-code message, nothing stored;
//   4. the answer: an answer from the addressed slave with the request's function code is
//      the request's answer, whatever it carries. It ends the wait and is decoded by its
//      function code. One that does not fit the request is told as what it is (Fit): a
//      01H-04H byte count other than the request's quantity gives (the length message; the
//      registers or bits that came are stored), a 05H, 06H, 0FH or 10H echo of another
//      address, value or quantity (the echo message, nothing stored). A PDU shorter than its
//      fields or byte count say ends the wait with the length message and stores nothing.
// A slave answers in order: when the input holds several complete frames that could be the
// answer, the last of them is the answer and the earlier ones are late (Late). Bytes after
// the frame that ends the wait are ignored.
//
// Nothing leaves TranReceiveData as an exception, whatever the input.
#pragma once

#include "core/drop_reason.h"
#include "core/framing.h"
#include "core/limits.h"
#include "core/work_mode.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class THashTable;

inline constexpr int kAreaCount = 4; // 0 coils, 1 discrete inputs, 2 holding, 3 input registers
inline constexpr std::size_t kHoldingEditMarkCount = 121; // index = holding-register grid row
inline constexpr std::size_t kCoilEditMarkCount = 1921;   // index = offset from ReqBeginAddr
using HoldingEditMarkArray = std::array<bool, kHoldingEditMarkCount>;
using CoilEditMarkArray = std::array<bool, kCoilEditMarkCount>;

// What the interpretation reads.
struct ResponseContext {
    WorkMode Mode = WorkMode::ModbusTcp;
    RequestState Req;
    bool cbID = false;            // transaction-identifier filter (modes 0 and 1 only)
    bool cbModbusAddress = false; // slave-address filter (every mode)
    // Begin (number counted from 1) and length of the last read of each area: the captions
    // of LblBeginAddress0-3 and LblAddressLen0-3 as numbers.
    std::array<int, kAreaCount> LblBeginAddress{};
    std::array<int, kAreaCount> LblAddressLen{};
    // The outstanding request: unit identifier and PDU, as sent. Empty: not known, every
    // answer that passes the filters is taken (the request is not compared).
    std::string RequestPdu;
    // MBAP transaction identifiers of earlier requests still recognised as such (null: none).
    const std::bitset<65536>* EarlierTransIds = nullptr;
    // MBAP: the slave is known to answer every request with one identifier, so the
    // identifier tells nothing: any identifier is taken as the request's.
    bool AnyTransId = false;
};

// How an answer of the request's function relates to the request.
enum class AnswerFit {
    Fits,
    ByteCount,     // 01H-04H: another byte count than the request's quantity gives
    Echo,          // 05H, 06H, 0FH, 10H: another address, value or quantity comes back
    OtherFunction, // neither the request's function code nor its exception form
};
// The fit of `answerPdu` (unit identifier first) to `requestPdu`; Fits when the request is
// empty. expectedBytes: the byte count the request's quantity gives (01H-04H), else -1.
AnswerFit FitOfAnswer(std::string_view answerPdu, std::string_view requestPdu,
                      int* expectedBytes = nullptr);

// Whether `answerPdu` (unit identifier first) fits `requestPdu` in every field; true when the
// request is empty.
bool AnswerFitsRequest(std::string_view answerPdu, std::string_view requestPdu);

// What the interpretation updates in place.
struct ResponseTargets {
    std::array<THashTable*, kAreaCount> ReadValueList{}; // a null table is left alone
    HoldingEditMarkArray& HoldingEditMarks;
    CoilEditMarkArray& CoilEditMarks;
    int& CoilByteRatio;
    int& RecLen;
};

// How a Failed wait failed.
enum class FailureKind { None, Check, Length };

enum class ResponseKind {
    Waiting,  // no frame for this request has ended the wait yet (incomplete or dropped)
    Answered, // a frame passed its check and was interpreted (values, echo, exception, other
              // function); the status may still be an error (exception, 01H/02H byte count)
    Failed,   // a frame failed its check or its length: the wait ends with an error status
              // and nothing is stored
};

// What the frame that ended the wait says, as a value (the window makes its status line of
// it, app/outcome_text.h). Address is the number shown (counted from 1): the read's first
// number, or the address a write's echo carries.
enum class AnswerNoteKind {
    None,           // nothing to tell (an answer of a function without a status of its own)
    ReadBits,       // 01H, 02H: Area, Address, Quantity (the request's)
    ReadRegisters,  // 03H, 04H: Area, Address, Quantity (the request's)
    WriteCoil,      // 05H: Address, Value (1 on, 0 off)
    WriteRegister,  // 06H: Address, Value
    WriteCoils,     // 0FH: Address, Quantity (the echo's)
    WriteRegisters, // 10H: Address, Quantity (the echo's)
    Exception,      // Function (the reply's byte, 80H set), ExceptionCode
    OtherFunction,  // Function answered, RequestedFunction
    EchoMismatch,   // Function: a write's echo of another address, value or quantity
    LengthFailure,  // a length that is not valid, or a byte count other than the request's
    CheckFailure,   // CRC or LRC failed
};
struct AnswerNote {
    AnswerNoteKind Kind = AnswerNoteKind::None;
    int Function = -1;
    int Area = -1;
    std::int64_t Address = 0;
    int Quantity = 0;
    int Value = 0;
    int RequestedFunction = -1;
    int ExceptionCode = -1;
    friend bool operator==(const AnswerNote&, const AnswerNote&) = default;
};

// ClearGridCell(Len, Begin) on the grid of Area.
struct GridRange {
    int Area = 0;
    int Len = 0;
    int Begin = 0;
    friend bool operator==(const GridRange&, const GridRange&) = default;
};

struct ResponseOutcome {
    ResponseKind Kind = ResponseKind::Waiting;
    AnswerNote Note;          // what the window's status line tells of the end (Kind None: nothing)
    bool StopReading = false; // the wait has ended: set StopReading
    // TimeChang(false): stop the response timer and enable the send buttons. Set whenever
    // the wait ends in the network modes (so the receive loop must no longer stop the timer
    // on every arrival, or an incomplete frame would end the timeout); in the serial modes
    // only once the frame passed its check, so a checksum or length failure is still
    // followed by the timeout message. (The headless master ends the wait, timer included,
    // on every outcome other than Waiting: one outcome per request.)
    bool StopTimer = false;
    bool ClearReadString = false;    // empty ReadString (modes 2-7, frame passed its check)
    std::optional<int> ResGridCount; // ResGrid(count) on the grid of CB_Function's area
    int ResGridArea = -1;            // the area the redraw concerns, -1 without one
    std::optional<GridRange> ClearGridCell;
    // Bytes from the start of the input that are dealt with: dropped frames, bytes ahead of
    // an ASCII colon, and the frame that ended the wait. When Waiting, the bytes after them
    // start an incomplete frame: keep them and hand them in again with what follows (handing
    // in dropped frames again is harmless; they leave no trace). Otherwise the rest of the
    // input is ignored.
    std::size_t ConsumedBytes = 0;
    int DroppedFrames = 0;
    std::vector<DropReason> Drops;           // one per dropped frame, in input order
    FailureKind Failure = FailureKind::None; // set when Kind is Failed
    int FunctionCode = -1;                   // function byte of the frame that ended the wait
    int ExceptionCode = -1;                  // exception code of an exception reply
    // The answer that ended the wait does not fit the request (Answered, status an error).
    AnswerFit Fit = AnswerFit::Fits;
    int ExpectedByteCount = -1; // 01H-04H: what the request's quantity gives
    int AnsweredByteCount = -1; // 01H-04H: what the answer carries
    // MBAP: the transaction identifier of each dropped frame (-1 in the other modes), in
    // the order of Drops; and of the frame that ended the wait.
    std::vector<int> DropTransIds;
    std::vector<int> DropFunctions; // the function byte of each dropped frame (-1 without)
    int AnswerTransId = -1;
};

// Interprets `hex`, the hex text (two digits per byte, no separators) of everything received
// for the outstanding request that has not been consumed. A pair that is not hex (never
// produced by the receive loop) ends the input; if the frame is not complete before it, the
// wait ends with the length message.
ResponseOutcome TranReceiveData(std::string_view hex, const ResponseContext& ctx,
                                ResponseTargets& targets);

} // namespace orvane
