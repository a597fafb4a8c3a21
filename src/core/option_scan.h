// The command-line programs' option scanning, on the C library's getopt_long: long options
// as --name VALUE or --name=VALUE (or a unique abbreviation), short ones as -n VALUE, -nVALUE
// or clustered, options before, between and after the other arguments (POSIXLY_CORRECT or
// not), and "--" ending the options. A negative number (-1, -0.5) is an argument, not an option, so
// a register value of -1 needs no "--" before it.
#pragma once

#include <string>
#include <vector>

namespace orvane {

struct OptionSpec {
    const char* Long = ""; // without the dashes
    char Short = 0;        // 0: no short form
    bool HasValue = false;
    int Id = 0;
};

struct ScannedOption {
    int Id = 0;
    std::string Name; // "--long", for messages
    std::string Value;
};

// Scans the arguments after the program name, in order. False with `error` ("unknown option
// -x", "--port needs a value", "--help takes no value", "ambiguous option --p: --port,
// --parity").
bool ScanOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                 std::vector<ScannedOption>& options, std::vector<std::string>& positional,
                 std::string& error);

} // namespace orvane
