// orvane-slave's command line.
#pragma once

#include "core/slave_map.h"
#include "slave/slave_engine.h"
#include "slave/slave_link.h"

#include <string>
#include <vector>

namespace orvane::slave {

struct SlaveSettings {
    EngineConfig Engine;
    LinkConfig Link;
    SlaveMap Map;
    bool Verbose = false;
    bool ParentDeath = false;
};

enum class ParseResult { Run, Help, Version, Error };

// getopt_long: --name VALUE, --name=VALUE, the short forms, "--" ends the options. Serial
// settings start at the Modbus serial line's defaults (19200 baud, even parity,
// 8 data bits, 1 stop bit).
ParseResult ParseSlaveArgs(const std::vector<std::string>& args, SlaveSettings& settings,
                           std::string& error);

// What a usage error prints on stderr: the error and one line pointing to --help.
std::string SlaveUsageError(const std::string& error);

// "1,5-7": the units 1, 5, 6 and 7 (each 1-255, once). False with `error`.
bool ParseUnitList(const std::string& text, std::vector<int>& units, std::string& error);

// Reads a map file into settings.Map; false with `error` naming the file and line.
bool LoadMapFile(const std::string& path, SlaveMap& map, std::string& error);

// Reads a tag file into `map` (tagged addresses and their start values); false with `error`
// naming the file and each line at fault.
bool LoadTagsFile(const std::string& path, SlaveMap& map, std::string& error);

extern const char* const kSlaveUsage;

} // namespace orvane::slave
