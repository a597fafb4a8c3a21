/*
 * Recognises log files by the shape of their names and deletes the oldest once a size or age limit
 * is passed. PruneLogFolder first collects the directory entries that IsLogFileName accepts, with
 * their times and sizes, then sorts them newest first and walks the list with a running total.
 * Listing and removing are separate passes, because whether a file fits the size limit depends on
 * all the newer ones.
 */
#include "log/log_prune.h"

#include "core/work_mode.h"

#include <algorithm>

namespace orvane {

namespace {

bool Digits(std::string_view s, std::size_t n) {
    return s.size() >= n && std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

// substr clamps the count, so an s shorter than the prefix just compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

bool IsLogFileName(std::string_view name) {
    // Stays empty when no mode and tag match, and the digit check below then refuses the name.
    std::string_view rest;
    for (const std::string_view mode : ModeNames) {
        // "Modbus RTU" is a prefix of "Modbus RTU Over TCP_IP": the tag must follow at once.
        if (!StartsWith(name, mode)) {
            continue;
        }
        const std::string_view after = name.substr(mode.size());
        for (const std::string_view tag : {"_Out_", "_In_", "_InOut_"}) {
            if (StartsWith(after, tag)) {
                rest = after.substr(tag.size());
            }
        }
        if (!rest.empty()) {
            break;
        }
    }
    // YYYYMMDD_HHNNSS
    if (!Digits(rest, 8) || rest.size() < 15 || rest[8] != '_' || !Digits(rest.substr(9), 6)) {
        return false;
    }
    rest.remove_prefix(15);
    // _NNN, three digits or more
    if (!rest.empty() && rest[0] == '_') {
        // n starts past the underscore and counts it: "_002" gives 4 and passes, "_02" gives 3 and
        // is refused.
        std::size_t n = 1;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
            ++n;
        }
        if (n < 4) {
            return false;
        }
        rest.remove_prefix(n);
    }
    return rest == ".Rtf" || rest == ".Txt";
}

LogPruneResult PruneLogFolder(const std::filesystem::path& folder, const LogKeepLimit& limit,
                              const std::vector<std::filesystem::path>& keep,
                              std::chrono::seconds settle, std::filesystem::file_time_type now) {
    namespace fs = std::filesystem;
    LogPruneResult result;
    if (!limit.On()) {
        return result;
    }
    try {
        struct Entry {
            fs::path path;
            fs::file_time_type time;
            std::uint64_t size;
            bool keep;
        };
        std::vector<Entry> files;
        std::error_code ec;
        // A folder that cannot be opened sets ec, so the loop never starts. An error midway ends
        // the listing, and the files found so far are still judged.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            std::error_code e;
            // symlink_status: a link is never followed, nor removed.
            if (!fs::is_regular_file(it->symlink_status(e)) || e ||
                !IsLogFileName(p.filename().string())) {
                continue;
            }
            const fs::file_time_type time = fs::last_write_time(p, e);
            const std::uintmax_t size = e ? 0 : fs::file_size(p, e);
            if (e) {
                continue; // gone meanwhile
            }
            // With a settle of 10 s, a file modified 4 s ago is kept, and so is one whose time
            // lies ahead of now.
            bool kept = time > now - settle;
            for (const fs::path& k : keep) {
                kept = kept || fs::equivalent(k, p, e);
            }
            files.push_back({p, time, size, kept});
        }
        // Newest first.
        std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
            return a.time != b.time ? a.time > b.time : a.path.filename() > b.path.filename();
        });
        // 5 MegaBytes become 5,242,880 bytes; max keeps a negative setting from turning into a
        // huge unsigned one.
        const std::uint64_t maxBytes = std::uint64_t(std::max(0, limit.MegaBytes)) << 20;
        const fs::file_time_type oldest = now - std::chrono::hours(24) * std::max(0, limit.Days);
        std::uint64_t total = 0;
        for (const Entry& f : files) {
            // Removed files stay in the total, so once it passes the limit no older file can slip
            // in. With 1 MB (1,048,576) and files of 600,000, 600,000 and 100,000 bytes, the
            // totals 1,200,000 and 1,300,000 condemn both the second and the third.
            total += f.size;
            const bool tooMany = limit.MegaBytes > 0 && total > maxBytes;
            const bool tooOld = limit.Days > 0 && f.time < oldest;
            if (f.keep || !(tooMany || tooOld)) {
                result.KeptBytes += f.size;
                continue;
            }
            std::error_code e;
            if (fs::remove(f.path, e)) {
                result.Removed.push_back(f.path);
            } else {
                ++result.Failed;
                result.KeptBytes += f.size;
            }
        }
    } catch (...) {
        // Only an allocation failure gets here: the folder is left as it is.
    }
    return result;
}

} // namespace orvane
