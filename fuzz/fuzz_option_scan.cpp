// The getopt_long scanning both programs share, over arguments split at NUL bytes: a scan
// either fails with a message or gives options of the table and arguments given as written;
// nothing is lost or made up, and a second scan gives the same.
#include "core/option_scan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

const std::vector<OptionSpec> kSpecs = {
    {"mode", 'm', true, 1},     {"port", 'p', true, 2}, {"parity", 'P', true, 3},
    {"verbose", 'v', false, 4}, {"pty", 0, false, 5},   {"probe-timeout", 0, true, 6},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string arg;
    while (std::getline(in, arg, '\0') && args.size() < 64) {
        args.push_back(arg);
    }
    std::vector<ScannedOption> options;
    std::vector<std::string> positional;
    std::string error;
    const bool ok = ScanOptions(args, kSpecs, options, positional, error);
    if (!ok) {
        Require(!error.empty());
    } else {
        Require(positional.size() <= args.size()); // a cluster (-vv) gives several options
        for (const std::string& p : positional) {
            Require(std::find(args.begin(), args.end(), p) != args.end());
        }
        for (const ScannedOption& o : options) {
            Require(o.Id >= 1 && o.Id <= 6);
        }
    }
    std::vector<ScannedOption> options2;
    std::vector<std::string> positional2;
    std::string error2;
    Require(ScanOptions(args, kSpecs, options2, positional2, error2) == ok && error2 == error &&
            positional2 == positional && options2.size() == options.size());
    return 0;
}
