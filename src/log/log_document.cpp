/*
 * Text grows only through Append, which updates the runs and the character total together, and
 * Clear resets both. ExceedsLimit then compares stored numbers alone.
 */
#include "log/log_document.h"

namespace orvane {

std::size_t CountCharacters(std::string_view utf8) noexcept {
    std::size_t count = 0;
    for (const char c : utf8) {
        // Continuation bytes are 10xxxxxx, so "é" (C3 A9) counts once: C3 & C0 is C0, A9 & C0 is
        // 80.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

void LogDocument::Append(std::string_view text, std::uint32_t color) {
    // An empty piece must not create a run, because Empty() looks at runs_ and not at the total.
    if (text.empty()) {
        return;
    }
    if (runs_.empty() || runs_.back().Color != color) {
        runs_.push_back(ColouredText{std::string(text), color});
    } else {
        runs_.back().Text += text;
    }
    characters_ += CountCharacters(text);
}

void LogDocument::Clear() noexcept {
    runs_.clear();
    runs_.shrink_to_fit();
    characters_ = 0;
}

std::string LogDocument::PlainText() const {
    std::size_t bytes = 0;
    for (const auto& run : runs_) {
        bytes += run.Text.size();
    }
    std::string text;
    text.reserve(bytes);
    for (const auto& run : runs_) {
        text += run.Text;
    }
    return text;
}

bool ExceedsLimit(const LogDocument& document, std::int64_t limitUnits) noexcept {
    if (document.Empty()) {
        return false;
    }
    if (limitUnits < 1) {
        limitUnits = 1;
    }
    // Limits above 2^53 characters cannot be reached; keep the product in range.
    constexpr std::int64_t kMaxUnits = std::int64_t{1} << 53;
    if (limitUnits > kMaxUnits) {
        return false;
    }
    // With a limit of 1, 1024 characters still pass and 1025 exceed.
    return static_cast<std::int64_t>(document.CharacterCount()) > limitUnits * 1024;
}

} // namespace orvane
