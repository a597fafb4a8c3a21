// A folder that the test process cannot write into, whoever runs it: a mode of 0555 for an
// ordinary user; for root (who writes through any mode) a read-only bind mount of the folder
// onto itself. Ready() is false where neither works; the test then skips.
#pragma once

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace orvane::test {

class ReadOnlyFolder {
public:
    // Makes `folder` (which must exist, holding what the test needs) read-only.
    explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(folder_,
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                        ec);
        if (!Writable()) {
            ready_ = true;
            return;
        }
        const char* p = folder_.c_str();
        if (::mount(p, p, nullptr, MS_BIND, nullptr) == 0) {
            mounted_ = true;
            if (::mount(nullptr, p, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
                ready_ = !Writable();
            }
        }
    }
    ~ReadOnlyFolder() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
        std::error_code ec;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Ready() const { return ready_; }

private:
    bool Writable() const {
        const std::filesystem::path probe = folder_ / ".probe";
        bool ok = static_cast<bool>(std::ofstream(probe));
        std::error_code ec;
        std::filesystem::remove(probe, ec);
        return ok;
    }

    std::filesystem::path folder_;
    bool mounted_ = false;
    bool ready_ = false;
};

} // namespace orvane::test
