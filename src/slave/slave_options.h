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

ParseResult ParseSlaveArgs(const std::vector<std::string>& args, SlaveSettings& settings,
                           std::string& error);

// Reads a map file into settings.Map; false with `error` naming the file and line.
bool LoadMapFile(const std::string& path, SlaveMap& map, std::string& error);

// Reads a tag file into `map` (tagged addresses and their start values); false with `error`
// naming the file and each line at fault.
bool LoadTagsFile(const std::string& path, SlaveMap& map, std::string& error);

extern const char* const kSlaveUsage;

} // namespace orvane::slave
