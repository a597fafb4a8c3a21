// The system code page of character values: GB18030 (a superset of GBK), converted with
// the C library's iconv. Texts on our side are UTF-8.
//
// Thread-safe: each thread uses its own conversion descriptors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Bytes in the system code page to UTF-8. ASCII bytes stay themselves (a 00H byte becomes
// U+0000); a lead byte with its trail byte is one character. Every byte that does not start
// a complete, valid sequence becomes U+FFFD and decoding goes on with the next byte.
std::string AnsiBytesToText(std::string_view bytes);

// A character of the input that has no code-page form (in practice: malformed UTF-8).
struct UnencodableChar {
    std::size_t offset = 0; // byte offset in the UTF-8 input
    std::string text;       // the offending input bytes
};

struct AnsiEncoding {
    std::string bytes;                        // '?' stands for every unencodable character
    std::vector<UnencodableChar> unencodable; // empty when the whole text was encoded
    bool ok() const { return unencodable.empty(); }
};

// UTF-8 text to bytes in the system code page.
AnsiEncoding TextToAnsiBytes(std::string_view utf8);

} // namespace orvane
