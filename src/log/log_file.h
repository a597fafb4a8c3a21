// Log files: their names, the rich-text and plain-text writers, and the cut of a pane at its
// size limit.
//
// A log file is named DefaultDataPath + the work mode's name + the pane's tag + the local time
// "YYYYMMDD_HHNNSS" + ".Rtf" or ".Txt", e.g. "Data/Modbus RTU_In_20220830_090507.Rtf". A save
// never replaces an earlier file: when that name is taken (a second cut within the same second,
// or the save at close right after a cut), the time gets a counter, "_002", "_003", ..., so the
// names of one second sort in the order they were written. A file that cannot be written
// completely (disk full) is removed again, so no empty or partial log is left behind.
//
// ".Rtf" files carry a colour table and switch colours with \cf; every character outside ASCII
// is written as \uN with the fallback "?", so word processors keep the Chinese texts. ".Txt"
// files are UTF-8 without colours; line breaks stay as appended ("\r\n").
#pragma once

#include "log/log_document.h"
#include "log/time_format.h"
#include "log/traffic_line.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// "_Out_" for the send pane; "_InOut_" for the receive pane while merged, else "_In_".
std::string_view LogFileTag(LogPane pane, bool inOutAll);
// ".Rtf" when saveType, else ".Txt".
std::string_view LogFileExtension(bool saveType);
// The name without extension. A defaultDataPath without a trailing separator gets one; a work
// mode outside 0..7 contributes no name.
std::string LogFileBaseName(std::string_view defaultDataPath, int workMode, std::string_view tag,
                            const LocalTime& now);

// The document as rich text, and as plain UTF-8 text.
std::string ToRtf(const LogDocument& document);
std::string ToPlainText(const LogDocument& document);

// RichEditSaveFile: writes the document to fileName + the extension of saveType, replacing any
// file of that name only once the new one is complete (written beside it, then renamed over
// it). Never throws; false when the file could not be written completely, and then nothing of
// the attempt is left on disk.
bool RichEditSaveFile(const LogDocument& document, std::string_view fileName, bool saveType);

struct LogWriteResult {
    bool Written = false;
    std::string FileName; // the name written, or the first name tried
    int Error = 0;        // errno of the failure
};
// Writes `data` to a new file base + extension, or base + "_002" + extension, "_003", ...: the
// first of these names that does not exist yet (the file is created exclusively, so an earlier
// file is never replaced, not even one made at the same moment). A failed write removes the
// file it created.
LogWriteResult WriteNewLogFile(const std::string& base, std::string_view extension,
                               const std::string& data);

// What decides where and how a pane is saved.
struct LogSaveOptions {
    bool AutoSave = true;        // CB_AutoSave (checked and enabled)
    bool SaveType = true;        // true ".Rtf", false ".Txt"
    std::string DefaultDataPath; // the log folder, ending in a separator
    int WorkMode = 0;
};

struct LogSaveResult {
    bool Tried = false;   // a file was to be written
    bool Written = false; // and it was
    std::string FileName; // full name with extension when Tried
    int Error = 0;        // errno when it was not written
};

// Saves a pane under its tag and the time `now` when automatic saving is on and the pane holds
// text: the save of a cut, and the save of both panes when the window closes. The file is a new
// one (WriteNewLogFile).
LogSaveResult SavePaneLog(const LogDocument& document, LogPane pane, bool inOutAll,
                          const LogSaveOptions& options, const LocalTime& now);

struct LogCut {
    bool Cut = false;     // the document passed its limit and was emptied
    LogSaveResult Save;   // the save made before emptying it (or the failed one)
    bool Kept = false;    // the save failed: the document keeps its text and grows on
    bool Dropped = false; // the save failed, but the document had grown too far and was emptied
};

// The retry state of one pane after a failed save.
struct LogCutRetry {
    std::size_t NextAttempt = 0; // character count of the next save attempt; 0: no failure
};

// A pane whose save fails keeps its text up to this many times its limit (and at least
// kKeepMinimumCharacters); past that it is emptied as if saving were off, so a disk that stays
// full cannot exhaust the memory.
inline constexpr std::size_t kKeepLimitFactor = 16;
inline constexpr std::size_t kKeepMinimumCharacters = std::size_t{1} << 20;

// The size-limit check the pane runs after every insertion (RE_SendOutChange with AutoDelOut,
// RE_RecInOutChange with AutoDelIn). When the document holds more than limitUnits x 1024
// characters, all of it (the insertion that passed the limit included) is saved when automatic
// saving is on and then emptied, so the pane starts afresh with the next insertion. The panes
// check a traffic line once its header and bytes are both in, so a file always holds whole
// frames.
// A save that fails leaves the document as it is (Kept): nothing logged is thrown away because
// the disk is full or the folder has gone. With `retry`, the next attempt waits until the text
// has grown by another limit (without it, every call tries again); once the text passes the
// keep limit above it is emptied (Dropped).
LogCut CutAtLimit(LogDocument& document, std::int64_t limitUnits, LogPane pane, bool inOutAll,
                  const LogSaveOptions& options, const LocalTime& now,
                  LogCutRetry* retry = nullptr);

} // namespace orvane
