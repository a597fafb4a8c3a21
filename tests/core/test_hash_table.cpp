/*
 * Checks a string-keyed table of variants in which a later entry for a key hides the earlier ones
 * until it is removed. The first tests pin lookup, shadowing, key case, hashing and removal on
 * single entries. The remaining ones mostly deal with PutBits, which stores a run of bits under
 * consecutive numbers: a second table receives one Put per bit, both get the same later
 * operations, and their answers are compared. The per-bit table is thus the reference, so an
 * operation applied to one table of a pair must also be applied to the other.
 */
#include "core/hash_table.h"

#include <gtest/gtest.h>
#include <random>

using orvane::THashTable;
using orvane::TVariant;

// A missing value still converts to -1, so the number alone cannot tell an absent key from a
// stored -1; IsMissing does. The second lookup repeats the check once the table holds another key.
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
    // 65535 has to come back as it went in; narrowed to a signed 16-bit value it would read -1,
    // the same as a missing key.
    EXPECT_EQ(t.Get("5").ToInt(), 65535);
}

// The second Put uses the other case yet counts as the same key, so it shadows the first entry and
// "a" then answers 2.
TEST(HashTable, KeysIgnoreLetterCase) {
    THashTable t(120);
    t.Put("a", TVariant::FromInt(1));
    EXPECT_EQ(t.Get("A").ToInt(), 1);
    t.Put("A", TVariant::FromInt(2));
    EXPECT_EQ(t.Get("a").ToInt(), 2);
}

TEST(HashTable, HashOfFollowsRotateXor) {
    THashTable t(1920);
    EXPECT_EQ(t.HashOf("1"), 0x31u);
    EXPECT_EQ(t.HashOf("1") % 1920, 49u);
    // The hash of "1" is its character code 0x31. Rotated left by two bits that is 0xC4, and XOR
    // with 0x32 for "2" gives 0xF6, or 246. HashOf returns the value before it is reduced to the
    // table size, hence the separate modulo checks.
    EXPECT_EQ(t.HashOf("12"), 0xF6u);
    EXPECT_EQ(t.HashOf("12") % 1920, 246u);
}

TEST(HashTable, CollidingKeysStayRetrievable) {
    THashTable t(1); // every key shares one chain
    for (int i = 1; i <= 200; ++i) {
        t.PutNum(i, TVariant::FromInt(i * 3));
    }
    for (int i = 1; i <= 200; ++i) {
        ASSERT_EQ(t.GetNum(i).ToInt(), i * 3) << i;
    }
    // PutNum(100) and the text "100" name the same key. Taking an entry out of the middle of the
    // chain must leave its neighbours reachable.
    t.Remove("100");
    EXPECT_TRUE(t.GetNum(100).IsMissing());
    EXPECT_EQ(t.GetNum(101).ToInt(), 303);
}

TEST(HashTable, RemoveUnshadowsOlderEntryAndModifyChangesLive) {
    THashTable t(120);
    t.Put("9", TVariant::FromInt(1));
    t.Put("9", TVariant::FromInt(2));
    // Modify rewrites the newest entry in place and adds none: the values 1, 2 become 1, 5, and a
    // single Remove brings back 1. For an absent key it returns false and does not create the key.
    EXPECT_TRUE(t.Modify("9", TVariant::FromInt(5)));
    EXPECT_EQ(t.Get("9").ToInt(), 5);
    t.Remove("9");
    EXPECT_EQ(t.Get("9").ToInt(), 1);
    EXPECT_FALSE(t.Modify("10", TVariant::FromInt(0)));
    EXPECT_TRUE(t.ContainKey("9"));
    EXPECT_FALSE(t.ContainKey("10"));
}

// Packed bits answer exactly what one Put per bit would: the same table filled both ways
// is asked the same keys, after the same later operations.
class PackedBits : public ::testing::Test {
protected:
    // The stored numbers run from 9 to 29, so the keys pass from one digit to two within the first
    // byte.
    static constexpr std::int64_t kFirst = 9;
    static constexpr std::size_t kCount = 21; // bits 0-20 of the three bytes
    const std::string packed = std::string("\xA5\x3C\xFF", 3);

    THashTable packedTable{1920};
    THashTable perBit{1920};

    // GoogleTest builds a new fixture for each test, so both tables start from this same content
    // whatever another test did to its own.
    void SetUp() override {
        packedTable.PutBits(kFirst, packed, kCount);
        for (std::size_t i = 0; i < kCount; ++i) {
            // Bits count from the lowest of each byte: i = 20 is byte 2, bit 4, stored under key
            // 29.
            const bool on = ((static_cast<unsigned char>(packed[i / 8]) >> (i % 8)) & 1U) != 0;
            perBit.Put(std::to_string(kFirst + static_cast<std::int64_t>(i)),
                       TVariant::FromBool(on));
        }
    }

    void ExpectSame(const std::string& when) {
        // Keys are text, not numbers: the reference holds "9" but not "09", "+9" or " 9", so the
        // packed table must not parse those into 9. The last key is too large for a 64-bit integer
        // and must not wrap onto a stored number.
        const std::vector<std::string> keys = {
            "",   "0",  "8",  "9",  "10", "17", "29", "30", "31",
            "09", "+9", " 9", "9 ", "-9", "1a", "A",  "a",  "99999999999999999999"};
        for (const std::string& k : keys) {
            EXPECT_EQ(packedTable.Get(k), perBit.Get(k)) << when << " key '" << k << "'";
            EXPECT_EQ(packedTable.ContainKey(k), perBit.ContainKey(k)) << when << " key " << k;
        }
        // The range goes past both ends of 9 to 29 and below zero, where an index error would
        // show.
        for (std::int64_t n = -2; n <= 40; ++n) {
            EXPECT_EQ(packedTable.GetNum(n), perBit.GetNum(n)) << when << " number " << n;
        }
    }
};

TEST_F(PackedBits, AnswerAsOnePutPerBit) {
    ExpectSame("as stored");
    EXPECT_EQ(packedTable.GetNum(9), TVariant::FromBool(true));   // A5: bit 0
    EXPECT_EQ(packedTable.GetNum(10), TVariant::FromBool(false)); // A5: bit 1
    EXPECT_EQ(packedTable.GetNum(29), TVariant::FromBool(true));  // FF: bit 4
    EXPECT_TRUE(packedTable.GetNum(30).IsMissing());              // bits 21-23 of FF are not stored
}

TEST_F(PackedBits, LaterPutsShadowAndRemoveUnshadows) {
    for (THashTable* t : {&packedTable, &perBit}) {
        t->Put("10", TVariant::FromBool(true));
        t->Put("a", TVariant::FromInt(7));
        t->PutNum(30, TVariant::FromInt(3));
    }
    ExpectSame("after puts");
    for (THashTable* t : {&packedTable, &perBit}) {
        t->Remove("10"); // the put one: the stored bit shows again
    }
    ExpectSame("after removing the put");
    for (THashTable* t : {&packedTable, &perBit}) {
        t->Remove("10"); // the stored bit itself
        t->Remove("09"); // no such key
    }
    ExpectSame("after removing the bit");
    for (THashTable* t : {&packedTable, &perBit}) {
        EXPECT_TRUE(t->Modify("11", TVariant::FromInt(65535)));
        EXPECT_FALSE(t->Modify("31", TVariant::FromInt(1)));
    }
    ExpectSame("after modify");
    for (THashTable* t : {&packedTable, &perBit}) {
        t->Clear();
    }
    ExpectSame("after clear");
}

TEST_F(PackedBits, ModifyOfAStoredBitThenMore) {
    for (THashTable* t : {&packedTable, &perBit}) {
        // Number 12 is bit 3 of A5, stored as false. Modify makes it true and the Put hides it
        // with false, so the Remove must reveal the modified true, not the original bit.
        EXPECT_TRUE(t->Modify("12", TVariant::FromBool(true)));
        t->Put("12", TVariant::FromBool(false));
    }
    ExpectSame("after modify and put");
    for (THashTable* t : {&packedTable, &perBit}) {
        t->Remove("12");
    }
    ExpectSame("after remove");
}

TEST(HashTable, PutBitsIntoAFilledTableAddsOneEntryPerBit) {
    // Into a table that holds entries (or bits) already, the new bits are the newest.
    THashTable t(1920);
    t.PutNum(5, TVariant::FromInt(1));
    // Byte 02 has just bit 1 set, so of numbers 4 to 11 number 5 is true and now hides the integer
    // 1.
    t.PutBits(4, std::string("\x02", 1), 8);
    EXPECT_EQ(t.GetNum(5), TVariant::FromBool(true));
    EXPECT_EQ(t.GetNum(4), TVariant::FromBool(false));
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and be empty.
    t.PutBits(5, std::string("\x00", 1), 2);
    EXPECT_EQ(t.GetNum(5), TVariant::FromBool(false));
    EXPECT_EQ(t.GetNum(11), TVariant::FromBool(false));
    // Number 5 now has three layers; two removals peel off both bits and reach the integer.
    t.Remove("5");
    t.Remove("5");
    EXPECT_EQ(t.GetNum(5), TVariant::FromInt(1));
    // More bits than the bytes hold: only what they hold.
    t.Clear();
    t.PutBits(1, std::string("\xFF", 1), 20);
    EXPECT_EQ(t.GetNum(8), TVariant::FromBool(true));
    EXPECT_TRUE(t.GetNum(9).IsMissing());
    // No bits, and bits from number 0.
    t.Clear();
    t.PutBits(1, {}, 0);
    EXPECT_TRUE(t.GetNum(1).IsMissing());
    t.PutBits(0, std::string("\x01", 1), 1);
    EXPECT_EQ(t.Get("0"), TVariant::FromBool(true));
    EXPECT_TRUE(t.GetNum(1).IsMissing());
}

TEST(HashTable, RefillsAfterClearReuseTheirEntries) {
    // The same table filled and cleared many times answers from its newest fill only.
    THashTable t(120);
    for (int round = 0; round < 50; ++round) {
        t.Clear();
        for (int n = 1; n <= 120; ++n) {
            t.PutNum(n, TVariant::FromInt(round * 1000 + n));
        }
    }
    // The last round is 49, so number 1 must answer 49001; a smaller value would be left over from
    // an earlier fill.
    for (int n = 1; n <= 120; ++n) {
        ASSERT_EQ(t.GetNum(n).ToInt(), 49 * 1000 + n) << n;
    }
    EXPECT_TRUE(t.GetNum(121).IsMissing());
}

TEST(HashTable, PackedBitsAgreeWithPerBitPutsOverMixedOperations) {
    // Seeded sequences of every operation on two tables, one given each read's bits packed,
    // the other one Put per bit; both answer every key alike after every step.
    std::mt19937 random(20270103);
    // Gives 0 to n - 1, so n must be positive. The generator's sequence is fixed by its seed, so
    // the run and step in a failure message can be reached again.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int run = 0; run < 40; ++run) {
        // Odd runs use size 7, which makes the numbers probed below share chains.
        THashTable packed(run % 2 == 0 ? 1920 : 7);
        THashTable perBit(run % 2 == 0 ? 1920 : 7);
        for (int step = 0; step < 60; ++step) {
            const std::string key = std::to_string(pick(60));
            const TVariant value =
                pick(2) == 0 ? TVariant::FromBool(pick(2) == 0) : TVariant::FromInt(pick(65536));
            switch (pick(8)) {
            case 0: { // a read's answer
                const std::int64_t first = pick(40);
                std::string data;
                for (int b = pick(5); b > 0; --b) {
                    data += static_cast<char>(pick(256));
                }
                // The count can exceed the bits held by up to two, and can be 0 or meet empty
                // data. The reference loop stops at the smaller of the two limits, as PutBits
                // must.
                const auto count =
                    static_cast<std::size_t>(pick(8 * static_cast<int>(data.size()) + 3));
                // About one read in three skips the clear, so its bits land on top of existing
                // entries.
                if (pick(3) != 0) {
                    packed.Clear();
                    perBit.Clear();
                }
                packed.PutBits(first, data, count);
                for (std::size_t i = 0; i < std::min(count, 8 * data.size()); ++i) {
                    const auto byte = static_cast<unsigned char>(data[i / 8]);
                    perBit.Put(std::to_string(first + static_cast<std::int64_t>(i)),
                               TVariant::FromBool(((byte >> (i % 8)) & 1U) != 0));
                }
                break;
            }
            case 1:
            case 2:
                packed.Put(key, value);
                perBit.Put(key, value);
                break;
            case 3:
                packed.Remove(key);
                perBit.Remove(key);
                break;
            case 4:
                ASSERT_EQ(packed.Modify(key, value), perBit.Modify(key, value)) << key;
                break;
            case 5:
                if (pick(4) == 0) {
                    packed.Clear();
                    perBit.Clear();
                }
                break;
            default:
                break;
            }
            // Reads reach at most number 71 (first 39 plus 32 bits) and other keys stop at 59, so
            // this range also covers numbers that were never stored.
            for (int n = -1; n <= 75; ++n) {
                ASSERT_EQ(packed.GetNum(n), perBit.GetNum(n))
                    << "run " << run << " step " << step << " number " << n;
                ASSERT_EQ(packed.ContainKey(std::to_string(n)),
                          perBit.ContainKey(std::to_string(n)))
                    << "run " << run << " step " << step << " number " << n;
            }
        }
    }
}
