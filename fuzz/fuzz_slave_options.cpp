// orvane-slave's command line and map files as anyone may write them. Arguments come from the
// input split at NUL bytes; arguments naming a path (a '/') are left out, so that no device or
// endless file is read. A parse that runs has a mode, one link, units 1-255 each once and a
// server ID that fits its answer; a map that fails names a line in every line of its error.
#include "core/slave_map.h"
#include "slave/slave_options.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace orvane::slave;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::stringstream in(text);
    std::string arg;
    while (std::getline(in, arg, '\0') && args.size() < 64) {
        if (arg.find('/') == std::string::npos) {
            args.push_back(arg);
        }
    }
    SlaveSettings s;
    std::string error;
    const ParseResult r = ParseSlaveArgs(args, s, error);
    if (r == ParseResult::Error) {
        Require(!error.empty());
    } else if (r == ParseResult::Run) {
        Require(!s.Engine.Units.empty());
        Require(std::all_of(s.Engine.Units.begin(), s.Engine.Units.end(),
                            [](int u) { return u >= 1 && u <= 255; }));
        Require(std::set<int>(s.Engine.Units.begin(), s.Engine.Units.end()).size() ==
                s.Engine.Units.size());
        Require(s.Engine.Serve.ServerId.size() <= kMaxServerIdBytes);
        Require(IsSerialMode(s.Engine.Mode) == (s.Link.Kind != LinkKind::Listen));
    }
    // A second scan with the same arguments gives the same answer (getopt's state is reset).
    SlaveSettings again;
    std::string error2;
    Require(ParseSlaveArgs(args, again, error2) == r && error2 == error);

    SlaveMap map;
    std::string why;
    if (!ParseSlaveMap(text, map, why)) {
        std::stringstream lines(why);
        std::string line;
        bool any = false;
        while (std::getline(lines, line)) {
            Require(line.rfind("line ", 0) == 0);
            any = true;
        }
        Require(any);
    }
    return 0;
}
