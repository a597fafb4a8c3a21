// Interpreting a 120-register 03H response and storing it in the holding-register table:
// the largest register read the read button sends, in the MBAP and the CRC envelope. The
// figure to keep under is 50 microseconds per response. And the largest coil read, 01H of
// 1920 coils (240 data bytes) into the coil table, the most values one answer stores.
#include "core/framing.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/response.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using namespace orvane;

// Register i carries i * 523 + 17, high byte first: i = 0 gives 0011 and i = 119 gives 62254,
// F32E. No value reaches 65536, so the 120 values are all different, and the last one would read
// 2EF3 if its bytes were swapped.
std::string Response120(WorkMode mode) {
    std::string body = "0103F0"; // slave 1, 03H, 240 data bytes
    for (int i = 0; i < 120; ++i) {
        const int v = (i * 523 + 17) & 0xFFFF;
        body += BytesToHex(std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)});
    }
    return FrameHex(mode, body, 0);
}

// Builds the answer once, outside the timed loop, so only the interpreting and storing, with the
// making and freeing of the outcome, is measured. The tables and marks are shared by all
// iterations: each one stores the same 120 numbers again.
void Interpret(benchmark::State& state, WorkMode mode) {
    const std::string hex = Response120(mode);
    std::array<std::unique_ptr<THashTable>, kAreaCount> tables = {
        std::make_unique<THashTable>(1920), std::make_unique<THashTable>(1920),
        std::make_unique<THashTable>(120), std::make_unique<THashTable>(120)};
    HoldingEditMarkArray holdingMarks{};
    CoilEditMarkArray coilMarks{};
    int coilByteRatio = 0;
    int recLen = 0;
    // Holds raw pointers into `tables`, which keeps ownership and must outlive it. The order
    // counts: index 2 receives the 03H values, index 0 the 01H coils.
    ResponseTargets targets{{tables[0].get(), tables[1].get(), tables[2].get(), tables[3].get()},
                            holdingMarks,
                            coilMarks,
                            coilByteRatio,
                            recLen};
    ResponseContext ctx;
    ctx.Mode = mode;
    // The 120 must match the F0 (240 bytes, two per register) in the answer.
    ctx.Req = RequestState{1, 120, 1, 0};
    for (auto _ : state) {
        ResponseOutcome out = TranReceiveData(hex, ctx, targets);
        benchmark::DoNotOptimize(out);
    }
    // Looks at the state left by the last iteration. Register i lands at number i + 1, so number
    // 120 must hold the value of i = 119, 62254, read back unsigned.
    if (recLen != 120 || tables[2]->GetNum(120).ToInt() != ((119 * 523 + 17) & 0xFFFF)) {
        state.SkipWithError("the response was not stored");
    }
    // Two hex digits make one byte, so the rate covers the whole frame with its envelope: 3 + 240
    // + 2 = 245 bytes in RTU.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(hex.size() / 2));
}

// 240 data bytes of eight coils make 1920. The first byte is 0B, so coils 1, 2 and 4 are on and 3
// is off.
std::string Response1920Coils(WorkMode mode) {
    std::string data;
    for (int i = 0; i < 240; ++i) {
        data += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    return FrameHex(mode, "0101F0" + BytesToHex(data), 0);
}

void InterpretCoils(benchmark::State& state, WorkMode mode) {
    const std::string hex = Response1920Coils(mode);
    std::array<std::unique_ptr<THashTable>, kAreaCount> tables = {
        std::make_unique<THashTable>(1920), std::make_unique<THashTable>(1920),
        std::make_unique<THashTable>(120), std::make_unique<THashTable>(120)};
    HoldingEditMarkArray holdingMarks{};
    CoilEditMarkArray coilMarks{};
    int coilByteRatio = 0;
    // Ends as 240 here, the data bytes and not the coils, whereas the register read leaves the
    // register count, 120.
    int recLen = 0;
    ResponseTargets targets{{tables[0].get(), tables[1].get(), tables[2].get(), tables[3].get()},
                            holdingMarks,
                            coilMarks,
                            coilByteRatio,
                            recLen};
    ResponseContext ctx;
    ctx.Mode = mode;
    ctx.Req = RequestState{1, 1920, 1, 0};
    for (auto _ : state) {
        ResponseOutcome out = TranReceiveData(hex, ctx, targets);
        benchmark::DoNotOptimize(out);
    }
    // Coil 1920 is bit 7 of data byte 239: (239 * 37 + 11) & 0xFF = 0x96, bit 7 on.
    if (recLen != 240 || !tables[0]->GetNum(1920).IsBool() || !tables[0]->GetNum(1920).ToBool()) {
        state.SkipWithError("the response was not stored");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(hex.size() / 2));
}

// The one mode both frames the answer and tells the interpreter how to unwrap it, so the two
// cannot disagree.
void BM_Response01H_1920_Tcp(benchmark::State& state) {
    InterpretCoils(state, WorkMode::ModbusTcp);
}
void BM_Response01H_1920_Rtu(benchmark::State& state) {
    InterpretCoils(state, WorkMode::ModbusRtu);
}
BENCHMARK(BM_Response01H_1920_Tcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Response01H_1920_Rtu)->Unit(benchmark::kMicrosecond);

void BM_Response03H_120_Tcp(benchmark::State& state) {
    Interpret(state, WorkMode::ModbusTcp);
}
void BM_Response03H_120_Rtu(benchmark::State& state) {
    Interpret(state, WorkMode::ModbusRtu);
}
void BM_Response03H_120_Ascii(benchmark::State& state) {
    Interpret(state, WorkMode::ModbusAscii);
}
BENCHMARK(BM_Response03H_120_Tcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Response03H_120_Rtu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Response03H_120_Ascii)->Unit(benchmark::kMicrosecond);

} // namespace
