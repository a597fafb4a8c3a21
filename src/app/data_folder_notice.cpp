/*
 * Tests whether a log folder accepts new files by actually making one there, and turns a failure
 * into a sentence for the user with the folder and the system's reason. A separate helper picks
 * the folder for recordings and does no such test.
 */
#include "app/data_folder_notice.h"

#include "transport/serial_posix.h" // SystemErrorText

#include <QCoreApplication>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>

namespace orvane {

namespace {

// 0 when a file can be made in the folder (made and removed again), else the errno of the
// step that failed.
int FolderProblem(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return ec.value();
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        return ENOTDIR;
    }
    std::random_device rd;
    // The random suffix together with O_EXCL keeps the probe from opening a file that is already
    // there.
    const std::filesystem::path probe = folder / (".orvane-probe-" + std::to_string(rd()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

} // namespace

QString DataFolderNotice(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return {};
    }
    const int problem = FolderProblem(folder);
    if (problem == 0) {
        return {};
    }
    // Both texts go in with one arg() call, so a "%2" inside the folder's name is not itself
    // replaced.
    return QCoreApplication::translate("TDataFolderNotice",
                                       "日志文件夹 %1 无法写入（%2），收发日志不会自动保存。")
        .arg(QString::fromStdString(folder.string()),
             QString::fromStdString(serial::SystemErrorText(problem)));
}

std::string RecordingFolder(const std::filesystem::path& logFolder, const std::string& fallback) {
    return logFolder.empty() ? fallback : logFolder.string();
}

} // namespace orvane
