/*
 * Turns command-line option texts into checked values, a ranged integer or a work mode, and
 * reports failure through the bool result.
 */
#include "core/option_text.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace orvane {

bool ParseOptionInt(const std::string& text, long long lo, long long hi, long long& out,
                    bool allowHex) {
    if (text.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it, so an older error would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    // A bare "0x" is read as decimal, stops at the x and fails.
    const bool hex =
        allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    out = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && *end == '\0' && out >= lo && out <= hi;
}

bool WorkModeFromOptionName(const std::string& name, WorkMode& mode) {
    static constexpr std::array<std::pair<const char*, WorkMode>, 8> kNames{{
        {"tcp", WorkMode::ModbusTcp},
        {"udp", WorkMode::ModbusUdp},
        {"rtu", WorkMode::ModbusRtu},
        {"ascii", WorkMode::ModbusAscii},
        {"rtu-tcp", WorkMode::RtuOverTcp},
        {"rtu-udp", WorkMode::RtuOverUdp},
        {"ascii-tcp", WorkMode::AsciiOverTcp},
        {"ascii-udp", WorkMode::AsciiOverUdp},
    }};
    for (const auto& [n, m] : kNames) {
        if (name == n) {
            // Written only on a match.
            mode = m;
            return true;
        }
    }
    return false;
}

} // namespace orvane
