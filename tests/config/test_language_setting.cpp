// The stored language of the user interface: read from real settings files before the window
// exists, and written back by the window's close only once it was chosen.
#include "config/settings.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// An empty `expected` means that no usable choice is stored, whether the file, the section, the
// key or a known value is what is missing.
struct Case {
    const char* name;
    const char* text; // nullptr: no file
    std::optional<UiLanguage> expected;
};

// The names become part of the test names, and GoogleTest allows only letters, digits and
// underscores there.
const Case kCases[] = {
    {"English", "[System]\nLanguage=en\n", UiLanguage::English},
    {"Chinese", "[System]\nLanguage=zh\n", UiLanguage::Chinese},
    {"AnyCaseAndBlanks", "[system]\nLANGUAGE= EN \n", UiLanguage::English},
    {"CrLfAmongOtherKeys", "[TCP]\r\nPort=502\r\n[System]\r\nMd_type=1\r\nLanguage=en\r\n",
     UiLanguage::English},
    {"UnknownValue", "[System]\nLanguage=fr\n", std::nullopt},
    {"EmptyValue", "[System]\nLanguage=\n", std::nullopt},
    {"OtherSection", "[Display]\nLanguage=en\n", std::nullopt},
    {"NoKey", "[System]\nMd_type=2\n", std::nullopt},
    {"NoFile", nullptr, std::nullopt},
};

class StoredLanguage : public ::testing::TestWithParam<Case> {};

TEST_P(StoredLanguage, FromTheFile) {
    // The random suffix keeps test processes that run side by side out of each other's folders.
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("orvane-lang-" + std::to_string(rd()));
    fs::create_directories(dir);
    const fs::path ini = dir / "orvane.ini";
    if (GetParam().text != nullptr) {
        // Binary mode keeps the CRLF row as written on every platform. The temporary stream closes
        // at the end of the statement, so the bytes are in the file before it is read.
        std::ofstream(ini, std::ios::binary) << GetParam().text;
    }
    EXPECT_EQ(ReadStoredLanguage(ini), GetParam().expected);
    // The language has two readers, one for it alone and one for all settings; they must agree on
    // every row.
    EXPECT_EQ(ReadAllSettings(ini).Language, GetParam().expected);
    EXPECT_EQ(ReadStoredLanguage(dir), std::nullopt); // a folder is no settings file
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, StoredLanguage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Takes one file through three closes: no language chosen, English, then Chinese over the stored
// English.
TEST(StoredLanguage, WrittenAtCloseOnlyOnceChosen) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("orvane-lang-" + std::to_string(rd()));
    fs::create_directories(dir);
    const fs::path ini = dir / "orvane.ini";
    std::ofstream(ini, std::ios::binary) << "[System]\r\nMd_type=1\r\n";

    Settings s = ReadAllSettings(ini);
    ASSERT_EQ(s.Language, std::nullopt);
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    // With no choice made, the key must stay out entirely; writing a default here would later read
    // as the user's choice.
    EXPECT_EQ(FileText(ini).find("Language"), std::string::npos);

    s.Language = UiLanguage::English;
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    // The expected "\r\n" also shows that the added line takes over the line ends the file already
    // uses.
    EXPECT_NE(FileText(ini).find("Language=en\r\n"), std::string::npos);
    EXPECT_EQ(ReadStoredLanguage(ini), UiLanguage::English);

    s.Language = UiLanguage::Chinese;
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    // The second choice has to replace the first, since a lookup that still met "en" would return
    // English.
    EXPECT_EQ(ReadStoredLanguage(ini), UiLanguage::Chinese);
    fs::remove_all(dir);
}

TEST(UiLanguageCode, RoundTrip) {
    for (UiLanguage l : {UiLanguage::Chinese, UiLanguage::English}) {
        EXPECT_EQ(ParseUiLanguage(UiLanguageCode(l)), l);
    }
    // Only the exact codes count; a locale name that merely begins with one is not accepted.
    EXPECT_EQ(ParseUiLanguage("zh_CN"), std::nullopt);
}

} // namespace
