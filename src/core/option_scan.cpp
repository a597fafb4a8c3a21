#include "core/option_scan.h"

#include <cctype>
#include <cstring>
#include <getopt.h>

namespace orvane {

namespace {

// Options without a short form get values above any character.
constexpr int kLongOnly = 256;

int ValOf(const OptionSpec& s, std::size_t index) {
    return s.Short != 0 ? static_cast<unsigned char>(s.Short) : kLongOnly + static_cast<int>(index);
}

bool LooksNegative(const std::string& a) {
    return a.size() >= 2 && a[0] == '-' &&
           (std::isdigit(static_cast<unsigned char>(a[1])) ||
            (a[1] == '.' && a.size() >= 3 && std::isdigit(static_cast<unsigned char>(a[2]))));
}

} // namespace

bool ScanOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                 std::vector<ScannedOption>& options, std::vector<std::string>& positional,
                 std::string& error) {
    // getopt_long takes the arguments as C strings and permutes the pointers. A negative
    // number is hidden behind a leading byte that is no dash, and given back as written.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("orvane");
    std::vector<bool> hidden(args.size() + 1, false);
    for (std::size_t i = 0; i < args.size(); ++i) {
        hidden[i + 1] = LooksNegative(args[i]);
        storage.push_back(hidden[i + 1] ? "\x01" + args[i] : args[i]);
    }
    std::vector<char*> argv;
    for (std::string& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    auto original = [&](const char* p) -> std::string {
        for (std::size_t i = 1; i < storage.size(); ++i) {
            if (p == storage[i].data()) {
                return i <= args.size() ? args[i - 1] : std::string(p);
            }
        }
        return p; // a value inside an argument: --port=502, -p502
    };

    // '-': the other arguments come back in order as 1 (also with POSIXLY_CORRECT set, which
    // would otherwise end the options at the first of them); ':': a missing value as ':'.
    std::string shorts = "-:";
    std::vector<option> longs;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& s = specs[i];
        if (s.Short != 0) {
            shorts += s.Short;
            if (s.HasValue) {
                shorts += ':';
            }
        }
        longs.push_back(
            {s.Long, s.HasValue ? required_argument : no_argument, nullptr, ValOf(s, i)});
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    auto specOf = [&](int val) -> const OptionSpec* {
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (ValOf(specs[i], i) == val) {
                return &specs[i];
            }
        }
        return nullptr;
    };

    const int argc = static_cast<int>(storage.size());
    optind = 0; // 0 makes glibc start afresh, also after an earlier scan
    opterr = 0; // the messages are ours
    for (;;) {
        const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
        if (c == -1) {
            break;
        }
        if (c == 1) {
            positional.push_back(original(optarg));
            continue;
        }
        if (c == ':') {
            const OptionSpec* s = specOf(optopt);
            error = (s != nullptr ? "--" + std::string(s->Long) : "an option") + " needs a value";
            return false;
        }
        if (c == '?') {
            // A long option at fault has been stepped over; a short one is told by optopt.
            const std::string element =
                optind >= 1 && optind <= argc ? original(argv[optind - 1]) : std::string();
            const OptionSpec* s = optopt != 0 ? specOf(optopt) : nullptr;
            if (s != nullptr && !s->HasValue && element.rfind("--", 0) == 0) {
                error = "--" + std::string(s->Long) + " takes no value";
            } else if (optopt != 0 || element.rfind("--", 0) != 0) {
                const char shown = optopt > 0 && optopt < kLongOnly ? static_cast<char>(optopt)
                                   : element.size() > 1             ? element[1]
                                                                    : '?';
                error = std::string("unknown option -") + shown;
            } else {
                const std::string name = element.substr(2, element.find('=') - 2);
                std::string matches;
                for (const OptionSpec& spec : specs) {
                    if (!name.empty() && std::strncmp(spec.Long, name.c_str(), name.size()) == 0) {
                        matches += (matches.empty() ? "" : ", ") + std::string("--") + spec.Long;
                    }
                }
                error = matches.find(',') != std::string::npos
                            ? "ambiguous option --" + name + ": " + matches
                            : "unknown option --" + name;
            }
            return false;
        }
        const OptionSpec* s = specOf(c);
        if (s == nullptr) {
            error = "unknown option";
            return false;
        }
        options.push_back({s->Id, "--" + std::string(s->Long),
                           s->HasValue && optarg != nullptr ? original(optarg) : std::string()});
    }
    for (int i = optind; i < argc; ++i) { // after "--"
        positional.push_back(original(argv[i]));
    }
    return true;
}

} // namespace orvane
