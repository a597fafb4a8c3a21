// Helpers shared by the master's source files (master*.cpp); not part of its interface.
#pragma once

#include "core/completeness.h"
#include "core/response.h"
#include "master/master_observer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::detail {

inline constexpr int kLoopWaitMs = 50;           // longest sleep between two looks at the link
inline constexpr std::size_t kEarlierIds = 1024; // identifiers of earlier requests still known

// Set while the receive loop polls the TCP link: a "Disconnected." notice raised by that
// poll is shown by the loop after the bytes that came before the close.
extern thread_local bool tlsLoopPoll;

inline std::int64_t Micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

} // namespace orvane::detail
