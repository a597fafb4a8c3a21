/*
 * Checks a table of variant values keyed by text, in which several entries may share one key. The
 * newest entry of a key answers, so a second Put hides the first until Remove takes the newer one
 * away. Each test builds its own table; the size passed in decides how keys spread over the
 * chains, not which value is found.
 */
#include "core/hash_table.h"

#include <gtest/gtest.h>

using orvane::THashTable;
using orvane::TVariant;

TEST(HashTable, MissingKeyAnswersMinusOneAndSaysMissing) {
    THashTable t(1920);
    TVariant v = t.Get("7");
    EXPECT_TRUE(v.IsMissing());
    EXPECT_EQ(v.ToInt(), -1);
    t.Put("8", TVariant::FromInt(3));
    EXPECT_TRUE(t.Get("7").IsMissing());
}

TEST(HashTable, NewestEntryShadowsAndClearEmpties) {
    THashTable t(1920);
    t.Put("5", TVariant::FromBool(true));
    t.Put("5", TVariant::FromBool(false));
    EXPECT_EQ(t.Get("5"), TVariant::FromBool(false));
    t.Clear();
    EXPECT_TRUE(t.Get("5").IsMissing());
    // The table is usable again after Clear.
    t.Put("5", TVariant::FromInt(65535));
    EXPECT_EQ(t.Get("5").ToInt(), 65535);
}

TEST(HashTable, KeysIgnoreLetterCase) {
    THashTable t(120);
    t.Put("a", TVariant::FromInt(1));
    EXPECT_EQ(t.Get("A").ToInt(), 1);
    t.Put("A", TVariant::FromInt(2));
    EXPECT_EQ(t.Get("a").ToInt(), 2);
}

// For each character the hash is rotated left by two bits and XORed with the character code. After
// "1" it is 0x31; for "12" that becomes 0xC4, and 0xC4 ^ 0x32 gives 0xF6, which is 246.
TEST(HashTable, HashOfFollowsRotateXor) {
    THashTable t(1920);
    EXPECT_EQ(t.HashOf("1"), 0x31u);
    EXPECT_EQ(t.HashOf("1") % 1920, 49u);
    EXPECT_EQ(t.HashOf("12"), 0xF6u);
    EXPECT_EQ(t.HashOf("12") % 1920, 246u);
}

TEST(HashTable, CollidingKeysStayRetrievable) {
    THashTable t(1);  // every key shares one chain
    for (int i = 1; i <= 200; ++i) {
        t.PutNum(i, TVariant::FromInt(i * 3));
    }
    for (int i = 1; i <= 200; ++i) {
        ASSERT_EQ(t.GetNum(i).ToInt(), i * 3) << i;
    }
    t.Remove("100");
    EXPECT_TRUE(t.GetNum(100).IsMissing());
    EXPECT_EQ(t.GetNum(101).ToInt(), 303);
}

TEST(HashTable, RemoveUnshadowsOlderEntryAndModifyChangesLive) {
    THashTable t(120);
    t.Put("9", TVariant::FromInt(1));
    t.Put("9", TVariant::FromInt(2));
    EXPECT_TRUE(t.Modify("9", TVariant::FromInt(5)));
    EXPECT_EQ(t.Get("9").ToInt(), 5);
    // Modify rewrote the newer entry in place, so the older value 1 shows again once that entry is
    // removed.
    t.Remove("9");
    EXPECT_EQ(t.Get("9").ToInt(), 1);
    EXPECT_FALSE(t.Modify("10", TVariant::FromInt(0)));
    EXPECT_TRUE(t.ContainKey("9"));
    EXPECT_FALSE(t.ContainKey("10"));
}
