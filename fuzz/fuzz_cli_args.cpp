// orvane-cli's command line: arbitrary arguments (the input split at zero bytes, \x01 N for a
// known option or value), parsed or refused with a reason, never a fault.
#include "cli/cli_options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Traps instead of using assert, so a failed check stops the process even in a build with NDEBUG.
void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Picked by position, so inserting or reordering entries changes what saved inputs mean.
const char* const kWords[] = {
    "--mode",    "--host",      "--port",      "--device", "--baud",
    "--parity",  "--data-bits", "--stop-bits", "--ri",     "--slave",
    "--timeout", "--format",    "--dot",       "--repeat", "--interval",
    "--output",  "--multiple",  "--from",      "--to",     "--probe-timeout",
    "read",      "write",       "raw",         "scan",     "holding",
    "coils",     "input",       "discrete",    "tcp",      "rtu",
    "ascii",     "udp",         "rtu-tcp",     "0",        "1",
    "65535",     "csv",         "json",        "text",     "03",
    "2B 0E 01",  "-1",          "--reference", "--tags",   "tags",
    "tag",       "2000",        "125"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane::cli;
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<char>(data[i]);
        if (c == '\0') {
            // Two zero bytes in a row give an empty argument, which the parser must cope with too.
            args.push_back(current);
            current.clear();
        } else if (c == '\x01' && i + 1 < size) {
            // The word goes in at once and leaves `current` pending: "ab", \x01, \x02, "cd" gives
            // "--port", then "abcd". The modulo keeps every index byte inside the table.
            args.push_back(kWords[data[++i] % (sizeof kWords / sizeof kWords[0])]);
        } else {
            // A \x01 as the last byte has no index after it and lands here as plain text.
            current += c;
        }
    }
    if (!current.empty()) {
        args.push_back(current);
    }
    CliOptions options;
    std::string error;
    // Acceptance is not checked further; only a refusal must carry a message.
    if (!ParseCliArgs(args, options, error)) {
        Require(!error.empty());
    }
    return 0;
}
