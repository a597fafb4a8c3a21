// What one read gives the history: raw values, the CSV header and row with format columns,
// and the chart value of a series, gaps included.
#include "core/formats.h"
#include "core/hash_table.h"
#include "history/read_sample.h"

#include <gtest/gtest.h>
#include <memory>

using namespace orvane;
using namespace orvane::history;

namespace {

std::unique_ptr<THashTable> Registers(int begin, std::initializer_list<int> values) {
    auto t = std::make_unique<THashTable>(120);
    int n = begin;
    for (int v : values) {
        t->PutNum(static_cast<std::uint32_t>(n++), TVariant::FromInt(v));
    }
    return t;
}

TEST(ReadSample, RowHoldsRawValuesAndTheChosenFormatColumns) {
    // 1.5 as a float AB CD is 3FC0 0000; a read of five registers from 40001, the last one
    // not reported.
    const auto tp = Registers(1, {0x3FC0, 0x0000, 0xFFFF, 0x0001});
    const THashTable& t = *tp;
    ReadRange r{0, 17, 2, 1, 5};
    const CsvRow row =
        BuildCsvRow(t, r, {{3, 1}, {13, 2}, {0, 1}, {21, 1}}, "2026-12-22 07:04:05.123");
    const std::vector<std::string> header = {
        "时间", "工作模式", "从站地址", "功能码", "40001", "40002", "40003", "40004", "40005",
        // UnSigned (AB) on every row, Float (AB CD) on rows 1 and 3 (row 5 is cut off),
        // characters on every row; the empty format adds nothing.
        "40001 UnSigned 无符号整数(AB)", "40002 UnSigned 无符号整数(AB)",
        "40003 UnSigned 无符号整数(AB)", "40004 UnSigned 无符号整数(AB)",
        "40005 UnSigned 无符号整数(AB)", "40001 Float 单精度浮点(AB CD)",
        "40003 Float 单精度浮点(AB CD)", "40001 字符(AB)", "40002 字符(AB)", "40003 字符(AB)",
        "40004 字符(AB)", "40005 字符(AB)"};
    EXPECT_EQ(row.Header, header);
    ASSERT_EQ(row.Fields.size(), header.size());
    const std::vector<std::string> head = {
        "2026-12-22 07:04:05.123", "Modbus TCP", "17", "03H", "16320", "0", "65535", "1", ""};
    EXPECT_EQ(std::vector<std::string>(row.Fields.begin(), row.Fields.begin() + 9), head);
    EXPECT_EQ(row.Fields[9], "16320");
    EXPECT_EQ(row.Fields[13], ""); // not reported
    EXPECT_EQ(row.Fields[14], "1.50");
    EXPECT_EQ(row.Fields[15], GridCellText(t, 3, 3, 6, 13, 2, "."));
}

TEST(ReadSample, CoilRowsHoldZeroAndOneAndTheReadFunction) {
    THashTable t(1920);
    for (int n = 1; n <= 16; ++n) {
        t.PutNum(static_cast<std::uint32_t>(n), TVariant::FromBool(n % 3 == 1));
    }
    struct Case {
        int area;
        const char* first;
        const char* function;
    } cases[] = {{0, "00001", "01H"}, {1, "10001", "02H"}};
    for (const Case& c : cases) {
        const CsvRow row = BuildCsvRow(t, ReadRange{2, 1, c.area, 1, 4}, {{13, 1}}, "t");
        EXPECT_EQ(row.Header.size(), 8u); // no format columns for bits
        EXPECT_EQ(row.Header[4], c.first);
        EXPECT_EQ(row.Fields[1], "Modbus RTU");
        EXPECT_EQ(row.Fields[3], c.function);
        EXPECT_EQ(std::vector<std::string>(row.Fields.begin() + 4, row.Fields.end()),
                  (std::vector<std::string>{"1", "0", "0", "1"}));
    }
}

TEST(ReadSample, SeriesValueAsTheColumnShowsItOrAGap) {
    // Registers 40010.. hold 0000 3FC0 (1.5 as Float CD AB), 7FC0 0000 (NaN AB CD), 8000,
    // then 3FE0 0000 (1.75 AB CD).
    const auto tp = Registers(10, {0x0000, 0x3FC0, 0x7FC0, 0x0000, 0x8000, 0x3FE0, 0x0000});
    const THashTable& t = *tp;
    const ReadRange read{0, 1, 2, 10, 7};
    struct Case {
        const char* name;
        ReadRange range;
        SeriesKey key;
        int dotLen;
        std::optional<double> want;
    } cases[] = {
        {"float CD AB", read, {2, 10, 14}, 1, 1.5},
        {"raw register", read, {2, 11, 0}, 1, 16320.0},
        {"signed", read, {2, 14, 1}, 1, -32768.0},
        {"rounded as shown", read, {2, 15, 13}, 0, 2.0},
        {"NaN is a gap", read, {2, 12, 13}, 1, std::nullopt},
        {"other area", ReadRange{0, 1, 3, 10, 5}, {2, 10, 14}, 1, std::nullopt},
        {"not covered", ReadRange{0, 1, 2, 11, 4}, {2, 10, 14}, 1, std::nullopt},
        {"cut off by the end", ReadRange{0, 1, 2, 10, 5}, {2, 14, 13}, 1, std::nullopt},
        {"not reported", ReadRange{0, 1, 2, 10, 8}, {2, 17, 3}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SeriesValue(t, c.range, c.key, c.dotLen), c.want) << c.name;
    }
    THashTable coils(1920);
    coils.PutNum(3, TVariant::FromBool(true));
    EXPECT_EQ(SeriesValue(coils, ReadRange{0, 1, 0, 1, 8}, {0, 3, 0}, 1), 1.0);
    EXPECT_EQ(SeriesValue(coils, ReadRange{0, 1, 0, 1, 8}, {0, 4, 0}, 1), std::nullopt);
}

TEST(ReadSample, SeriesTitlesNameAddressAndFormat) {
    EXPECT_EQ(SeriesTitle({2, 1, 13}), "40001 Float (AB CD)");
    EXPECT_EQ(SeriesTitle({3, 10000, 0}), "310000 Word");
    EXPECT_EQ(SeriesTitle({0, 5, 0}), "00005 (0/1)");
    EXPECT_EQ(SeriesTitle({1, 5, 0}), "10005 (0/1)");
}

} // namespace
