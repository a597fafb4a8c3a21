// Log files: their names, the rich-text and plain-text writers, and the cut of a pane at its
// size limit.
//
// A log file is named DefaultDataPath + the work mode's name + the pane's tag + the local time
// "YYYYMMDD_HHNNSS" + ".Rtf" or ".Txt", e.g. "Data/Modbus RTU_In_20220830_090507.Rtf". A file of
// the same name is overwritten, so two cuts within one second write one file.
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
// file of that name. Never throws; false when the file could not be written completely (the
// caller carries on as if it had been: a log that cannot be saved is simply lost).
bool RichEditSaveFile(const LogDocument& document, std::string_view fileName, bool saveType);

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
};

// Saves a pane under its tag and the time `now` when automatic saving is on and the pane holds
// text: the save of a cut, and the save of both panes when the window closes.
LogSaveResult SavePaneLog(const LogDocument& document, LogPane pane, bool inOutAll,
                          const LogSaveOptions& options, const LocalTime& now);

struct LogCut {
    bool Cut = false;   // the document passed its limit and was emptied
    LogSaveResult Save; // the save made before emptying it
};

// The size-limit check the pane runs after every insertion (RE_SendOutChange with AutoDelOut,
// RE_RecInOutChange with AutoDelIn). When the document holds more than limitUnits x 1024
// characters, all of it (the insertion that passed the limit included) is saved when automatic
// saving is on and then emptied, so the pane starts afresh with the next insertion. A cut after
// the header of a line therefore ends the file with that header, and the emptied pane starts
// with the line's bytes. A failed save empties the document all the same.
LogCut CutAtLimit(LogDocument& document, std::int64_t limitUnits, LogPane pane, bool inOutAll,
                  const LogSaveOptions& options, const LocalTime& now);

} // namespace orvane
