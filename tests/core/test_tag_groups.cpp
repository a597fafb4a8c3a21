/*
 * Checks how the reads of many tags are gathered into few requests and how one tag's value becomes
 * a write. Requests are tested in two ways: ExpectSound checks that they are valid, and two
 * separate counters work out the fewest possible, one by trying groupings of a few tags, the other
 * by dynamic programming over long lists. Both are needed, as a low count means nothing if a tag
 * is left out or a request is too long. The random tests use fixed seeds, so each run sees the
 * same tags.
 */
#include "core/tag_groups.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

Tag At(TagArea area, int address, TagType type) {
    Tag t;
    t.Area = area;
    t.Address = address;
    t.Type = type;
    t.Name = std::string(TagAreaName(area)) + std::to_string(address);
    return t;
}

Tag Reg(int address, TagType type = TagType::U16) {
    return At(TagArea::Holding, address, type);
}

// Holds the part of a TagRequest that is compared as a literal, without its function and tag list.
// The defaulted operator== lets EXPECT_EQ compare whole vectors.
struct Span {
    TagArea area;
    int start;
    int count;
    bool operator==(const Span&) const = default;
};

// The order is kept, so the comparisons also fix the order in which GroupTagReads returns its
// requests.
std::vector<Span> Spans(const std::vector<TagRequest>& rs) {
    std::vector<Span> out;
    for (const TagRequest& r : rs) {
        out.push_back({r.Area, r.Start, r.Count});
    }
    return out;
}

// GoogleTest finds this function through the namespace of Span, so the two must stay together;
// without it a failed comparison would print raw bytes.
void PrintTo(const Span& s, std::ostream* os) {
    *os << TagAreaName(s.area) << " " << s.start << "+" << s.count;
}

// Every request is within the limits, reads each of its tags whole, and every chosen tag is in
// exactly one request.
void ExpectSound(const std::vector<Tag>& tags, const std::vector<std::size_t>& chosen,
                 const std::vector<TagRequest>& rs, const TagReadLimits& limits) {
    // A multiset keeps repeats, so a tag read by two requests makes its size differ from that of
    // want.
    std::multiset<std::size_t> seen;
    for (const TagRequest& r : rs) {
        const bool bits = r.Area == TagArea::Coils || r.Area == TagArea::Discrete;
        const int limit = bits ? limits.MaxBits : limits.MaxRegisters;
        EXPECT_EQ(r.Function, TagReadFunction(r.Area));
        // Only a request for one tag that is itself longer than the limit may exceed it, because a
        // tag is never split. Reading r.Tags[0] relies on each request having at least one tag.
        if (r.Tags.size() > 1 || tags[r.Tags[0]].Count() <= limit) {
            EXPECT_LE(r.Count, limit);
        }
        for (std::size_t i : r.Tags) {
            EXPECT_EQ(tags[i].Area, r.Area);
            EXPECT_GE(tags[i].Address, r.Start);
            // End() is one past the last address: an f32 at 123 ends at 125.
            EXPECT_LE(tags[i].End(), r.Start + r.Count);
            seen.insert(i);
        }
    }
    const std::set<std::size_t> want(chosen.begin(), chosen.end());
    EXPECT_EQ(seen.size(), want.size());
    EXPECT_EQ(std::set<std::size_t>(seen.begin(), seen.end()), want);
}

TEST(TagGroups, JoinsNeighboursWithinTheLimits) {
    const std::vector<Tag> tags = {
        Reg(200),
        Reg(1, TagType::F32),
        Reg(0),
        At(TagArea::Input, 0, TagType::F64),
        At(TagArea::Coils, 1999, TagType::Bool),
        At(TagArea::Coils, 0, TagType::Bool),
        At(TagArea::Discrete, 0, TagType::Bool),
        At(TagArea::Discrete, 2000, TagType::Bool),
    };
    // Coils 0 and 1999 make exactly 2000 bits and share a request; discrete inputs 0 and 2000
    // would need 2001 and do not. The f32 takes 1 and 2 and joins register 0 for a count of 3,
    // while reaching register 200 would need 201 against the 125 allowed. Requests come sorted by
    // area, then by start, whatever the order of the tags.
    const auto rs = GroupTagReads(tags);
    EXPECT_EQ(Spans(rs), (std::vector<Span>{{TagArea::Coils, 0, 2000},
                                            {TagArea::Discrete, 0, 1},
                                            {TagArea::Discrete, 2000, 1},
                                            {TagArea::Holding, 0, 3},
                                            {TagArea::Holding, 200, 1},
                                            {TagArea::Input, 0, 4}}));
    // Tags holds indices into the input list, in address order: tag 2 is the register at 0 and tag
    // 1 the f32 at 1.
    EXPECT_EQ(rs[3].Tags, (std::vector<std::size_t>{2, 1}));
    ExpectSound(tags, {0, 1, 2, 3, 4, 5, 6, 7}, rs, {});
}

TEST(TagGroups, TheLastRegisterDecides) {
    // An f32 at 123 ends at 124: 125 registers from 0. At 124 it would need 126.
    EXPECT_EQ(GroupTagReads({Reg(0), Reg(123, TagType::F32)}).size(), 1u);
    EXPECT_EQ(GroupTagReads({Reg(0), Reg(124, TagType::F32)}).size(), 2u);
    // The greedy request starts at the first tag not yet read.
    EXPECT_EQ(Spans(GroupTagReads({Reg(0), Reg(124, TagType::F32), Reg(200)})),
              (std::vector<Span>{{TagArea::Holding, 0, 1}, {TagArea::Holding, 124, 77}}));
}

TEST(TagGroups, HonoursADevicesLimitsAndHoles) {
    const std::vector<Tag> tags = {Reg(0), Reg(1), Reg(3), Reg(10), Reg(11)};
    // With MaxGap 0 only touching tags are joined: register 2 has no tag, so 3 starts a new
    // request.
    TagReadLimits noHoles;
    noHoles.MaxGap = 0;
    EXPECT_EQ(Spans(GroupTagReads(tags, noHoles)),
              (std::vector<Span>{
                  {TagArea::Holding, 0, 2}, {TagArea::Holding, 3, 1}, {TagArea::Holding, 10, 2}}));
    // A gap of 1 lets register 2 be read along, which gives 0 to 3, just the 4 registers allowed.
    // The hole from 4 to 9 is too wide.
    TagReadLimits small;
    small.MaxRegisters = 4;
    small.MaxGap = 1;
    EXPECT_EQ(Spans(GroupTagReads(tags, small)),
              (std::vector<Span>{{TagArea::Holding, 0, 4}, {TagArea::Holding, 10, 2}}));
    // A tag longer than the limit is read alone at its own length.
    TagReadLimits two;
    // The f64 takes 1 to 4 and touches both neighbours, yet neither may join a request that is
    // already over the limit.
    two.MaxRegisters = 2;
    EXPECT_EQ(Spans(GroupTagReads({Reg(0), Reg(1, TagType::F64), Reg(5)}, two)),
              (std::vector<Span>{
                  {TagArea::Holding, 0, 1}, {TagArea::Holding, 1, 4}, {TagArea::Holding, 5, 1}}));
}

TEST(TagGroups, ReadsTheChosenTagsOnce) {
    const std::vector<Tag> tags = {Reg(0), Reg(50), Reg(100), Reg(300)};
    const std::vector<std::size_t> chosen = {2, 0, 2, 9}; // a duplicate, one out of range
    const auto rs = GroupTagReads(tags, chosen);
    // The request passes over register 50, but tag 1 was not chosen and so is not listed. Index 9
    // is ignored, and the repeated 2 appears once.
    EXPECT_EQ(Spans(rs), (std::vector<Span>{{TagArea::Holding, 0, 101}}));
    EXPECT_EQ(rs[0].Tags, (std::vector<std::size_t>{0, 2}));
    // An empty choice reads nothing; only leaving the argument out means all tags.
    EXPECT_TRUE(GroupTagReads(tags, std::vector<std::size_t>{}).empty());
}

// The fewest requests by trying every partition of the tags into groups (small cases only):
// a group is readable when its span fits the limit and no hole between its tags is wider
// than MaxGap.
int BruteForceFewest(const std::vector<Tag>& tags, const TagReadLimits& limits) {
    const std::size_t n = tags.size();
    auto readable = [&](const std::vector<std::size_t>& group) {
        std::vector<std::size_t> g = group;
        std::sort(g.begin(), g.end(),
                  [&](std::size_t a, std::size_t b) { return tags[a].Address < tags[b].Address; });
        int end = tags[g[0]].End();
        for (std::size_t k = 1; k < g.size(); ++k) {
            if (tags[g[k]].Area != tags[g[0]].Area) {
                return false;
            }
            // end is the first address after the tags so far, so the difference is the number of
            // addresses skipped, 0 for touching tags. A negative MaxGap allows any hole.
            if (limits.MaxGap >= 0 && tags[g[k]].Address - end > limits.MaxGap) {
                return false;
            }
            end = std::max(end, tags[g[k]].End());
        }
        const bool bits = tags[g[0]].IsBit();
        return end - tags[g[0]].Address <= (bits ? limits.MaxBits : limits.MaxRegisters);
    };
    // Tags are placed in address order, so a group that cannot be read now cannot become
    // readable by a later tag and the search may cut it off.
    std::vector<std::size_t> byAddress(n);
    for (std::size_t i = 0; i < n; ++i) {
        byAddress[i] = i;
    }
    std::sort(byAddress.begin(), byAddress.end(),
              [&](std::size_t a, std::size_t b) { return tags[a].Address < tags[b].Address; });
    // One request per tag is the bound to beat. It is valid only if each tag fits the limit by
    // itself, which the calling test sees to.
    int best = static_cast<int>(n);
    std::vector<std::vector<std::size_t>> groups;
    // Puts tag i into each existing group in turn and then into a new one, so each partition is
    // reached once unless it is cut off. It is a std::function because the lambda has to call
    // itself.
    std::function<void(std::size_t)> place = [&](std::size_t i) {
        // Groups are only added further down, so a branch that already has as many as the best
        // result cannot improve on it.
        if (static_cast<int>(groups.size()) >= best) {
            return;
        }
        if (i == n) {
            best = static_cast<int>(groups.size());
            return;
        }
        // By index: the recursion adds groups, which may move the vector's elements.
        for (std::size_t k = 0; k < groups.size(); ++k) {
            groups[k].push_back(byAddress[i]);
            if (readable(groups[k])) {
                place(i + 1);
            }
            groups[k].pop_back();
        }
        groups.push_back({byAddress[i]});
        place(i + 1);
        groups.pop_back();
    };
    place(0);
    return best;
}

TEST(TagGroups, GreedyIsTheFewestOnSmallCasesTriedExhaustively) {
    std::mt19937 rng(31);
    const TagType types[] = {TagType::U16, TagType::F32, TagType::F64};
    for (int round = 0; round < 300; ++round) {
        TagReadLimits limits;
        // At least 4 registers and 3 bits are allowed, so even an f64 fits by itself, as the bound
        // in BruteForceFewest requires.
        limits.MaxRegisters = 4 + static_cast<int>(rng() % 8);
        limits.MaxBits = 3 + static_cast<int>(rng() % 6);
        limits.MaxGap = static_cast<int>(rng() % 5) - 1; // -1: any
        std::vector<Tag> tags;
        // At most 8 tags are placed, which keeps the exhaustive search to 4140 partitions or
        // fewer.
        const int n = 2 + static_cast<int>(rng() % 7);
        // Registers mark entries 0 to 39 and coils 40 to 79, because the two areas do not share
        // addresses. The highest start is 35, so an f64 there still ends inside its half.
        std::vector<int> used(2 * 40, 0);
        for (int k = 0; k < n; ++k) {
            const bool bit = rng() % 4 == 0;
            const TagType type = bit ? TagType::Bool : types[rng() % 3];
            const int address = static_cast<int>(rng() % 36);
            Tag t = bit ? At(TagArea::Coils, address, type) : Reg(address, type);
            const int base = bit ? 40 : 0;
            bool free = true;
            for (int a = t.Address; a < t.End(); ++a) {
                free = free && used[static_cast<std::size_t>(base + a)] == 0;
            }
            // A tag that would overlap an earlier one is dropped, so a round may have fewer than n
            // tags.
            if (!free) {
                continue;
            }
            for (int a = t.Address; a < t.End(); ++a) {
                used[static_cast<std::size_t>(base + a)] = 1;
            }
            tags.push_back(t);
        }
        std::vector<std::size_t> all(tags.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        const auto rs = GroupTagReads(tags, limits);
        ExpectSound(tags, all, rs, limits);
        ASSERT_EQ(static_cast<int>(rs.size()), BruteForceFewest(tags, limits))
            << "round " << round << " registers " << limits.MaxRegisters << " bits "
            << limits.MaxBits << " gap " << limits.MaxGap << " " << [&] {
                   std::string d;
                   for (const Tag& t : tags) {
                       d += t.Name + "/" + std::to_string(t.Count()) + " ";
                   }
                   return d;
               }();
    }
}

// The fewest requests of a long list by dynamic programming over the tags sorted by address:
// an optimal set of requests can be taken as runs of neighbouring tags (a request that reads
// two tags spans every tag between them).
int FewestByRuns(const std::vector<Tag>& tags) {
    std::vector<const Tag*> sorted;
    for (const Tag& t : tags) {
        sorted.push_back(&t);
    }
    // Sorting by area first keeps each area's tags together, so that a request is a run of
    // neighbours in this list.
    std::sort(sorted.begin(), sorted.end(), [](const Tag* a, const Tag* b) {
        return a->Area != b->Area ? a->Area < b->Area : a->Address < b->Address;
    });
    const std::size_t n = sorted.size();
    // best[i] is the fewest requests for the first i sorted tags. The start value 1 << 30 means
    // not reached yet and leaves room for the + 1 below.
    std::vector<int> best(n + 1, 1 << 30);
    best[0] = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        // The last request reads tags j to i − 1, and best[j] covers those before it. Testing j
        // before lowering it lets the unsigned index reach 0 without wrapping round.
        for (std::size_t j = i; j-- > 0;) {
            const Tag& first = *sorted[j];
            const Tag& last = *sorted[i - 1];
            // There is no gap rule here and the limits are fixed, so the result is comparable only
            // with GroupTagReads called with its default limits.
            const int limit = first.IsBit() ? kTagMaxReadBits : kTagMaxReadRegisters;
            // Going further back only lowers the first address or leaves the area, so no earlier
            // start can work once this fails.
            if (first.Area != last.Area || last.End() - first.Address > limit) {
                break;
            }
            best[i] = std::min(best[i], best[j] + 1);
        }
    }
    return best[n];
}

TEST(TagGroups, AFileOf500TagsInTheFewestRequests) {
    // 500 tags over all four areas with holes of different widths, written as a tag file.
    std::mt19937 rng(500);
    const char* types[] = {"u16", "i16", "u32", "i32", "f32", "f64"};
    const char* areas[] = {"coils", "discrete", "holding", "input"};
    std::string text = "area,address,name,type\n";
    // Holds the next free address of each area. No tag starts below it, so none overlap and the
    // file is accepted.
    std::vector<int> next(4, 0);
    for (int i = 0; i < 500; ++i) {
        const int a = static_cast<int>(rng() % 4);
        const bool bits = a < 2;
        const char* type = bits ? "bool" : types[rng() % 6];
        const int hole = rng() % 5 == 0 ? static_cast<int>(rng() % 300) : 0;
        const int address = next[static_cast<std::size_t>(a)] + hole;
        const int span = bits ? 1
                         : std::string(type) == "f64"
                             ? 4
                             : (std::string(type).substr(1) == "32" ? 2 : 1);
        next[static_cast<std::size_t>(a)] = address + span;
        text += std::string(areas[a]) + "," + std::to_string(address) + ",tag" + std::to_string(i) +
                "," + type + "\n";
    }
    std::vector<TagError> errors;
    const auto file = ParseTagFile(text, errors);
    ASSERT_TRUE(file) << (errors.empty() ? "" : TagErrorMessage(errors[0]));
    ASSERT_EQ(file->Tags().size(), 500u);
    const auto rs = GroupTagReads(file->Tags());
    std::vector<std::size_t> all(500);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    ExpectSound(file->Tags(), all, rs, {});
    EXPECT_EQ(static_cast<int>(rs.size()), FewestByRuns(file->Tags()));
    // Far fewer than one request per tag, and no fewer than the addresses spanned need.
    EXPECT_LT(rs.size(), 100u);

    // Without holes the count is the span divided by the limit, rounded up: 500 u16 from 0
    // need ceil(500 / 125) = 4 requests, 500 f32 (1000 registers) need ceil(1000 / 124) = 9
    // since an f32 is never split (124 registers hold 62 whole f32).
    std::vector<Tag> plain;
    std::vector<Tag> floats;
    for (int i = 0; i < 500; ++i) {
        plain.push_back(Reg(i));
        // An f32 takes two registers, so tag i covers 2i and 2i + 1 and the tags touch without
        // overlapping.
        floats.push_back(Reg(2 * i, TagType::F32));
    }
    EXPECT_EQ(GroupTagReads(plain).size(), 4u);
    EXPECT_EQ(GroupTagReads(floats).size(), 9u);
    // Tests the dynamic programming itself against the count worked out above.
    EXPECT_EQ(FewestByRuns(floats), 9);
}

TEST(TagWrites, TheFunctionTheTypeNeeds) {
    // multiple asks for the function that writes several items, even for one. A bit uses 0x05 or,
    // with multiple, 0x0F; a one-register type uses 0x06 or 0x10. Longer types use 0x10 even
    // without multiple, since 0x06 carries a single register.
    struct Case {
        Tag tag;
        double value;
        bool multiple;
        int function;
        std::vector<std::uint16_t> words;
    };
    // The value given is an engineering value: 230.5 ÷ 0.1 is written as 2305. The swapped f32
    // shows that the order applies to writes too.
    Tag scaled = Reg(7);
    scaled.Scale = 0.1;
    Tag swapped = Reg(8, TagType::F32);
    swapped.Order = TagOrder::CDAB;
    const Case cases[] = {
        {At(TagArea::Coils, 3, TagType::Bool), 1, false, 0x05, {1}},
        {At(TagArea::Coils, 3, TagType::Bool), 0, true, 0x0F, {0}},
        {scaled, 230.5, false, 0x06, {2305}},
        {scaled, 230.5, true, 0x10, {2305}},
        {swapped, -40.125, false, 0x10, {0x8000, 0xC220}},
        {Reg(0, TagType::F64), 3.141592653589793, false, 0x10, {0x4009, 0x21FB, 0x5444, 0x2D18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag.Name);
        const auto w = TagWriteOf(c.tag, c.value, c.multiple);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Function, c.function);
        EXPECT_EQ(w->Address, c.tag.Address);
        EXPECT_EQ(w->Words, c.words);
    }
    TagWriteError why{};
    // The value 1 fits both types, so these two refusals come from the area alone.
    EXPECT_FALSE(TagWriteOf(At(TagArea::Input, 0, TagType::U16), 1, false, &why));
    EXPECT_EQ(why, TagWriteError::ReadOnly);
    EXPECT_FALSE(TagWriteOf(At(TagArea::Discrete, 0, TagType::Bool), 1, false, &why));
    EXPECT_EQ(why, TagWriteError::ReadOnly);
    // 6553.6 ÷ 0.1 is 65536, one more than a u16 holds.
    EXPECT_FALSE(TagWriteOf(scaled, 6553.6, false, &why));
    EXPECT_EQ(why, TagWriteError::OutOfRange);
    EXPECT_FALSE(TagWriteOf(scaled, std::nan(""), false, &why));
    EXPECT_EQ(why, TagWriteError::NotFinite);
}

} // namespace
} // namespace orvane
