// The language of the user interface: Chinese (the texts the program is written in) or English
// (a translation loaded at start). Chosen by --lang, else by the key Language of the section
// System in the settings file ("zh" or "en"), else Chinese. A change takes effect at the next
// start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

enum class UiLanguage { Chinese, English };

// "zh" / "en" (any case, blanks around ignored); anything else: none.
std::optional<UiLanguage> ParseUiLanguage(std::string_view text);
// "zh" / "en".
const char* UiLanguageCode(UiLanguage language);

// The stored choice in `ini`; none when the file, the key or a valid value is missing.
std::optional<UiLanguage> ReadStoredLanguage(const std::filesystem::path& ini);

} // namespace orvane
