// The window's words for what the master reports as values (master/master_events.h): the
// status panes' texts and colours and the receive pane's notice lines, all composed here.
//
// The texts are the window's own, in Chinese, as the status panes and logs have always shown
// them; the controller passes each through CoreText() (view/core_text.h), whose catalogue
// holds their patterns for the English interface. orvane-cli and the tests read the values
// themselves and never these texts.
#pragma once

#include "core/response.h"
#include "master/master_events.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// One status pane's text and whether it shows in red.
struct TStatusText {
    std::string Text;
    bool Error = false;
    friend bool operator==(const TStatusText&, const TStatusText&) = default;
};

inline constexpr std::string_view kChecksumErrorText = "Modbus 服务器返回数据检验错误";
inline constexpr std::string_view kLengthErrorText = "Modbus 服务器返回数据长度不规范";

// Explanation of an exception code, indexed by the code; codes 7, 9 and 0 have none.
extern const std::array<std::string_view, 12> ExceptionTexts;
std::string_view ExceptionText(int code); // "" outside 1..11
// Status title of an exception reply by its function byte (81H..86H, 8FH, 90H, 96H, 97H);
// "" for any other byte, whose title is made from the function's number.
std::string_view ExceptionTitle(int functionByte);

// The status texts of the answers that do not fit (the length text is kLengthErrorText).
std::string FunctionMismatchText(int answered, int requested);
std::string EchoMismatchText(int function);
// The status text of a response timeout of `timeoutMs` (whole seconds, halves to even);
// notFitting: an answer came during the wait that did not fit the request.
std::string TimeoutText(int timeoutMs, bool notFitting);

// The error pane's line for what the frame that ended a wait says (nothing for Kind None).
std::optional<TStatusText> AnswerStatus(const AnswerNote& note);
// The error pane's line at the end of a wait: the answer's, or the timeout's; nothing for a
// probe (the scanner shows its own results) or a link closed during the wait.
std::optional<TStatusText> RequestEndStatus(const TRequestEnd& end);

// The link pane's text when a link opened or closed ("127.0.0.1:502 连接成功！").
TStatusText LinkStateText(const TLinkState& state);

// What a link failure shows: a receive pane line (red, ends in CR LF; empty for none) and the
// texts of the link and error panes (empty: the pane keeps its text).
struct TLinkFailureText {
    std::string ReceiveLine;
    std::string LinkPane;
    std::string ErrorPane;
};
TLinkFailureText LinkFailureTexts(const TLinkFailure& failure);

// The receive pane's line of a notice of the link component (CR LF at its end), and whether
// it shows in the hint colour (a stale lock file) rather than the error colour.
struct TNoticeLine {
    std::string Text;
    bool Hint = false;
};
TNoticeLine LinkNoticeLine(const TLinkNotice& notice);
// The receive pane's hint line of a frame passed over (CR LF at its end); empty for a reason
// the window does not tell (a frame for another slave or transaction filtered out).
std::string DroppedFrameLine(TDropReason reason);
// The error pane's text of a request refused because too many wait.
std::string RequestRefusedText();
// SerialErrorTexts: the text of one line-error flag of the serial component (CE_ bits), or
// null when the value is no single flag of the table (several flags at once show nothing).
const char* SerialErrorText(std::uint32_t eventMask);
// The error pane's text of line errors ("4:奇偶检验错误。"); nothing without a text.
std::optional<std::string> SerialLineErrorText(std::uint32_t eventMask);

// The receive pane's line of a network error the receive loop recovers from (CR LF at its end).
std::string NetErrorText(const std::string& message);

} // namespace orvane
