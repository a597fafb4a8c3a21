// What the window says when its log folder cannot be written (read-only, missing, not a
// folder): the folder and the system's reason, once at start in RzStatusPane2 and the receive
// pane, so logs that are not saved are no secret. Recordings go to that folder all the same
// and fail there with their own notice; they never move somewhere else unsaid.
#pragma once

#include <QString>
#include <filesystem>

namespace orvane {

// The notice for `folder`, or an empty text when files can be made in it.
QString DataFolderNotice(const std::filesystem::path& folder);

// Where recordings go: the layout's log folder, or `fallback` (the log path) without one.
std::string RecordingFolder(const std::filesystem::path& logFolder, const std::string& fallback);

} // namespace orvane
