// orvane-slave's command line: arbitrary arguments (the input split at zero bytes), often
// starting with real option names so the parser's branches are reached. Parsed, or refused
// with a reason; a map file named is never opened (its name is replaced by one that does not
// exist), so the target reads no file.
#include "slave/slave_options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

const char* const kOptions[] = {"--mode",
                                "--listen",
                                "--device",
                                "--baud",
                                "--parity",
                                "--data-bits",
                                "--stop-bits",
                                "--pty",
                                "--unit",
                                "--map",
                                "--coils",
                                "--discrete",
                                "--holding",
                                "--input",
                                "--count-up",
                                "--delay",
                                "--drop-every",
                                "--exception",
                                "--bad-check-every",
                                "--split",
                                "--verbose",
                                "--parent-death",
                                "--idle-timeout",
                                "--tls",
                                "--cert",
                                "--key",
                                "--ca",
                                "--require-role",
                                "--server-id",
                                "--tags",
                                "tcp",
                                "rtu",
                                "ascii-udp",
                                "127.0.0.1:0",
                                "[::1]:502"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane::slave;
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<char>(data[i]);
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else if (c == '\x01' && i + 1 < size) {
            // \x01 N: the Nth known option or value, so whole names come cheaply.
            args.push_back(kOptions[data[++i] % (sizeof kOptions / sizeof kOptions[0])]);
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        args.push_back(current);
    }
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--map" || args[i] == "--tags") {
            args[i + 1] = "/nonexistent/orvane-fuzz.map";
        }
    }
    SlaveSettings settings;
    std::string error;
    const ParseResult r = ParseSlaveArgs(args, settings, error);
    if (r == ParseResult::Error) {
        Require(!error.empty());
    }
    if (r == ParseResult::Run) {
        Require(!settings.Engine.Units.empty());
        Require(settings.Link.Port >= 0 && settings.Link.Port <= 65535);
        Require(settings.Link.IdleTimeoutMs >= 0);
    }
    return 0;
}
