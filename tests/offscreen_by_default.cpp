// Linked into every widget test program: Qt's window application starts on the offscreen
// platform unless QT_QPA_PLATFORM names another, so the program lists and runs its tests
// without a display (ctest lists them first, with --gtest_list_tests). Set before main(), as
// the program's own objects are made.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kOffscreenByDefault = [] {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return (platform != nullptr && *platform != '\0') ||
           ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
}();

} // namespace
