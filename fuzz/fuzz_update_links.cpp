// UpDate.ini and its links over arbitrary bytes: the ten texts decode to valid UTF-8, and
// whatever a label's caption holds, what would be handed to the desktop is an http or https
// address with a host or a mailto address holding only recipients and the subject, body, cc
// and bcc fields, with no blank or control character anywhere.
#include "config/ini_document.h"
#include "config/update_links.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool StartsNoCase(std::string_view s, std::string_view p) {
    if (s.size() < p.size()) {
        return false;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        if (c != p[i]) {
            return false;
        }
    }
    return true;
}

void CheckLink(std::string_view caption) {
    const std::string target = LinkTarget(caption);
    const auto link = SafeLink(target);
    if (!link) {
        return;
    }
    for (char c : *link) {
        Require(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
    }
    if (StartsNoCase(*link, "mailto:")) {
        Require(link->size() > 7);
        const std::size_t q = link->find('?');
        if (q == std::string::npos) {
            return;
        }
        std::string_view query = std::string_view(*link).substr(q + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view field = query.substr(0, amp);
            const std::string_view name = field.substr(0, field.find('='));
            bool allowed = false;
            for (std::string_view keep : {"subject", "body", "cc", "bcc"}) {
                allowed = allowed || (name.size() == keep.size() && StartsNoCase(name, keep));
            }
            Require(allowed);
            query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        }
        return;
    }
    Require(StartsNoCase(*link, "http://") || StartsNoCase(*link, "https://"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const UpDateLinks links = ParseUpDateLinks(bytes);
    for (const std::string& text : links) {
        Require(IsValidUtf8(text));
        CheckLink(text);
        (void)LinkHint(text);
    }
    // The bytes as a caption of their own.
    CheckLink(bytes);
    return 0;
}
