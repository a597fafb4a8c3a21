// Texts of the command-line programs' options, shared by orvane-cli and orvane-slave.
#pragma once

#include "core/work_mode.h"

#include <string>

namespace orvane {

// A whole number from lo to hi, the whole text (decimal; with allowHex also 0x digits).
bool ParseOptionInt(const std::string& text, long long lo, long long hi, long long& out,
                    bool allowHex = false);

// The work mode of an option name: tcp, udp, rtu, ascii, rtu-tcp, rtu-udp, ascii-tcp, ascii-udp.
bool WorkModeFromOptionName(const std::string& name, WorkMode& mode);

} // namespace orvane
