// CRC-16 and LRC over a 256-byte frame given as hex text, the form every frame takes before
// it is checked or sent.
#include "core/hex.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string Frame256() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    return orvane::BytesToHex(bytes);
}

void BM_HexCRC16_256(benchmark::State& state) {
    const std::string frame = Frame256();
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::HexCRC16(frame));
    }
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_HexCRC16_256);

void BM_HexLRC_256(benchmark::State& state) {
    const std::string frame = Frame256();
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::HexLRC(frame));
    }
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_HexLRC_256);

// A received RTU frame of 256 bytes (254 of body, 2 of CRC) through the frame check.
void BM_MdCRC_256(benchmark::State& state) {
    std::string frame = Frame256().substr(0, 508);
    frame += orvane::HexCRC16(frame);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::MdCRC(frame));
    }
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_MdCRC_256);

} // namespace
