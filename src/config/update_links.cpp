/*
 * Turns the bytes of an INI file into link texts, and a label's text into an address that may be
 * opened. Reading goes from ReadUpDateLinks to ParseUpDateLinks, which decodes the bytes before
 * the INI lookup. For a click, LinkTarget cuts the address out of a caption and SafeLink accepts,
 * rewrites or refuses an address; neither calls the other, so joining them is up to the caller.
 */
#include "config/update_links.h"

#include "config/ini_document.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace orvane {
namespace {

// Folds ASCII letters only, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::size_t FindNoCase(std::string_view text, std::string_view what) {
    if (what.size() > text.size()) {
        return std::string_view::npos;
    }
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < what.size() && same; ++k) {
            same = Lower(text[i + k]) == Lower(what[k]);
        }
        if (same) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return FindNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Characters that end the host of an http address, or that no address may hold.
bool IsControlOrBlank(char c) {
    // Without the cast, a signed char holding a UTF-8 byte from 0x80 up would be negative and
    // count as a blank.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

// Takes the part after the scheme and rebuilds the address from the fields it knows:
// x?attach=f&cc=y becomes mailto:x?cc=y. Names are compared as written, so a percent-encoded one
// is dropped.
std::string SafeMailto(std::string_view rest) {
    const std::size_t q = rest.find('?');
    std::string_view to = rest.substr(0, q);
    const std::size_t hash = to.find('#');
    to = to.substr(0, hash);
    std::string out = "mailto:" + std::string(to);
    if (q == std::string_view::npos) {
        return out;
    }
    std::string_view query = rest.substr(q + 1);
    query = query.substr(0, query.find('#'));
    char separator = '?';
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        const std::string_view name = field.substr(0, field.find('='));
        for (std::string_view keep : {"subject", "body", "cc", "bcc"}) {
            // The equal length makes this a whole-name match; the prefix test alone would also
            // accept ccx.
            if (name.size() == keep.size() && StartsNoCase(name, keep)) {
                out += separator;
                out += field;
                separator = '&';
                break;
            }
        }
    }
    return out;
}

} // namespace

UpDateLinks ParseUpDateLinks(std::string_view fileBytes) {
    UpDateLinks links;
    const DecodedText text = DecodeText(fileBytes, true);
    const IniDocument doc(text.Utf8);
    for (std::size_t k = 0; k < kUpDateLinkCount; ++k) {
        const auto value = doc.Value("Down", "DownUrl" + std::to_string(k));
        if (!value) {
            continue;
        }
        std::string_view v = *value;
        // The size test keeps a lone quote from serving as both the opening and the closing one.
        if (v.size() >= 2 &&
            ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
            v = TrimBlanks(v.substr(1, v.size() - 2));
        }
        links[k] = std::string(v);
    }
    return links;
}

UpDateLinks ReadUpDateLinks(const std::filesystem::path& file) {
    // Only a regular file: a FIFO or a device under that name would block the box forever.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    constexpr std::size_t kMaxSize = 1 << 20;
    std::string bytes(kMaxSize, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(kMaxSize));
    // A file shorter than the buffer puts the stream in a failed state, so gcount tells how many
    // bytes are real.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return ParseUpDateLinks(bytes);
}

std::string LinkTarget(std::string_view caption) {
    const std::size_t at = FindNoCase(caption, "HTTP");
    return std::string(TrimBlanks(at == std::string_view::npos ? caption : caption.substr(at)));
}

std::string LinkHint(std::string_view text) {
    const std::size_t at = FindNoCase(text, "HTTP://");
    return std::string(at == std::string_view::npos ? text : text.substr(at));
}

std::optional<std::string> SafeLink(std::string_view target) {
    target = TrimBlanks(target);
    for (char c : target) {
        if (IsControlOrBlank(c)) {
            return std::nullopt; // a blank or control character inside is no address
        }
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (StartsNoCase(target, scheme)) {
            std::string_view rest = target.substr(scheme.size());
            const std::size_t end = rest.find_first_of("/?#");
            std::string_view authority = rest.substr(0, end);
            // User information is cut off for this check only: user@:80 leaves :80, which has no
            // host, while an accepted link keeps its user part.
            authority = authority.substr(
                authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
            if (authority.empty() || authority.front() == ':') {
                return std::nullopt;
            }
            std::string out(target);
            // Stops before the "://", so http lowers 4 characters and https 5; the rest keeps its
            // case, which can matter in a path.
            for (std::size_t i = 0; i + 3 < scheme.size(); ++i) {
                out[i] = Lower(out[i]);
            }
            return out;
        }
    }
    if (StartsNoCase(target, "mailto:")) {
        std::string out = SafeMailto(target.substr(7));
        // Seven characters are the bare "mailto:": neither a recipient nor a kept field was left.
        if (out.size() == 7) {
            return std::nullopt; // no recipient
        }
        return out;
    }
    return std::nullopt;
}

} // namespace orvane
