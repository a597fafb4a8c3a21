// orvane-slave --tags: the tagged addresses served with their start values, read back by
// pymodbus (an independent master) as raw registers and checked against registers worked out
// by hand and against the tag conversion; together with --map; faulty files refused by line.
#include "core/slave_data.h"
#include "core/tag_convert.h"
#include "core/tag_groups.h"
#include "slave/slave_options.h"
#include "slave_peer.h"
#include "temp_files.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#ifndef ORVANE_TAGS_FIXTURE
#error "ORVANE_TAGS_FIXTURE names the tag file with every type and order"
#endif
#ifndef ORVANE_TAG_VALUES_SCRIPT
#error "ORVANE_TAG_VALUES_SCRIPT names tag_values.py"
#endif
#ifndef ORVANE_DEMO_DIR
#error "ORVANE_DEMO_DIR names scripts/demo"
#endif

using namespace orvane;
using namespace orvane::test;
using Words = std::vector<std::uint16_t>;

namespace {

// For files that must be sound: it throws with the first error's message, which fails the test at
// once, since the callers cannot go on without tags.
TagFile LoadFixture(const std::string& path) {
    std::vector<TagError> errors;
    const std::optional<TagFile> f = ParseTagFile(ReadFile(path), errors);
    if (!f) {
        throw std::runtime_error(path + ": " + TagErrorMessage(errors.at(0)));
    }
    return *f;
}

// The registers of the fixture, from each value's big-endian bytes laid out by hand:
// 0x12345678 = 305419896, -2 = FFFE / FFFFFFFE, -40.125f = C2208000,
// pi = 400921FB54442D18, 50.0f = 42480000.
const Words kHolding = {
    2305,   0x3412, 0xFFFE, 0xFEFF,                                 // 0-3: 16-bit AB, BA
    0x1234, 0x5678, 0x5678, 0x1234, 0x3412, 0x7856, 0x7856, 0x3412, // 4-11: u32
    0xFFFF, 0xFFFE, 0xFFFE, 0xFFFF, 0xFFFF, 0xFEFF, 0xFEFF, 0xFFFF, // 12-19: i32
    0xC220, 0x8000, 0x8000, 0xC220, 0x20C2, 0x0080, 0x0080, 0x20C2, // 20-27: f32
    0x4009, 0x21FB, 0x5444, 0x2D18, 0x2D18, 0x5444, 0x21FB, 0x4009, // 28-35: f64
    0x0940, 0xFB21, 0x4454, 0x182D, 0x182D, 0x4454, 0xFB21, 0x0940, // 36-43
};
// Registers 1 and 2 are 50.0f with its low word first.
const Words kInput = {1234, 0x0000, 0x4248, 0};
// Address to value, tagged addresses only: coils 2 to 4 have no tag, so a read there is refused.
const std::map<int, int> kCoils = {{0, 1}, {1, 0}, {5, 1}};
const std::map<int, int> kDiscrete = {{0, 1}, {3, 0}};

// Splits at white space; a run of blanks gives no empty word.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

class SlaveTags : public ::testing::TestWithParam<SlaveModeCase> {};

TEST_P(SlaveTags, PymodbusReadsTheRegistersTheConversionGives) {
    const TagFile tags = LoadFixture(ORVANE_TAGS_FIXTURE);
    auto slave = StartOurSlave(GetParam(), {"--tags", ORVANE_TAGS_FIXTURE});
    // The reads the grouping gives, without holes (the slave serves the tagged addresses only).
    TagReadLimits limits;
    // With a gap of 0 no read spans an address without a tag. One such address would turn the
    // whole answer into exception 2.
    limits.MaxGap = 0;
    const std::vector<TagRequest> reads = GroupTagReads(tags.Tags(), limits);
    std::vector<std::string> ops;
    for (const TagRequest& r : reads) {
        ops.push_back("read:" + std::string(TagAreaName(r.Area)) + ":" + std::to_string(r.Start) +
                      ":" + std::to_string(r.Count));
    }
    ops.push_back("read:coils:2:1"); // not tagged: beyond the map
    const std::vector<std::string> lines = PymodbusOps(GetParam(), *slave, ops);
    // Stops before lines is indexed. If the client gave too few lines, the last of them is shown
    // with the failure.
    ASSERT_EQ(lines.size(), ops.size()) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines.back(), "exception 2");

    // One map per area, indexed by the number of its TagArea, from address to the register or bit
    // pymodbus read.
    std::array<std::map<int, std::uint16_t>, 4> served;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const std::vector<std::string> words = Split(lines[k]);
        ASSERT_EQ(words.size(), static_cast<std::size_t>(reads[k].Count) + 1) << lines[k];
        ASSERT_EQ(words[0], "ok");
        for (int i = 0; i < reads[k].Count; ++i) {
            served[static_cast<std::size_t>(reads[k].Area)][reads[k].Start + i] =
                static_cast<std::uint16_t>(std::stoi(words[static_cast<std::size_t>(i) + 1]));
        }
    }
    // Returns a copy of the map. Comparing whole maps also finds an address that was read but not
    // expected, or the other way round.
    auto area = [&](TagArea a) { return served[static_cast<std::size_t>(a)]; };
    std::map<int, std::uint16_t> want;
    for (std::size_t i = 0; i < kHolding.size(); ++i) {
        want[static_cast<int>(i)] = kHolding[i];
    }
    EXPECT_EQ(area(TagArea::Holding), want);
    want.clear();
    for (std::size_t i = 0; i < kInput.size(); ++i) {
        want[static_cast<int>(i)] = kInput[i];
    }
    EXPECT_EQ(area(TagArea::Input), want);
    std::map<int, std::uint16_t> coils(kCoils.begin(), kCoils.end());
    std::map<int, std::uint16_t> discrete(kDiscrete.begin(), kDiscrete.end());
    EXPECT_EQ(area(TagArea::Coils), coils);
    EXPECT_EQ(area(TagArea::Discrete), discrete);

    // Every tag's engineering value from pymodbus's registers is the file's start value.
    for (const Tag& t : tags.Tags()) {
        // End is one past the tag's last address, so an f64 at 28 gathers 28 to 31. The at call
        // throws for an address that was not read.
        Words words;
        for (int a = t.Address; a < t.End(); ++a) {
            words.push_back(area(t.Area).at(a));
        }
        const std::optional<double> value = TagEngineeringValue(t, words);
        ASSERT_TRUE(value) << t.Name;
        const double start = t.Value.value_or(0);
        // The tolerance is relative, 1e-12 of the start value, to allow for rounding in the
        // scaling. A tag without a value counts as 0 and has to come back exactly.
        EXPECT_NEAR(*value, start, std::fabs(start) * 1e-12) << t.Name;
    }
}

// 17 significant digits are enough to bring a double back unchanged through text: 0.1 goes out as
// 0.10000000000000001, and Python reads the same double.
std::string Exact(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// pymodbus with Python's struct decoding each tag by itself gives the file's start values.
TEST(SlaveTagsPeer, PythonDecodesTheStartValues) {
    const TagFile tags = LoadFixture(ORVANE_TAGS_FIXTURE);
    auto slave = StartOurSlave(kSlaveModes[0], {"--tags", ORVANE_TAGS_FIXTURE});
    // Indexed by the number of t.Order, so the strings must stand in the order of that
    // enumeration; otherwise Python would decode with another byte order than the slave encodes.
    static const char* const orders[] = {"ABCD", "CDAB", "BADC", "DCBA"};
    std::vector<std::string> args{"/usr/bin/python3", ORVANE_TAG_VALUES_SCRIPT, "--port",
                                  std::to_string(slave->Port())};
    for (const Tag& t : tags.Tags()) {
        // One argument per tag: area, address, type, order, scale and offset between colons. The
        // script has to answer in the same order, as the lines are matched to the tags by position
        // below.
        args.push_back(std::string(TagAreaName(t.Area)) + ":" + std::to_string(t.Address) + ":" +
                       std::string(TagTypeName(t.Type)) + ":" + orders[static_cast<int>(t.Order)] +
                       ":" + Exact(t.Scale) + ":" + Exact(t.Offset));
    }
    const ProgramResult r = RunProgram(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Called on the spot, so that lines can be const. getline gives no empty last line for a
    // closing newline, which would otherwise upset the count against the tags.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(r.Out);
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(line);
        }
        return out;
    }();
    ASSERT_EQ(lines.size(), tags.Tags().size()) << r.Out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Tag& t = tags.Tags()[i];
        const double start = t.Value.value_or(0);
        EXPECT_NEAR(std::stod(lines[i]), start, std::fabs(start) * 1e-12)
            << t.Name << ": " << lines[i];
    }
}

std::string ModeName(const ::testing::TestParamInfo<SlaveModeCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(Modes, SlaveTags,
                         ::testing::Values(kSlaveModes[0], kSlaveModes[2], kSlaveModes[7]),
                         ModeName);

// The slave's data as orvane-slave builds it from the options.
struct Built {
    slave::ParseResult Result;
    std::string Error;
    SlaveData Data;
};

// Puts the mode and the listening port in front, so a test names just the options it is about.
Built Build(std::vector<std::string> options) {
    options.insert(options.begin(), {"--mode", "tcp", "--listen", "0"});
    slave::SlaveSettings s;
    Built b;
    b.Result = slave::ParseSlaveArgs(options, s, b.Error);
    // Applied even after a failed parse: the test of a faulty file looks at Data to see that
    // nothing was left in s.Map.
    ApplySlaveMap(s.Map, b.Data);
    return b;
}

TEST(SlaveTagsMap, TagValuesWinOverTheMapAndTagsWithoutValueKeepIt) {
    TempDir dir("slave-tags");
    WriteFile(dir.path() / "map.ini", "[holding]\nrange = 0-99\n0 = 7 8 9\n[input]\n3 = 99\n");
    WriteFile(dir.path() / "tags.csv", "area,address,name,type,scale,value\n"
                                       "holding,1,A,u16,0.1,1.5\n"
                                       "holding,200,B,f32,,\n"
                                       "input,3,C,u16,,\n"
                                       "coils,4,D,bool,,1\n");
    // --tags stands ahead of --map and its values win all the same, so the place on the command
    // line does not decide.
    const Built b = Build({"--tags", (dir.path() / "tags.csv").string(), "--map",
                           (dir.path() / "map.ini").string(), "--holding", "2=5"});
    ASSERT_EQ(b.Result, slave::ParseResult::Run) << b.Error;
    // Area 2 is the holding registers, 3 the input registers and 0 the coils. The map sets
    // registers 0-2 to 7, 8 and 9; the tag turns the 8 into 1.5 / 0.1 = 15, and --holding turns
    // the 9 into 5.
    EXPECT_EQ(b.Data.Get(2, 0), 7);  // the map's
    EXPECT_EQ(b.Data.Get(2, 1), 15); // the tag's 1.5 at scale 0.1
    EXPECT_EQ(b.Data.Get(2, 2), 5);  // an area option comes last
    EXPECT_TRUE(b.Data.Has(2, 0, 100));
    // An f32 takes two registers, here 200 and 201, so 202 is already past it.
    EXPECT_TRUE(b.Data.Has(2, 200, 2)); // a tag without value exists, 0
    EXPECT_FALSE(b.Data.Has(2, 202, 1));
    EXPECT_EQ(b.Data.Get(3, 3), 99); // the map's value stays under a tag without one
    EXPECT_EQ(b.Data.Get(0, 4), 1);
    EXPECT_FALSE(b.Data.Has(0, 3, 1));
    // Only the files named exist: no default 0-999 areas next to a tag file, even an empty one.
    WriteFile(dir.path() / "empty.csv", "area,address,name\n");
    const Built e = Build({"--tags", (dir.path() / "empty.csv").string()});
    ASSERT_EQ(e.Result, slave::ParseResult::Run) << e.Error;
    for (int a = 0; a < kSlaveAreaCount; ++a) {
        EXPECT_TRUE(e.Data.AreaEmpty(a));
    }
    // Neither file is made here, and still the message is about their number: the second --tags is
    // refused before a file is read.
    EXPECT_EQ(Build({"--tags", "a.csv", "--tags", "b.csv"}).Error, "--tags takes one file");
    const std::string missing = (dir.path() / "none.csv").string();
    EXPECT_EQ(Build({"--tags", missing}).Error, "cannot read the tag file " + missing);
}

TEST(SlaveTagsMap, TheDemoTagsDescribeTheDemoMap) {
    const std::string map = std::string(ORVANE_DEMO_DIR) + "/demo_map.ini";
    const std::string file = std::string(ORVANE_DEMO_DIR) + "/demo_tags.csv";
    const TagFile tags = LoadFixture(file);
    // Three builds of the same demo: the map alone is the reference, and the tags, both beside it
    // and by themselves, have to give the same registers.
    const Built mapOnly = Build({"--map", map});
    const Built both = Build({"--map", map, "--tags", file});
    const Built tagsOnly = Build({"--tags", file});
    ASSERT_EQ(both.Result, slave::ParseResult::Run) << both.Error;
    ASSERT_EQ(tagsOnly.Result, slave::ParseResult::Run) << tagsOnly.Error;
    // Without a lower bound an empty tag file would pass, as the loop would check nothing.
    EXPECT_GE(tags.Tags().size(), 15u);
    for (const Tag& t : tags.Tags()) {
        const int area = static_cast<int>(t.Area);
        EXPECT_TRUE(mapOnly.Data.Has(area, t.Address, t.Count())) << t.Name;
        Words words;
        for (int a = t.Address; a < t.End(); ++a) {
            EXPECT_EQ(both.Data.Get(area, a), mapOnly.Data.Get(area, a)) << t.Name;
            EXPECT_EQ(tagsOnly.Data.Get(area, a), mapOnly.Data.Get(area, a)) << t.Name;
            words.push_back(mapOnly.Data.Get(area, a));
        }
        EXPECT_NEAR(*TagEngineeringValue(t, words), t.Value.value_or(0), 1e-9) << t.Name;
    }
}

TEST(SlaveTagsErrors, AFaultyFileNamesEveryLineAndTheSlaveDoesNotStart) {
    TempDir dir("slave-tags");
    const std::string file = (dir.path() / "bad.csv").string();
    WriteFile(file, "area,address,name,type,value\n"
                    "holding,0,A,u16,1\n"
                    "holding,1,B,u61,\n"
                    "holding,0,C,u16,\n"
                    "holding,2,a,u16,\n"
                    "holding,65535,D,f32,\n"
                    "holding,3,E,i16,40000\n"
                    "toggles,0,F,,\n");
    // The messages come in the order of the lines, with a newline between them and none after the
    // last.
    const std::string want = file +
                             ", line 3: unknown type \"u61\" (bool, u16, i16, u32, i32, "
                             "f32, f64)\n" +
                             file + ", line 4: the tag overlaps \"A\" of line 2\n" + file +
                             ", line 5: the name \"a\" is already used on line 2\n" + file +
                             ", line 6: the tag at 65535 runs past the area's last address "
                             "65535\n" +
                             file + ", line 7: the value \"40000\" does not fit the type\n" + file +
                             ", line 8: unknown area \"toggles\" (coils, discrete, holding, "
                             "input or 1-4)";
    const Built b = Build({"--tags", file});
    EXPECT_EQ(b.Result, slave::ParseResult::Error);
    EXPECT_EQ(b.Error, want);
    for (int a = 0; a < kSlaveAreaCount; ++a) {
        EXPECT_TRUE(b.Data.AreaEmpty(a)); // nothing half-loaded
    }
    const ProgramResult r =
        RunProgram({ORVANE_SLAVE_PROGRAM, "--mode", "tcp", "--listen", "0", "--tags", file});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    // Only the beginning is compared, so text after the messages is left open.
    EXPECT_EQ(r.Err.rfind("orvane-slave: " + want + "\n", 0), 0u) << r.Err;
}

TEST(SlaveTagsErrors, TheHelpShowsTheOption) {
    const ProgramResult r = RunProgram({ORVANE_SLAVE_PROGRAM, "--help"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find("--tags FILE"), std::string::npos);
    EXPECT_NE(r.Out.find("area,address,name,type,order,scale,offset,unit,description,value"),
              std::string::npos);
}

} // namespace
