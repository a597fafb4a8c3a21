// Every cell text of a full holding-register grid: 120 rows, the three fixed columns and the
// six format columns with their start-up formats, one decimal place.
#include "core/formats.h"
#include "core/hash_table.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace {

constexpr int kRows = 120;
constexpr std::int64_t kFirst = 1;

void FillTable(orvane::THashTable& t) {
    std::uint32_t x = 12345;
    for (int i = 0; i < kRows; ++i) {
        x = x * 1103515245u + 12345u; // varied values: integers, floats, NaNs, big doubles
        t.PutNum(static_cast<std::uint32_t>(kFirst + i),
                 orvane::TVariant::FromInt(static_cast<std::int32_t>(x >> 16)));
    }
}

void BM_HoldingGridCells(benchmark::State& state) {
    orvane::THashTable table(120);
    FillTable(table);
    const orvane::ColTypeArray cols = orvane::DefaultHoldingColTypes();
    const int rowCount = kRows + 1; // with the header row
    std::size_t chars = 0;
    for (auto _ : state) {
        for (int r = 1; r <= kRows; ++r) {
            const std::int64_t number = kFirst + r - 1;
            orvane::RegisterRowTexts fixed = orvane::RegisterFixedTexts(table, number);
            benchmark::DoNotOptimize(fixed);
            chars += fixed.Dec.size();
            for (int k = 1; k < orvane::kColTypeCount; ++k) {
                std::string cell =
                    orvane::GridCellText(table, number, r, rowCount, cols[k].id, 1, ".");
                benchmark::DoNotOptimize(cell);
                chars += cell.size();
            }
        }
    }
    benchmark::DoNotOptimize(chars);
    state.counters["cells"] = benchmark::Counter(static_cast<double>(kRows * 9));
}
BENCHMARK(BM_HoldingGridCells)->Unit(benchmark::kMicrosecond);

} // namespace
