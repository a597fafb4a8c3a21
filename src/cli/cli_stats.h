// The counts of orvane-cli's summary: requests, answers, timeouts, errors and response times.
// Kept by the command line until the master keeps link statistics of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvane::cli {

struct CliStatistics {
    std::uint64_t Requests = 0;
    std::uint64_t Answers = 0; // answers that passed their check, exceptions included
    std::uint64_t Timeouts = 0;
    std::uint64_t Errors = 0; // failed checks and lengths, hand-overs that failed
    double MinMs = 0;
    double MaxMs = 0;
    double SumMs = 0;

    void Answer(double ms) {
        MinMs = Answers == 0 ? ms : std::min(MinMs, ms);
        MaxMs = Answers == 0 ? ms : std::max(MaxMs, ms);
        SumMs += ms;
        ++Answers;
    }

    std::string Summary() const {
        char buf[256];
        if (Answers == 0) {
            std::snprintf(buf, sizeof buf, "requests %llu, answers 0, timeouts %llu, errors %llu",
                          static_cast<unsigned long long>(Requests),
                          static_cast<unsigned long long>(Timeouts),
                          static_cast<unsigned long long>(Errors));
        } else {
            std::snprintf(
                buf, sizeof buf,
                "requests %llu, answers %llu, timeouts %llu, errors %llu, "
                "response time min %.3f ms, mean %.3f ms, max %.3f ms",
                static_cast<unsigned long long>(Requests), static_cast<unsigned long long>(Answers),
                static_cast<unsigned long long>(Timeouts), static_cast<unsigned long long>(Errors),
                MinMs, SumMs / static_cast<double>(Answers), MaxMs);
        }
        return buf;
    }
};

} // namespace orvane::cli
