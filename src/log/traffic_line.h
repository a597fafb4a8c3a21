// One traffic line of the log panes as data: which pane it goes to and its two coloured pieces.
//
// A line is a grey header (direction "TX:" or "RX:", optional time stamp, optional byte count,
// one blank, nothing between them) followed by the frame's bytes as hex pairs separated by
// blanks and "\r\n", in the colour of the direction. The pane appends the header without
// scrolling and the bytes with scrolling, checking its size limit after each of the two.
#pragma once

#include "log/time_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// The two panes: RE_SendOut (frames sent) and RE_RecInOut (frames received, link events,
// errors, and everything while the panes are merged).
enum class LogPane { SendOut, RecInOut };

// Colours are Windows colour values 0x00BBGGRR.
struct ColouredText {
    std::string Text; // UTF-8
    std::uint32_t Color = 0;
};

// The display page's settings that shape a line.
struct TrafficLineOptions {
    bool ShowTime = false;   // CB_ShowTime
    int TimeStyle = 2;       // CbB_TimeStyle item index
    bool ShowDataLen = true; // CB_DataLen
    bool InOutAll = false;   // CB_InOutAll
};

struct TrafficLine {
    LogPane Target = LogPane::SendOut;
    ColouredText Header; // in the hint colour
    ColouredText Data;   // in the colour of the direction
};

// The byte-count text of a frame: "(", the decimal count, "Byte)", as (8Byte).
std::string ByteCountText(std::size_t byteCount);

// The line of RichEditAddTxt. `memo` is the direction (SendOut for a frame sent, RecInOut for a
// frame received; it stays the direction while merged), `hexText` the frame as hex text without
// separators, `countText` the byte-count text, `nowTick`/`startTick` the tick count now and at
// the window's creation, `now` the local time.
TrafficLine MakeTrafficLine(const TrafficLineOptions& options, LogPane memo,
                            std::uint32_t showColor, std::uint32_t hintColor,
                            std::string_view hexText, std::string_view countText,
                            std::uint32_t nowTick, std::uint32_t startTick, const LocalTime& now);

} // namespace orvane
