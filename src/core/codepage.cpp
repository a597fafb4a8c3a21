#include "core/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace orvane {
namespace {

constexpr char kCodePage[] = "GB18030";
constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// One iconv descriptor per direction and thread; opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    enum class Stop { Done, Invalid, Incomplete };

    // Converts as much of `in` as it can, appending to `out`; `in` is advanced past what was
    // consumed. Stops at the first sequence it cannot convert.
    Stop Convert(std::string_view& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // reset shift state
        char buf[256];
        while (true) {
            // iconv's interface takes a non-const input pointer but never writes through it.
            char* ip = const_cast<char*>(in.data());
            std::size_t il = in.size();
            char* op = buf;
            std::size_t ol = sizeof buf;
            const std::size_t r = iconv(cd_, &ip, &il, &op, &ol);
            const int err = errno;
            out.append(buf, static_cast<std::size_t>(op - buf));
            in.remove_prefix(in.size() - il);
            if (r != static_cast<std::size_t>(-1)) {
                return Stop::Done;
            }
            if (err == E2BIG) {
                continue;
            }
            return err == EINVAL ? Stop::Incomplete : Stop::Invalid;
        }
    }

private:
    iconv_t cd_;
};

Converter& Decoder() {
    thread_local Converter c("UTF-8", kCodePage);
    return c;
}

Converter& Encoder() {
    thread_local Converter c(kCodePage, "UTF-8");
    return c;
}

bool IsAscii(std::string_view s) {
    for (char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Length of the malformed UTF-8 sequence at the start of s: its lead byte and the
// continuation bytes that follow it, at most four bytes in all.
std::size_t MalformedLength(std::string_view s) {
    std::size_t n = 1;
    while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
        ++n;
    }
    return n;
}

} // namespace

std::string AnsiBytesToText(std::string_view bytes) {
    if (IsAscii(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    std::string_view in = bytes;
    while (!in.empty()) {
        if (Decoder().Convert(in, out) == Converter::Stop::Done) {
            break;
        }
        // A byte that starts no valid (or no complete) sequence stands for itself as U+FFFD;
        // the next byte may well start a valid character.
        out += kReplacement;
        in.remove_prefix(1);
    }
    return out;
}

AnsiEncoding TextToAnsiBytes(std::string_view utf8) {
    AnsiEncoding result;
    if (IsAscii(utf8)) {
        result.bytes = std::string(utf8);
        return result;
    }
    std::string_view in = utf8;
    while (!in.empty()) {
        if (Encoder().Convert(in, result.bytes) == Converter::Stop::Done) {
            break;
        }
        const std::size_t len = MalformedLength(in);
        result.unencodable.push_back(
            {static_cast<std::size_t>(in.data() - utf8.data()), std::string(in.substr(0, len))});
        result.bytes += '?';
        in.remove_prefix(len);
    }
    return result;
}

} // namespace orvane
