// The command composer's hex input over arbitrary text: the key filter, the regrouping after a
// change or a paste (only hex digits in pairs with one blank after each pair, the caret inside
// the text, a second regrouping changes nothing), and the check of the command that the text
// makes, in every work mode.
//
// Input layout: byte 0 caret seed and Backspace flag; the rest is the edit's text.
#include "core/composer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool afterBackspace = (data[0] & 0x80U) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int caret = text.empty() ? 0 : static_cast<int>((data[0] & 0x7FU) % (text.size() + 1));

    for (unsigned char c : text) {
        (void)IsHexInputChar(c);
    }
    const HexEditResult r = RegroupHexInput(text, caret, afterBackspace);
    const std::string& out = r.Changed ? r.Text : text;
    if (r.Changed) {
        Require(r.Caret >= 0 && r.Caret <= static_cast<int>(r.Text.size()));
        for (std::size_t i = 0; i < r.Text.size(); ++i) {
            // Pairs of digits, one blank after each pair (the last one may be missing).
            Require(i % 3 == 2 ? r.Text[i] == ' ' : IsHex(r.Text[i]));
        }
        const HexEditResult again = RegroupHexInput(r.Text, r.Caret, false);
        Require(!again.Changed || again.Text == r.Text);
    }

    const std::string command = CommandFromEditText(out);
    for (char c : command) {
        Require(c != ' ');
    }
    for (int mode = 0; mode < kWorkModeCount; ++mode) {
        RequestState req;
        const CommandCheck check = CRCModbusCommand(command, static_cast<WorkMode>(mode), req);
        if (check.Accepted) {
            Require(check.Prep.Area >= -1 && check.Prep.Area <= 3);
            for (int m : check.Prep.CoilMarksCleared) {
                Require(m >= 0 && m < 1921);
            }
            for (int m : check.Prep.HoldingMarksCleared) {
                Require(m >= 0 && m < 121);
            }
        }
    }
    return 0;
}
