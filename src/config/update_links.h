// The side file UpDate.ini of the about box, and the links it holds.
//
//     [Down]
//     DownUrl0=新版下载 http://example.org/orvane
//     ...
//     DownUrl9=...
//
// The file may be UTF-8 (with or without a byte order mark), UTF-16 with its mark, or GB18030
// as a Chinese Windows saves it: text that is not valid UTF-8 is read as GB18030. Section and
// key names match without regard to case; the first section "Down" and the first key of each
// digit count. A value loses the blanks around it and one pair of quotes around it.
//
// What a click opens is made safe here: only http and https addresses with a host and mailto
// addresses with a recipient are links at all, and a mailto link keeps only its recipients
// and the fields subject, body, cc and bcc (an "attach=" field would hand a file of the user's
// to the mail program).
//
// Plain C++; nothing here throws except std::bad_alloc.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::size_t kUpDateLinkCount = 10; // DownUrl0 .. DownUrl9
using UpDateLinks = std::array<std::string, kUpDateLinkCount>;

// The ten texts (UTF-8) of the file's bytes; missing keys give empty texts.
UpDateLinks ParseUpDateLinks(std::string_view fileBytes);
// The same from a file; a missing or unreadable file, or anything but a regular file, gives
// ten empty texts. Only the first 1 MiB is read: a larger file is no link list.
UpDateLinks ReadUpDateLinks(const std::filesystem::path& file);

// What a click on a link label opens: the caption from its first "HTTP" (any case) to the
// end, or the whole caption when it holds none; blanks around it removed.
std::string LinkTarget(std::string_view caption);
// The hint of a link label: the text from its first "HTTP://" (any case), or all of it.
std::string LinkHint(std::string_view text);

// The link to hand to the desktop, or nothing when `target` is no web or mail address:
// blanks around it removed, the scheme compared without regard to case, and for mailto only
// the recipients and the subject, body, cc and bcc fields kept (in their order).
std::optional<std::string> SafeLink(std::string_view target);

} // namespace orvane
