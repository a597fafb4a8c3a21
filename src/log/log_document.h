// The content of one log pane: a sequence of coloured runs with a running character count, so
// the size limit is checked without looking at the text already in the pane.
#pragma once

#include "log/traffic_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class LogDocument {
public:
    // Appends UTF-8 text in a colour (0x00BBGGRR). Text in the colour of the last run joins it.
    // Cost: proportional to the text appended, never to the document.
    void Append(std::string_view text, std::uint32_t color);
    void Append(const ColouredText& piece) { Append(piece.Text, piece.Color); }

    // Characters in the document: Unicode code points, a line break "\r\n" counting two (as
    // appended). Constant time.
    std::size_t CharacterCount() const noexcept { return characters_; }
    bool Empty() const noexcept { return runs_.empty(); }
    void Clear() noexcept;

    const std::vector<ColouredText>& Runs() const noexcept { return runs_; }
    // The whole text without colours.
    std::string PlainText() const;

private:
    std::vector<ColouredText> runs_;
    std::size_t characters_ = 0;
};

// Code points of UTF-8 text (every byte that does not continue a sequence).
std::size_t CountCharacters(std::string_view utf8) noexcept;

// True when the document has more than limitUnits x 1024 characters. A limit below 1 counts as
// 1; an empty document never exceeds.
bool ExceedsLimit(const LogDocument& document, std::int64_t limitUnits) noexcept;

} // namespace orvane
