// The protocol facts every layer shares: read limits and how coils travel in data bytes,
// against the layout of the Modbus application protocol's own example (01H: coils 20-38
// answered CD 6B B2 0E 1B).
#include "core/limits.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace orvane;

namespace {

TEST(Limits, ReadLimitsByArea) {
    EXPECT_EQ(ReadLimit(0), 1920);
    EXPECT_EQ(ReadLimit(1), 1920);
    EXPECT_EQ(ReadLimit(2), 120);
    EXPECT_EQ(ReadLimit(3), 120);
    EXPECT_EQ(BytesForBits(0), 0);
    EXPECT_EQ(BytesForBits(-3), 0);
    EXPECT_EQ(BytesForBits(1), 1);
    EXPECT_EQ(BytesForBits(8), 1);
    EXPECT_EQ(BytesForBits(9), 2);
    EXPECT_EQ(BytesForBits(kMaxReadBits), 240);
    EXPECT_EQ(BytesForBits(2000), 250);
    EXPECT_EQ(BytesForBits(INT_MAX), INT_MAX / 8 + 1);
    EXPECT_EQ(BytesForBits(INT_MIN), 0);
    static_assert(BytesForBits(INT_MAX - 6) == INT_MAX / 8 + 1);
}

TEST(Limits, PackAndUnpackCoilsAsTheProtocolLaysThemOut) {
    // Coils 20-38 of the protocol's example, 19 of them: CD 6B 05 (the 3 used bits of the
    // last byte, the rest 0).
    const std::string bytes("\xCD\x6B\x05", 3);
    std::vector<bool> on;
    for (std::size_t i = 0; i < 19; ++i) {
        on.push_back(BitOf(bytes, i));
    }
    const std::vector<bool> want = {true, false, true, true,  false, false, true,
                                    true, true,  true, false, true,  false, true,
                                    true, false, true, false, true};
    EXPECT_EQ(on, want);
    EXPECT_EQ(PackBits(on.size(), [&](std::size_t i) { return on[i]; }), bytes);
    EXPECT_FALSE(BitOf(bytes, 24)); // beyond the data
    EXPECT_EQ(PackBits(0, [](std::size_t) { return true; }), "");
    EXPECT_EQ(PackBits(9, [](std::size_t) { return true; }), std::string("\xFF\x01", 2));
}

} // namespace
