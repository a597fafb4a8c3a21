/*
 * Checks how CSV text becomes a list of tags and how that list is searched. The texts go through
 * the helper Parse, which also tests a rule for each of them: either a file comes back and there
 * are no errors, or there are errors and no file. Accepted texts come first, with defaults,
 * quoting and line counting, then a table of faulty ones with the exact line and message expected.
 * The last tests cover values at the edge of a type, the limit on reported errors, and lookup by
 * name or address.
 */
#include "core/tag_file.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

// EXPECT_EQ does not stop the test, so the caller still gets the result and must check it before
// use. The caller's error list is replaced, not added to, and may be left out.
std::optional<TagFile> Parse(std::string_view text, std::vector<TagError>* errorsOut = nullptr) {
    std::vector<TagError> errors;
    std::optional<TagFile> f = ParseTagFile(text, errors);
    EXPECT_EQ(f.has_value(), errors.empty());
    if (errorsOut != nullptr) {
        *errorsOut = errors;
    }
    return f;
}

TEST(TagFile, ReadsEveryColumnInAnyOrderAndCase) {
    // A byte order mark, CRLF line ends, a column the parser does not know, the columns in
    // another order and case, and quoted fields with a comma, a doubled quote and a line break.
    const std::string text = "\xEF\xBB\xBF"
                             "Name,ADDRESS,Area,Type,Order,Scale,Offset,Unit,Description,Value,"
                             "Remark\r\n"
                             "\"Voltage, L1\",0,holding,u16,,0.1,,V,\"Phase \"\"1\"\"\",230.5,x\r\n"
                             "Energy,0x10,3,U32,cd ab,0.01,-5,kWh,\"two\r\nlines\",12345.67,\r\n"
                             "Pump,7,coils,,,,,,Main pump,true,\r\n";
    const auto f = Parse(text);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Tags().size(), 3u);
    // This row leaves order and offset blank and gets ABCD and 0. Its value stays the engineering
    // value 230.5, not the raw 2305.
    const Tag& v = f->Tags()[0];
    EXPECT_EQ(v.Name, "Voltage, L1");
    EXPECT_EQ(v.Area, TagArea::Holding);
    EXPECT_EQ(v.Address, 0);
    EXPECT_EQ(v.Type, TagType::U16);
    EXPECT_EQ(v.Order, TagOrder::ABCD);
    EXPECT_DOUBLE_EQ(v.Scale, 0.1);
    EXPECT_EQ(v.Offset, 0);
    EXPECT_EQ(v.Unit, "V");
    EXPECT_EQ(v.Description, "Phase \"1\"");
    EXPECT_EQ(v.Value, 230.5);
    EXPECT_EQ(v.Line, 2);
    // Here the area is given by its number, the address in hex and the order in lower case. The
    // line break inside the quotes stays in the description, CR included.
    const Tag& e = f->Tags()[1];
    EXPECT_EQ(e.Address, 16);
    EXPECT_EQ(e.Type, TagType::U32);
    EXPECT_EQ(e.Order, TagOrder::CDAB);
    EXPECT_EQ(e.Offset, -5);
    EXPECT_EQ(e.Description, "two\r\nlines");
    EXPECT_EQ(e.Line, 3);
    const Tag& p = f->Tags()[2];
    EXPECT_EQ(p.Area, TagArea::Coils);
    EXPECT_EQ(p.Type, TagType::Bool);
    EXPECT_EQ(p.Value, 1.0);
    EXPECT_EQ(p.Line, 5); // the line break inside the quoted field counts
}

TEST(TagFile, DefaultsPerAreaAndAreaNumbers) {
    const auto f = Parse("area,address,name\n"
                         "1,0,c\n2,0,d\n3,0,h\n4,0,i\n"
                         "\n,,\n" // blank lines and a spreadsheet's empty row
                         "Holding,65535,last\n");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Tags().size(), 5u);
    const TagArea areas[] = {TagArea::Coils, TagArea::Discrete, TagArea::Holding, TagArea::Input,
                             TagArea::Holding};
    const TagType types[] = {TagType::Bool, TagType::Bool, TagType::U16, TagType::U16,
                             TagType::U16};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f->Tags()[i].Area, areas[i]);
        EXPECT_EQ(f->Tags()[i].Type, types[i]);
        EXPECT_EQ(f->Tags()[i].Scale, 1);
        EXPECT_EQ(f->Tags()[i].Offset, 0);
        // Without a value column the optional stays empty, which is not the same as a value of 0.
        EXPECT_FALSE(f->Tags()[i].Value);
    }
    EXPECT_EQ(f->Tags()[4].Line, 8);
    EXPECT_EQ(TagReadFunction(TagArea::Coils), 1);
    EXPECT_EQ(TagReadFunction(TagArea::Discrete), 2);
    EXPECT_EQ(TagReadFunction(TagArea::Holding), 3);
    EXPECT_EQ(TagReadFunction(TagArea::Input), 4);
}

TEST(TagFile, EveryKindOfLineEndCountsOnce) {
    std::vector<TagError> errors;
    // CR LF, a lone CR and LF, between records and inside a quoted field.
    EXPECT_FALSE(Parse("area,address,name,description\r\nholding,0,a,\"x\ry\r\nz\nw\"\r"
                       "holding,1,b,\rholding,x,c,\n",
                       &errors));
    ASSERT_EQ(errors.size(), 1u);
    // The bad address in the last record makes the parser report the line it has counted. The
    // header is 1, the first record covers 2 to 5 because of the three breaks inside its quotes,
    // the second is 6 and the faulty one 7. Counting CR LF as two line ends would give 9.
    EXPECT_EQ(errors[0].Line, 7);
}

// A header with no rows is a valid file, unlike an empty text, which fails for its missing
// columns.
TEST(TagFile, HeaderOnlyIsAnEmptyList) {
    const auto f = Parse("area,address,name\r\n");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->Empty());
}

struct OrderCase {
    const char* type;
    const char* order;
    TagOrder want;
    const char* name; // OrderName of the result
};

TEST(TagFile, OrdersAsTheGridNamesThem) {
    // Case and blanks do not matter, so "cdab" and " BA DC " are accepted. An f64 takes the
    // four-letter form as well as its full eight-letter name. For one register, CD AB keeps the
    // bytes in order and is stored as ABCD, while DC BA swaps them and is stored as BADC.
    const OrderCase cases[] = {
        {"u32", "AB CD", TagOrder::ABCD, "AB CD"},
        {"i32", "cdab", TagOrder::CDAB, "CD AB"},
        {"f32", " BA DC ", TagOrder::BADC, "BA DC"},
        {"u32", "DC BA", TagOrder::DCBA, "DC BA"},
        {"u16", "AB", TagOrder::ABCD, "AB"},
        {"i16", "BA", TagOrder::BADC, "BA"},
        {"u16", "CD AB", TagOrder::ABCD, "AB"}, // one register: only the byte order counts
        {"i16", "DC BA", TagOrder::BADC, "BA"},
        {"f64", "AB CD", TagOrder::ABCD, "AB CD EF GH"},
        {"f64", "CD AB", TagOrder::CDAB, "GH EF CD AB"},
        {"f64", "GH EF CD AB", TagOrder::CDAB, "GH EF CD AB"},
        {"f64", "ba dc fe hg", TagOrder::BADC, "BA DC FE HG"},
        {"f64", "HG FE DC BA", TagOrder::DCBA, "HG FE DC BA"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.order);
        const auto f = Parse(std::string("area,address,name,type,order\nholding,0,x,") + c.type +
                             "," + c.order + "\n");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Tags()[0].Order, c.want);
        EXPECT_EQ(OrderName(f->Tags()[0].Type, f->Tags()[0].Order), c.name);
    }
    // A bool ignores an order column filled in on every row.
    const auto b = Parse("area,address,name,order\ncoils,0,x,CD AB\n");
    ASSERT_TRUE(b);
    EXPECT_EQ(OrderName(TagType::Bool, b->Tags()[0].Order), "");
}

// name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores, as GoogleTest requires. line counts the header as 1.
struct ErrorCase {
    const char* name;
    std::string text;
    int line;
    TagErrorKind kind;
    const char* message; // TagErrorMessage
};

// Three good tags first, so each fault is seen on a line of its own after them.
const std::string kHead = "area,address,name,type,order,scale,offset,value\n"
                          "holding,10,Temp,f32,,,,\n"
                          "holding,20,Count,u16,,,,\n"
                          "coils,5,Pump,,,,,\n";

// The fixture is empty; it gives each ErrorCase a test of its own, so one failing row does not
// hide the others.
class TagFileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TagFileErrors, NamesTheLineAndTheReasonAndLoadsNothing) {
    const ErrorCase& c = GetParam();
    std::vector<TagError> errors;
    const auto f = Parse(c.text, &errors);
    EXPECT_FALSE(f);
    // The count is asserted before errors[0] is read. It also shows that one fault gives one error
    // and that the good rows before it raise none.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Line, c.line);
    EXPECT_EQ(errors[0].Kind, c.kind);
    // The message is built from the error alone, so the error has to carry the offending text and,
    // for overlaps and repeated names, the line of the earlier tag.
    EXPECT_EQ(TagErrorMessage(errors[0]), c.message);
}

const ErrorCase kErrors[] = {
    {"UnknownArea", kHead + "holdings,0,x,,,,,\n", 5, TagErrorKind::UnknownArea,
     "line 5: unknown area \"holdings\" (coils, discrete, holding, input or 1-4)"},
    {"AreaNumberFive", kHead + "5,0,x,,,,,\n", 5, TagErrorKind::UnknownArea,
     "line 5: unknown area \"5\" (coils, discrete, holding, input or 1-4)"},
    {"UnknownType", kHead + "holding,0,x,u61,,,,\n", 5, TagErrorKind::UnknownType,
     "line 5: unknown type \"u61\" (bool, u16, i16, u32, i32, f32, f64)"},
    {"BoolOnRegisters", kHead + "input,0,x,bool,,,,\n", 5, TagErrorKind::TypeForArea,
     "line 5: the type \"bool\" does not belong in this area (bool for coils and discrete "
     "inputs, u16 i16 u32 i32 f32 f64 for registers)"},
    {"RegisterTypeOnCoils", kHead + "discrete,0,x,f32,,,,\n", 5, TagErrorKind::TypeForArea,
     "line 5: the type \"f32\" does not belong in this area (bool for coils and discrete "
     "inputs, u16 i16 u32 i32 f32 f64 for registers)"},
    {"AddressTooHigh", kHead + "holding,65536,x,,,,,\n", 5, TagErrorKind::BadAddress,
     "line 5: the address \"65536\" is not a number from 0 to 65535"},
    {"AddressNegative", kHead + "coils,-1,x,,,,,\n", 5, TagErrorKind::BadAddress,
     "line 5: the address \"-1\" is not a number from 0 to 65535"},
    {"AddressNotANumber", kHead + "coils,4000l,x,,,,,\n", 5, TagErrorKind::BadAddress,
     "line 5: the address \"4000l\" is not a number from 0 to 65535"},
    {"HexAddressTooHigh", kHead + "coils,0x10000,x,,,,,\n", 5, TagErrorKind::BadAddress,
     "line 5: the address \"0x10000\" is not a number from 0 to 65535"},
    {"F32PastTheEnd", kHead + "holding,65535,x,f32,,,,\n", 5, TagErrorKind::AddressRange,
     "line 5: the tag at 65535 runs past the area's last address 65535"},
    {"F64PastTheEnd", kHead + "input,0xFFFD,x,f64,,,,\n", 5, TagErrorKind::AddressRange,
     "line 5: the tag at 65533 runs past the area's last address 65535"},
    {"OverlapsTheSecondRegister", kHead + "holding,11,x,u16,,,,\n", 5, TagErrorKind::Overlap,
     "line 5: the tag overlaps \"Temp\" of line 2"},
    {"OverlapsFromBefore", kHead + "holding,9,x,u32,,,,\n", 5, TagErrorKind::Overlap,
     "line 5: the tag overlaps \"Temp\" of line 2"},
    {"OverlapsACoil", kHead + "coils,5,x,,,,,\n", 5, TagErrorKind::Overlap,
     "line 5: the tag overlaps \"Pump\" of line 4"},
    {"DuplicateName", kHead + "input,0,count,,,,,\n", 5, TagErrorKind::DuplicateName,
     "line 5: the name \"count\" is already used on line 3"},
    {"U16ValueTooBig", kHead + "holding,0,x,u16,,,,65536\n", 5, TagErrorKind::ValueRange,
     "line 5: the value \"65536\" does not fit the type"},
    {"I16ValueTooSmall", kHead + "holding,0,x,i16,,,,-32769\n", 5, TagErrorKind::ValueRange,
     "line 5: the value \"-32769\" does not fit the type"},
    {"ScaledValueTooBig", kHead + "holding,0,x,u16,,0.1,,6553.6\n", 5, TagErrorKind::ValueRange,
     "line 5: the value \"6553.6\" does not fit the type"},
    {"OffsetValueNegative", kHead + "holding,0,x,u16,,,-40,-41\n", 5, TagErrorKind::ValueRange,
     "line 5: the value \"-41\" does not fit the type"},
    {"F32ValueTooBig", kHead + "holding,0,x,f32,,,,1e39\n", 5, TagErrorKind::ValueRange,
     "line 5: the value \"1e39\" does not fit the type"},
    {"BoolValueTwo", kHead + "coils,0,x,,,,,2\n", 5, TagErrorKind::ValueRange,
     "line 5: the value \"2\" does not fit the type"},
    {"ValueNotANumber", kHead + "holding,0,x,,,,,twelve\n", 5, TagErrorKind::BadValue,
     "line 5: the value \"twelve\" is not a number"},
    {"ValueNaN", kHead + "holding,0,x,f64,,,,nan\n", 5, TagErrorKind::BadValue,
     "line 5: the value \"nan\" is not a number"},
    {"UnknownOrder", kHead + "holding,0,x,u32,,,,\nholding,2,y,u32,AB,,,\n", 6,
     TagErrorKind::UnknownOrder,
     "line 6: unknown order \"AB\" for this type (AB CD, CD AB, BA DC, DC BA)"},
    {"EightLettersOnF32", kHead + "holding,0,x,f32,AB CD EF GH,,,\n", 5, TagErrorKind::UnknownOrder,
     "line 5: unknown order \"AB CD EF GH\" for this type (AB CD, CD AB, BA DC, DC BA)"},
    {"ScaleZero", kHead + "holding,0,x,,,0,,\n", 5, TagErrorKind::BadScale,
     "line 5: the scale \"0\" is not a number other than 0"},
    {"ScaleInfinite", kHead + "holding,0,x,,,inf,,\n", 5, TagErrorKind::BadScale,
     "line 5: the scale \"inf\" is not a number other than 0"},
    {"OffsetText", kHead + "holding,0,x,,,,abc,\n", 5, TagErrorKind::BadOffset,
     "line 5: the offset \"abc\" is not a number"},
    {"ScaleOnBool", kHead + "coils,0,x,,,2,,\n", 5, TagErrorKind::ScaleOnBool,
     "line 5: a bool tag takes no scale or offset"},
    {"EmptyName", kHead + "holding,0, ,,,,,\n", 5, TagErrorKind::MissingField,
     "line 5: the name is empty"},
    {"EmptyArea", kHead + ",0,x,,,,,\n", 5, TagErrorKind::MissingField,
     "line 5: the area is empty"},
    {"ExtraFields", kHead + "holding,0,x,,,,,,,surplus\n", 5, TagErrorKind::ExtraFields,
     "line 5: more fields than the header has columns"},
    {"NotUtf8", kHead + "holding,0,Temp\xB0,,,,,\n", 5, TagErrorKind::NotUtf8,
     "line 5: the text is not UTF-8"},
    {"MissingColumn", "area,name\nholding,x\n", 1, TagErrorKind::MissingColumn,
     "line 1: the header has no column \"address\""},
    {"EmptyFile", "", 1, TagErrorKind::MissingColumn, "line 1: the header has no column \"area\""},
    {"DuplicateColumn", "area,address,name,Name\n", 1, TagErrorKind::DuplicateColumn,
     "line 1: the header names the column \"name\" twice"},
    {"QuoteLeftOpen", kHead + "holding,0,\"x\nholding,1,y\n", 5, TagErrorKind::UnclosedQuote,
     "line 5: a quoted field is not closed"},
    {"QuoteInsideAField", kHead + "holding,0,x\"y,,,,,\n", 5, TagErrorKind::StrayQuote,
     "line 5: a quote inside an unquoted field"},
    {"TextAfterAQuote", kHead + "holding,0,\"x\"y,,,,,\n", 5, TagErrorKind::TextAfterQuote,
     "line 5: text after a closing quote"},
    {"LineAfterAQuotedLineBreak", kHead + "holding,0,\"x\ny\",,,,,\nholding,1,y,u8,,,,\n", 7,
     TagErrorKind::UnknownType, "line 7: unknown type \"u8\" (bool, u16, i16, u32, i32, f32, f64)"},
};

// The generator puts the name field in place of the default number, so a single row can be run by
// its name.
INSTANTIATE_TEST_SUITE_P(Cases, TagFileErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// The raw value has to fit, not the engineering value: 2147483648 is past the i32 range, but scale
// −1 makes it raw −2147483648, the lowest i32. The addresses leave two registers for each 32-bit
// tag, since an overlap would be refused. The coil at 0 does not clash with the holding register
// at 0.
TEST(TagFile, ValuesThatFitJustFit) {
    const auto f = Parse("area,address,name,type,scale,offset,value\n"
                         "holding,0,a,u16,,,65535\n"
                         "holding,1,b,i16,,,-32768\n"
                         "holding,2,c,u16,0.1,,6553.5\n" // raw 65535
                         "holding,3,d,u16,,-40,-40\n"    // raw 0
                         "holding,4,e,u32,,,0xFFFFFFFF\n"
                         "holding,6,f,i32,-1,,2147483648\n" // raw -2147483648
                         "holding,8,g,f32,,,3.4e38\n"
                         "coils,0,h,,,,FALSE\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Tags().size(), 8u);
}

TEST(TagFile, ListsEveryFaultyLineUpToALimit) {
    std::string text = "area,address,name,type\n";
    // Each row gets an address and a name of its own, so the type u8 is its only fault.
    for (int i = 0; i < 30; ++i) {
        text += "holding," + std::to_string(i) + ",t" + std::to_string(i) + ",u8\n";
    }
    std::vector<TagError> errors;
    EXPECT_FALSE(Parse(text, &errors));
    // The text has 30 faults, so this can hold only while kMaxTagErrors is at most 30; a higher
    // limit needs more rows.
    ASSERT_EQ(errors.size(), kMaxTagErrors);
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].Line, static_cast<int>(i) + 2);
    }
    // One bad line among good ones: still nothing loaded.
    EXPECT_FALSE(Parse("area,address,name\nholding,0,a\nholding,1,b\nholding,x,c\nholding,3,d\n"));
}

// Tags keep the order of the file: Energy is Tags()[0] although its address is the highest. The
// lookups return pointers into that list, so they must not be used after f is gone.
TEST(TagFile, FindsTagsByNameAndAddress) {
    const auto f = Parse("area,address,name,type\n"
                         "holding,100,Energy,f64\n"
                         "holding,10,Voltage,u16\n"
                         "input,10,Current,f32\n"
                         "coils,10,Pump,\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Find("energy"), &f->Tags()[0]);
    EXPECT_EQ(f->Find("PUMP"), &f->Tags()[3]);
    // Names match in any case, but only as a whole.
    EXPECT_EQ(f->Find("Pum"), nullptr);
    EXPECT_EQ(f->StartingAt(TagArea::Holding, 100), &f->Tags()[0]);
    // 101 lies inside Energy but is not its first register, so only Covering would find it.
    EXPECT_EQ(f->StartingAt(TagArea::Holding, 101), nullptr);
    // An f64 at 100 takes 100 to 103, which makes 104 the first address past it.
    EXPECT_EQ(f->Covering(TagArea::Holding, 103), &f->Tags()[0]);
    EXPECT_EQ(f->Covering(TagArea::Holding, 104), nullptr);
    EXPECT_EQ(f->Covering(TagArea::Holding, 9), nullptr);
    // Holding and input registers both have a tag at 10; the area decides which one is found. This
    // f32 takes 10 and 11.
    EXPECT_EQ(f->Covering(TagArea::Input, 11), &f->Tags()[2]);
    EXPECT_EQ(f->Covering(TagArea::Input, 12), nullptr);
    EXPECT_EQ(f->StartingAt(TagArea::Coils, 10), &f->Tags()[3]);
    EXPECT_EQ(f->StartingAt(TagArea::Discrete, 10), nullptr);
}

} // namespace
} // namespace orvane
