/*
 * Reads the interface language from an INI file through SimpleIni and converts between the
 * language values and their codes. ReadStoredLanguage hands the stored text to ParseUiLanguage, so
 * a missing file, a missing key and an unknown code all end as no value.
 */
#include "config/language_setting.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <cctype>
#include <fstream>
#include <iterator>

namespace orvane {

std::optional<UiLanguage> ParseUiLanguage(std::string_view text) {
    // The cast matters: std::isspace is undefined for the negative values that bytes above 0x7F
    // have in a signed char.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "zh") {
        return UiLanguage::Chinese;
    }
    if (lower == "en") {
        return UiLanguage::English;
    }
    return std::nullopt;
}

const char* UiLanguageCode(UiLanguage language) {
    return language == UiLanguage::English ? "en" : "zh";
}

std::optional<UiLanguage> ReadStoredLanguage(const std::filesystem::path& ini) {
    try {
        std::ifstream in(ini, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CSimpleIniA file;
        file.SetUnicode(true);
        // SimpleIni reports errors as negative codes.
        if (file.LoadData(data) < 0) {
            return std::nullopt;
        }
        // The null default tells an absent key from an empty one.
        const char* value = file.GetValue("System", "Language", nullptr);
        return value == nullptr ? std::nullopt : ParseUiLanguage(value);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace orvane
