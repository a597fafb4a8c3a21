// Keeping the log folder in bounds over long runs: at 1000 reads a second the panes are cut
// and saved about once a second (some 0.7 GB and 6,000 files an hour). Optionally only the
// newest log files are kept, by their total size or by their age; off by default.
//
// Only the program's own log files are ever removed: regular files directly in the folder
// whose names are a work mode's name, a pane's tag ("_Out_", "_In_", "_InOut_"), a local time
// YYYYMMDD_HHNNSS, an optional counter ("_002") and ".Rtf" or ".Txt", exactly as the panes
// write them (log/log_file.h). Recordings ("_Values_" .csv), captures, the settings file,
// anything in a sub-folder, a symlink and every other name stay.
//
// A file may still be being written (a log save of another running instance sharing the
// folder writes under the final name): files modified within the last `settle` and the files
// named in `keep` (the save that has just been made) are never removed, though they count
// towards the size. "Newest" goes by the modification time, then by name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct LogKeepLimit {
    std::int32_t MegaBytes = 0; // keep the newest files up to this total; 0: no size limit
    std::int32_t Days = 0;      // keep files modified within this many days; 0: no age limit
    bool On() const { return MegaBytes > 0 || Days > 0; }
};

// Whether `name` (a file name, no folder) is one of the program's log files.
bool IsLogFileName(std::string_view name);

struct LogPruneResult {
    std::vector<std::filesystem::path> Removed;
    std::uint64_t KeptBytes = 0; // of the log files left
    int Failed = 0;              // removals the system refused
};

// Removes the oldest log files of `folder` beyond `limit`, as said above; nothing when the
// limit is off. Never throws.
LogPruneResult
PruneLogFolder(const std::filesystem::path& folder, const LogKeepLimit& limit,
               const std::vector<std::filesystem::path>& keep = {},
               std::chrono::seconds settle = std::chrono::seconds(10),
               std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

} // namespace orvane
