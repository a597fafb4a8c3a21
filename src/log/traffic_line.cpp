/*
 * Builds the header and data pieces of one log line from hex and count text supplied by the
 * caller. Direction picks the prefix, while merging the panes changes only the target.
 */
#include "log/traffic_line.h"

#include "core/hex.h"

namespace orvane {

std::string ByteCountText(std::size_t byteCount) {
    std::string text = "(";
    text += std::to_string(byteCount);
    text += "Byte)";
    return text;
}

TrafficLine MakeTrafficLine(const TrafficLineOptions& options, LogPane memo,
                            std::uint32_t showColor, std::uint32_t hintColor,
                            std::string_view hexText, std::string_view countText,
                            std::uint32_t nowTick, std::uint32_t startTick, const LocalTime& now) {
    TrafficLine line;
    // While merged, a sent frame targets RecInOut yet keeps its "TX:" prefix, since the prefix is
    // chosen from `memo`.
    line.Target = options.InOutAll ? LogPane::RecInOut : memo;

    std::string& header = line.Header.Text;
    header = memo == LogPane::SendOut ? "TX:" : "RX:";
    if (options.ShowTime) {
        header += TimeStamp(options.TimeStyle, nowTick, startTick, now);
    }
    if (options.ShowDataLen) {
        header += countText;
    }
    // Added whatever the options are, so a style ending in a blank leaves two when the count is
    // off.
    header += ' ';
    line.Header.Color = hintColor;

    line.Data.Text = GroupHexPairs(hexText, " ");
    line.Data.Text += "\r\n";
    line.Data.Color = showColor;
    return line;
}

} // namespace orvane
