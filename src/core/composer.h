// Command composer: building a request field by field, the hex input of the command fields,
// and taking a typed or composed command apart before it is sent.
//
// Everything is hex text. A command text is the hex of the whole frame as it goes on the
// line: MBAP header + body in Modbus TCP/UDP, body + CRC-16 in the RTU modes, and in the
// ASCII modes the hex of every character of the ASCII frame ("3A" ... "0D0A"), in which the
// frame's own digits appear as their character codes (address 01 as 30 31).
//
// All functions are pure; the request state is passed in and updated in place.
#pragma once

#include "core/framing.h"
#include "core/hash_table.h"
#include "core/work_mode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// Function codes of the items of the function selector CB_ComFun, in item order.
inline constexpr std::array<int, 8> kComposerFunctions = {1, 2, 3, 4, 5, 6, 15, 16};

// Which field panels a function uses, and the quantity limit it sets.
struct ComFunLayout {
    bool LengthShown = true;   // Rp_CommLen
    bool DataShown = false;    // Rp_CommData
    std::optional<int> MaxLen; // RE_CommLen maximum; none: left as it is (05H, 06H)
    friend bool operator==(const ComFunLayout&, const ComFunLayout&) = default;
};
// 01H/02H: length (max 1920); 03H/04H: length (max 120); 05H/06H: data only; 0FH: length
// (max 1920) and data; 10H: length (max 120) and data. Other codes are laid out as 01H.
ComFunLayout ComFunLayoutOf(int function);

// The fields of the page as the user set them.
struct ComposeInput {
    WorkMode Mode = WorkMode::ModbusTcp;
    int TransId = 0;   // Re_ID, 0..65535
    int SlaveAddr = 1; // Re_Maddr, 1..255
    int Function = 1;  // value of CB_ComFun
    int BeginAddr = 0; // Re_BeginAddr, protocol address counted from 0
    int Length = 10;   // RE_CommLen, quantity
    std::string Data;  // text of RE_CommData (blanks and any non-hex character are ignored)
};

// One composition: every field as it goes into the frame (upper-case hex digits, no blanks).
struct ComposedCommand {
    std::string Mbap;  // transaction identifier, 0000, body length in bytes
    std::string Addr;  // slave address, 2 digits
    std::string Func;  // function code, 2 digits
    std::string Begin; // start address, 4 digits
    std::string Len;   // quantity, 4 digits
    std::string Data;  // data as used: 05H/06H the 4 value digits; 0FH/10H byte count + data
    std::string Check; // CRC (4 digits, RTU modes) or LRC (2 digits, ASCII modes); else empty
    std::string Body;  // slave address + PDU
    std::string Frame; // the whole command text of the work mode
};

// Cuts `data` to its first k characters or pads it with "0" up to k.
std::string CutOrPad(std::string_view data, std::size_t k);

// Body by function: 1-4 A FC S N; 5 A FC S V (V "0000" or else "FF00"); 6 A FC S V;
// 15 A FC S N B D (B = quantity / 8 rounded up); 16 A FC S N B D (B = 2 x quantity); D cut or
// padded to 2B digits. A function outside the table gets the body of a read.
ComposedCommand ComposeCommand(const ComposeInput& in);

// Texts of the preview labels, each grouped in pairs with a blank between them. In the ASCII
// modes every label shows the character codes of its field. A label without a value is left
// as it is: Lb_MBAP outside Modbus TCP/UDP, Lb_CommCRC and RE_CommCRC in Modbus TCP/UDP.
struct ComposerLabels {
    std::optional<std::string> Lb_MBAP;
    std::string Lb_MAddr;
    std::string Lb_CommFun;
    std::string Lb_BeginAddr;
    std::string Lb_CommLen;
    std::string Lb_CommData;
    std::optional<std::string> Lb_CommCRC;
    std::optional<std::string> RE_CommCRC; // the check digits themselves (regrouped by the edit)
};
ComposerLabels PreviewLabels(WorkMode mode, const ComposedCommand& cmd);

// ---- Hex input of re_Hex_Command, RE_CommData and RE_CommCRC ----

// Keys the hex fields accept: hex digits, blank, Backspace and the paste key.
bool IsHexInputChar(char32_t ch);

struct HexEditResult {
    std::string Text;
    int Caret = 0;
    bool Changed = false; // Text differs from the text handed in
};

// The reformatting after a change. `text` is the edit's text after the change and `caret`
// the caret position (0-based); `afterBackspace` when the change came from the Backspace key.
//   1. every character that is neither a hex digit nor a blank is dropped (pasted text);
//   2. after Backspace with caret mod 3 = 2 (the key removed the blank behind a pair), the
//      character before the caret goes too, so Backspace over a blank deletes the digit;
//   3. blanks are removed and one blank put after every second character;
//   4. the caret stays behind the same digit: after k digits it goes to k + k / 2, so a typed
//      digit that completes a pair puts it behind the pair's blank.
// An empty text stays empty.
HexEditResult RegroupHexInput(std::string_view text, int caret, bool afterBackspace);

// ---- Taking a command apart ----

// The three parameters of the work mode: digits in front of the slave address (MBAPLen),
// digits of the check and end marks after the fixed PDU head (CRCLen), and command digits per
// frame digit (Multiple).
struct CommandLayout {
    int MBAPLen = 0;
    int CRCLen = 0;
    int Multiple = 1;
    bool ASCIIFlag = false;
};
CommandLayout CommandLayoutOf(WorkMode mode);

// Messages of a refused command, each ending in "\r\n".
std::string WrongCommandText(std::string_view editText);
std::string DataLengthErrorText(std::string_view quantityDigits);
std::string CheckDigitErrorText(std::string_view checkField);

// What a checked command prepares for its response.
struct CommandPreparation {
    int Function = -1;
    int Area = -1;           // 0..3; -1: a function outside 01H-06H, 0FH, 10H, sent without a grid
    bool ClearTable = false; // empty the area's value table first
    // Values the command writes, in order: number (counted from 1) and value.
    std::vector<std::pair<std::int64_t, TVariant>> Stores;
    std::vector<int> CoilMarksCleared;    // indexes of CoilEditMarks to clear (< 1921)
    std::vector<int> HoldingMarksCleared; // indexes of HoldingEditMarks to clear (< 121)
    // Redraw count for the grid when the command writes values (ResGrid), else none.
    std::optional<int> RedrawCount;
};

struct CommandCheck {
    bool Accepted = false;
    std::vector<std::string>
        Messages;            // the specific messages, in order (not the wrong-command line)
    CommandPreparation Prep; // meaningful only when Accepted
};

// Quantity check (LenFlag) and check-digit check of a command without blanks. iFunLen 16 for
// coil functions (limit 1920), 1 for register functions (limit 120). Sets req.ReqLength to
// the quantity when LenFlag. Messages go to `messages`. A field that does not convert: false.
bool CommdBreak(std::string_view CmdStr, int MBAPLen, int Multiple, int CRCLen, int iFunLen,
                bool LenFlag, bool ASCIIFlag, RequestState& req,
                std::vector<std::string>& messages);

// Takes a command (hex text without blanks) apart for the work mode, checks it and computes
// what it prepares. The request state is updated as the fields are read and keeps its new
// values when the command is refused: ReqTransId (Modbus TCP/UDP), ReqSlaveAddr, and for the
// functions of the table ReqBeginAddr and ReqLength (1 for 05H and 06H).
//
// Minimum lengths: (MBAPLen + CRCLen + 12) x Multiple digits for the functions of the table;
// (MBAPLen + CRCLen + 4) x Multiple (slave address, function code and check) for any other
// function, which is checked for its check digits only and prepares no grid.
// Preparation is all or nothing: a refused command stores nothing.
CommandCheck CRCModbusCommand(std::string_view CmdStr, WorkMode mode, RequestState& req);

// The command text of an edit: blanks removed, hex letters in upper case (the check digits
// compare exactly, and typed lower-case digits mean the same bytes).
std::string CommandFromEditText(std::string_view text);

} // namespace orvane
