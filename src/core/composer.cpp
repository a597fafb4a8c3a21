#include "core/composer.h"

#include "core/hex.h"
#include "core/response.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Expects a character that IsHexDigit accepts. 'b' becomes 'B' first, then 'B' - 'A' + 10 = 11.
int HexVal(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Upper(c);
    return c - 'A' + 10;
}

// At least `digits` upper-case hex digits, more when the value needs them.
std::string Hex(std::int64_t value, int digits) {
    std::string out;
    // A negative value counts as 0, since the cast alone would turn it into a huge number of 16
    // digits.
    auto v = static_cast<std::uint64_t>(value < 0 ? 0 : value);
    do {
        out.insert(out.begin(), kDigits[v & 0x0F]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(out.size()) < digits) {
        out.insert(out.begin(), '0');
    }
    return out;
}

std::string HexDigitsOnly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (IsHexDigit(c)) {
            out += Upper(c);
        }
    }
    return out;
}

bool IsTableFunction(int function) {
    return std::find(kComposerFunctions.begin(), kComposerFunctions.end(), function) !=
           kComposerFunctions.end();
}

// Reads fields of a command by frame digit: a field at frame digit u of w digits is the
// w x Multiple command digits from u x Multiple, turned back from character codes in the
// ASCII modes. A field that runs into the check digits or is not hex does not convert.
class FieldReader {
public:
    // Fields end where the check digits and end marks begin.
    FieldReader(std::string_view cmd, const CommandLayout& layout)
        : cmd_(cmd.substr(0, cmd.size() - std::min(cmd.size(), CheckDigits(layout)))), l_(layout) {}

    // The check and end marks in command digits: 4 x 1 for a CRC, 4 x 2 in the ASCII modes, where
    // CRCLen covers two LRC characters plus CR and LF.
    static std::size_t CheckDigits(const CommandLayout& l) {
        return static_cast<std::size_t>(l.CRCLen) * static_cast<std::size_t>(l.Multiple);
    }

    // In the ASCII modes the slave address (u = 1, w = 2) starts at command digit 2 and takes 4
    // digits: "3031" becomes the characters "01".
    std::optional<std::string> Digits(int u, int w) const {
        const auto start = static_cast<std::size_t>(u) * static_cast<std::size_t>(l_.Multiple);
        const auto count = static_cast<std::size_t>(w) * static_cast<std::size_t>(l_.Multiple);
        if (start + count > cmd_.size()) {
            return std::nullopt;
        }
        std::string s(cmd_.substr(start, count));
        if (l_.ASCIIFlag) {
            s = HexToChars(s);
        }
        // Tested after decoding, because an ASCII field can be made of good hex pairs whose
        // characters are no hex digits, such as "4758" for "GX".
        if (s.size() != static_cast<std::size_t>(w) ||
            !std::all_of(s.begin(), s.end(), IsHexDigit)) {
            return std::nullopt;
        }
        return s;
    }

    std::optional<std::int64_t> Value(int u, int w) const {
        const auto d = Digits(u, w);
        if (!d) {
            return std::nullopt;
        }
        std::int64_t v = 0;
        for (char c : *d) {
            v = v * 16 + HexVal(c);
        }
        return v;
    }

private:
    // A view into the caller's text, so that text has to outlive the reader.
    std::string_view cmd_;
    CommandLayout l_;
};

} // namespace

ComFunLayout ComFunLayoutOf(int function) {
    switch (function) {
    case 3:
    case 4:
        return {true, false, kMaxReadRegisters};
    case 5:
    case 6:
        return {false, true, std::nullopt};
    case 15:
        return {true, true, kMaxReadBits};
    case 16:
        return {true, true, kMaxReadRegisters};
    default:
        return {true, false, kMaxReadBits};
    }
}

// Zeros go on the right, so short input keeps its leading digits: "12" padded to 4 becomes "1200",
// not "0012".
std::string CutOrPad(std::string_view data, std::size_t k) {
    if (data.size() >= k) {
        return std::string(data.substr(0, k));
    }
    std::string out(data);
    out.append(k - data.size(), '0');
    return out;
}

ComposedCommand ComposeCommand(const ComposeInput& in) {
    ComposedCommand c;
    c.Addr = Hex(in.SlaveAddr, 2);
    c.Func = Hex(in.Function, 2);
    c.Begin = Hex(in.BeginAddr, 4);
    c.Len = Hex(in.Length, 4);
    const std::string d = HexDigitsOnly(in.Data);
    const std::string head = c.Addr + c.Func + c.Begin;

    switch (in.Function) {
    case 5: {
        std::string v = CutOrPad(d, 4);
        // Whatever is not 0000 becomes FF00. Empty data has been padded to 0000 by now and
        // therefore switches the coil off.
        if (v != "0000") {
            v = "FF00";
        }
        c.Data = v;
        c.Body = head + v;
        break;
    }
    case 6:
        c.Data = CutOrPad(d, 4);
        c.Body = head + c.Data;
        break;
    case 15:
    case 16: {
        // Without the lower bound a negative quantity would wrap to a huge length when the byte
        // count is cast to size_t for CutOrPad.
        const int quantity = std::max(in.Length, 0);
        // Coils are packed eight to a byte, rounded up: 10 coils give (10 + 7) / 8 = 2 bytes, so 4
        // data digits. 10 registers give 20 bytes and 40 digits.
        const int byteCount = in.Function == 15 ? (quantity + 7) / 8 : 2 * quantity;
        c.Data = Hex(byteCount, 2) + CutOrPad(d, 2 * static_cast<std::size_t>(byteCount));
        c.Body = head + c.Len + c.Data;
        break;
    }
    default:
        c.Body = head + c.Len;
        break;
    }

    // Needs the finished body, which has two digits per byte. A read has 2 + 2 + 4 + 4 = 12
    // digits, so transaction 1 gets "000100000006".
    c.Mbap = Hex(in.TransId, 4) + "0000" + Hex(static_cast<std::int64_t>(c.Body.size() / 2), 4);
    switch (EnvelopeOf(in.Mode)) {
    case Envelope::Mbap:
        c.Frame = c.Mbap + c.Body;
        break;
    case Envelope::Crc:
        c.Check = HexCRC16(c.Body);
        c.Frame = c.Body + c.Check;
        break;
    case Envelope::AsciiLrc:
        c.Check = HexLRC(c.Body);
        // The LRC is taken over the body's digits before they become character codes. "3A" and
        // "0D0A" are already codes, so they stay outside BytesToHex.
        c.Frame = "3A" + BytesToHex(c.Body + c.Check) + "0D0A";
        break;
    }
    return c;
}

ComposerLabels PreviewLabels(WorkMode mode, const ComposedCommand& cmd) {
    const Envelope env = EnvelopeOf(mode);
    const auto show = [env](const std::string& text) {
        return GroupHexPairs(env == Envelope::AsciiLrc ? BytesToHex(text) : text, " ");
    };
    ComposerLabels l;
    if (env == Envelope::Mbap) {
        l.Lb_MBAP = show(cmd.Mbap);
    } else {
        l.Lb_CommCRC = show(cmd.Check);
        l.RE_CommCRC = cmd.Check;
    }
    l.Lb_MAddr = show(cmd.Addr);
    l.Lb_CommFun = show(cmd.Func);
    l.Lb_BeginAddr = show(cmd.Begin);
    l.Lb_CommLen = show(cmd.Len);
    l.Lb_CommData = show(cmd.Data);
    return l;
}

bool IsHexInputChar(char32_t ch) {
    return (ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'F') || (ch >= U'a' && ch <= U'f') ||
           ch == U' ' || ch == U'\b' || ch == 0x16;
}

HexEditResult RegroupHexInput(std::string_view text, int caret, bool afterBackspace) {
    HexEditResult r;
    if (text.empty()) {
        return r;
    }
    // From here on p is the caret counted in kept characters: it moves one place left for every
    // character dropped in front of it.
    int p = std::clamp(caret, 0, static_cast<int>(text.size()));

    // What a paste may bring besides hex digits and blanks is dropped.
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsHexDigit(c) || c == ' ') {
            kept += c;
        } else if (static_cast<int>(i) < caret) {
            --p;
        }
    }

    // Backspace that removed the blank behind a pair also removes the digit before it.
    if (afterBackspace && p % 3 == 2) {
        // With "12 34 " and the caret at 3, the key leaves "1234 " and caret 2. Erasing index 1
        // gives "134 ", which is regrouped to "13 4" with the caret at 1. The condition implies p
        // >= 2, so the index is in range.
        kept.erase(static_cast<std::size_t>(p - 1), 1);
        --p;
    }

    std::string rebuilt;
    rebuilt.reserve(kept.size() + kept.size() / 2);
    int digitsBeforeCaret = 0;
    int digits = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] == ' ') {
            continue;
        }
        rebuilt += kept[i];
        ++digits;
        if (digits % 2 == 0) {
            rebuilt += ' ';
        }
        if (static_cast<int>(i) < p) {
            digitsBeforeCaret = digits;
        }
    }

    // The caret stays behind the same digit (and behind the blank of a pair it completes).
    r.Caret = std::min(digitsBeforeCaret + digitsBeforeCaret / 2, static_cast<int>(rebuilt.size()));
    // Has to be compared before the move on the next line takes the content of rebuilt.
    r.Changed = rebuilt != text;
    r.Text = std::move(rebuilt);
    return r;
}

// For MBAP, 12 digits are the 6 header bytes ahead of the unit identifier, which is read as the
// slave address. For ASCII, 1 is the colon and 2 the digits of one character code.
CommandLayout CommandLayoutOf(WorkMode mode) {
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        return {12, 0, 1, false};
    case Envelope::Crc:
        return {0, 4, 1, false};
    case Envelope::AsciiLrc:
        return {1, 4, 2, true};
    }
    return {};
}

std::string WrongCommandText(std::string_view editText) {
    return "Modbus命令(" + std::string(editText) + ")是错误命令\r\n";
}

std::string DataLengthErrorText(std::string_view quantityDigits) {
    return "Modbus命令中数据长度 (" + std::string(quantityDigits) + ")超出数据范围！\r\n";
}

std::string CheckDigitErrorText(std::string_view checkField) {
    return "Modbus命令中校验位(" + std::string(checkField) + ")数据错误！\r\n";
}

bool CommdBreak(std::string_view CmdStr, int MBAPLen, int Multiple, int CRCLen, int iFunLen,
                bool LenFlag, bool ASCIIFlag, RequestState& req,
                std::vector<std::string>& messages) {
    const FieldReader f(CmdStr, CommandLayout{MBAPLen, CRCLen, Multiple, ASCIIFlag});
    if (LenFlag) {
        const auto digits = f.Digits(MBAPLen + 8, 4);
        if (!digits) {
            return false;
        }
        const std::int64_t q = *f.Value(MBAPLen + 8, 4);
        req.ReqLength = static_cast<int>(q);
        // The limit is 16 x 120 = 1920 coils or 1 x 120 = 120 registers. A quantity above it is
        // refused before the check digits are looked at, so one command yields at most one message
        // here.
        if (q > static_cast<std::int64_t>(iFunLen) * 120) {
            messages.push_back(DataLengthErrorText(*digits));
            return false;
        }
    }
    if (CRCLen == 0) {
        return true; // the MBAP envelope carries no check
    }
    bool ok = false;
    std::string field;
    if (ASCIIFlag) {
        ok = MdLRC(CmdStr);
        // The last 8 digits are the LRC codes followed by "0D0A". For an LRC of F3 the message
        // shows "4633".
        if (CmdStr.size() >= 8) {
            field = std::string(CmdStr.substr(CmdStr.size() - 8, 4)); // the two LRC characters
        }
    } else {
        try {
            ok = MdCRC(CmdStr);
        } catch (const EConvertError&) {
            // A text that does not convert counts as a failed check and gets the check-digit
            // message, so the exception stays inside.
            ok = false;
        }
        if (CmdStr.size() >= 4) {
            field = std::string(CmdStr.substr(CmdStr.size() - 4));
        }
    }
    if (!ok) {
        messages.push_back(CheckDigitErrorText(field));
        return false;
    }
    return true;
}

CommandCheck CRCModbusCommand(std::string_view CmdStr, WorkMode mode, RequestState& req) {
    CommandCheck out;
    const CommandLayout l = CommandLayoutOf(mode);
    const int H = l.MBAPLen;
    // With 12 frame digits this gives 24 command digits for MBAP, 16 for RTU and (1 + 4 + 12) x 2
    // = 34 for ASCII.
    const auto minDigits = [&](int frameDigits) {
        return static_cast<std::size_t>((H + l.CRCLen + frameDigits) * l.Multiple);
    };
    const FieldReader f(CmdStr, l);

    // Slave address, function code and check: the least any request has.
    if (CmdStr.size() < minDigits(4)) {
        return out;
    }
    if (EnvelopeOf(mode) == Envelope::Mbap) {
        const auto t = f.Value(0, 4);
        if (!t) {
            return out;
        }
        req.ReqTransId = static_cast<int>(*t);
    }
    const auto addr = f.Value(H, 2);
    if (!addr) {
        return out;
    }
    req.ReqSlaveAddr = static_cast<int>(*addr);
    const auto fn = f.Value(H + 2, 2);
    if (!fn) {
        return out;
    }
    const int function = static_cast<int>(*fn);
    CommandPreparation& prep = out.Prep;
    prep.Function = function;

    if (!IsTableFunction(function)) {
        // Any other function (diagnostics, mask write, device identification ...): only its
        // check digits are judged; its answer goes to the receive log.
        out.Accepted =
            CommdBreak(CmdStr, H, l.Multiple, l.CRCLen, 1, false, l.ASCIIFlag, req, out.Messages);
        return out;
    }

    if (CmdStr.size() < minDigits(12)) {
        return out;
    }
    const auto start = f.Value(H + 4, 4);
    if (!start) {
        return out;
    }
    // The frame counts addresses from 0 and the stored numbers count from 1, so address 0000
    // becomes 1.
    req.ReqBeginAddr = static_cast<int>(*start) + 1;
    const std::int64_t begin = req.ReqBeginAddr;

    bool lenFlag = true;
    // Stays 1 for the register functions 3, 4 and 16. Functions 5 and 6 switch the quantity check
    // off, since their frame holds the value where the others hold a quantity.
    int funLen = 1;
    switch (function) {
    case 1:
    case 2:
    case 15:
        funLen = 16;
        break;
    case 5:
    case 6:
        lenFlag = false;
        req.ReqLength = 1;
        break;
    default:
        break;
    }
    if (!CommdBreak(CmdStr, H, l.Multiple, l.CRCLen, funLen, lenFlag, l.ASCIIFlag, req,
                    out.Messages)) {
        return out;
    }

    // Nothing of a command that does not convert is prepared.
    const auto refuse = [&out] {
        // Also discards values stored before the bad field. Accepted is still false here, so the
        // returned copy reads as a refusal.
        out.Prep = {};
        return out;
    };
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
        // Functions 1 to 4 map to areas 0 to 3; the writes below use 0 for coils and 2 for
        // registers.
        prep.Area = function - 1;
        prep.ClearTable = true;
        break;
    case 5: {
        const auto v = f.Digits(H + 8, 2);
        if (!v) {
            return refuse();
        }
        prep.Area = 0;
        prep.ClearTable = true;
        // The high byte decides and is compared as text, so the command has to be in upper case:
        // FF00 stores true, 0000 stores false.
        prep.Stores.emplace_back(begin, TVariant::FromBool(*v == "FF"));
        prep.RedrawCount = 1;
        break;
    }
    case 6:
        prep.Area = 2;
        break;
    case 15: {
        const auto byteCount = f.Value(H + 12, 2);
        if (!byteCount) {
            return refuse();
        }
        for (int s = 0; s < *byteCount; ++s) {
            // A byte count larger than the data makes this read run into the check digits or past
            // the end, and the whole command is refused.
            const auto b = f.Value(H + 14 + 2 * s, 2);
            if (!b) {
                return refuse();
            }
            for (int k = 0; k < 8; ++k) {
                const int offset = 8 * s + k;
                // Lowest bit first: with begin 1, the byte 05 stores true for coils 1 and 3 and
                // false for 2 and 4 to 8. The next byte continues at coil 9.
                prep.Stores.emplace_back(begin + offset, TVariant::FromBool(((*b >> k) & 1) != 0));
                if (offset < static_cast<int>(kCoilEditMarkCount)) {
                    prep.CoilMarksCleared.push_back(offset);
                }
            }
        }
        prep.Area = 0;
        prep.ClearTable = true;
        prep.RedrawCount = static_cast<int>(*byteCount);
        break;
    }
    case 16: {
        const auto byteCount = f.Value(H + 12, 2);
        if (!byteCount) {
            return refuse();
        }
        // A byte count of 4 gives 2 registers of 4 digits each, read at H + 14 and H + 18.
        const int registers = static_cast<int>(*byteCount / 2);
        for (int s = 0; s < registers; ++s) {
            const auto v = f.Value(H + 14 + 4 * s, 4);
            if (!v) {
                return refuse();
            }
            prep.Stores.emplace_back(begin + s, TVariant::FromInt(static_cast<std::int32_t>(*v)));
            // These indexes start at 1 for the command's first register, whereas the coil marks
            // above start at 0. Both count from the start of the command, not from address 0.
            if (s + 1 < static_cast<int>(kHoldingEditMarkCount)) {
                prep.HoldingMarksCleared.push_back(s + 1);
            }
        }
        prep.Area = 2;
        prep.RedrawCount = registers;
        break;
    }
    default:
        break;
    }
    out.Accepted = true;
    return out;
}

std::string CommandFromEditText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Other characters stay in the text, so a mistyped one keeps its place instead of shifting
        // the digits behind it.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            out += Upper(c);
        }
    }
    return out;
}

} // namespace orvane
