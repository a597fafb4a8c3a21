/*
 * Turns the results of Modbus requests and of the link into the Chinese texts for the status bar
 * and the receive log. The functions keep no state: each builds its text from its arguments and
 * from constant tables. A finished request enters at RequestEndStatus, which words a timeout
 * itself and passes other outcomes on to AnswerStatus; that in turn draws on the exception tables
 * and the mismatch texts. Link failures go through LinkFailureTexts, which fills up to three texts
 * for different places. Status texts carry a flag that is true for failures, and log lines bring
 * their own CR LF.
 */
#include "app/outcome_text.h"

#include "app/tls_texts.h"
#include "core/formats.h"
#include "core/hex.h"
#include "transport/socket_error.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>

namespace orvane {

// Indexed directly by exception code, so the position of an entry is its meaning. The empty
// entries at 0, 7 and 9 hold the places of codes without a text; removing one would shift all
// later texts.
const std::array<std::string_view, 12> ExceptionTexts = {
    "",
    "服务器不接受的功能码(该寄存器区域不存在)",
    "服务器不接受的数据地址(或长度超限)",
    "服务器不接受的数据值",
    "从站设备故障",
    "确认",
    "从属设备忙",
    "",
    "存储奇偶性差错",
    "",
    "不可用网关路径",
    "网关目标设备响应失败",
};

// Gives an empty view for a code outside 1 to 11, as for the gaps in the table, so the code of an
// answer can be passed in unchecked.
std::string_view ExceptionText(int code) {
    return code >= 1 && code < static_cast<int>(ExceptionTexts.size())
               ? ExceptionTexts[static_cast<std::size_t>(code)]
               : std::string_view{};
}

// Expects the function byte as an exception answer carries it, with the top bit set: 0x83 is the
// refusal of function 03H. An empty result tells AnswerStatus to build a general title.
std::string_view ExceptionTitle(int functionByte) {
    switch (functionByte) {
    case 0x81:
        return "01H功能码 读线圈(0xxxx) 异常!--";
    case 0x82:
        return "02H功能码 读输入离散量 (1xxxx) 异常!--";
    case 0x83:
        return "03H功能码 读取多个保持寄存器 (4xxxx) 异常!--";
    case 0x84:
        return "04H功能码 读输入寄存器 (3xxxx) 异常!--";
    case 0x85:
        return "05H功能码 写单个线圈 (0xxxx) 异常!--";
    case 0x86:
        return "06H功能码 写单个保持寄存器 (4xxxx) 异常!--";
    case 0x8F:
        return "0FH功能码 写多个线圈 (0xxxx) 异常!--";
    case 0x90:
        return "10H功能码 写多个保持寄存器 (4xxxx) 异常!--";
    case 0x96:
        return "16H功能码 屏蔽写保持寄存器 异常!--";
    case 0x97:
        return "17H功能码 读写多个保持寄存器 异常!--";
    default:
        return {};
    }
}

namespace {

// Area codes shown in front of addresses (00001, 10001, 40001, 30001), by area.
constexpr std::array<int, 4> kAreaCodes = {0, 1, 4, 3};

// Two upper-case digits of the low eight bits; higher bits are dropped, so 0x10 gives "10" and
// 0x103 gives "03".
std::string HexByte(int v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(v >> 4) & 0xF], kDigits[v & 0xF]};
}

// Quotient rounded to the nearest integer, halves to the even neighbour; divisor > 0.
int DivRoundHalfEven(int dividend, int divisor) {
    const int q = dividend / divisor;
    // Doubling the rest compares it with half the divisor without fractions. For 2500 / 1000, q is
    // 2 and the doubled rest equals 1000: a tie, and as 2 is even it stays 2. 3500 gives 4, 2501
    // gives 3. The dividend must not be negative; TimeoutText clamps it first.
    const int twiceRest = 2 * (dividend % divisor);
    if (twiceRest > divisor || (twiceRest == divisor && q % 2 == 1)) {
        return q + 1;
    }
    return q;
}

// Area 2 gives 4 and area 3 gives 3, so the code is not the area number itself. An area outside 0
// to 3 gives -1.
int AreaCode(int area) {
    return area >= 0 && area < 4 ? kAreaCodes[static_cast<std::size_t>(area)] : -1;
}

} // namespace

std::string FunctionMismatchText(int answered, int requested) {
    return "Modbus 服务器返回的功能码" + HexByte(answered) + "H与请求的功能码" +
           HexByte(requested) + "H不符";
}

std::string TimeoutText(int timeoutMs, bool notFitting) {
    // Whole seconds, a half to the even neighbour (0.5 s shows 0, 1.5 s shows 2).
    const std::string seconds = std::to_string(DivRoundHalfEven(std::max(0, timeoutMs), 1000));
    // `notFitting` separates a server that stayed silent from one whose answers did not match the
    // request.
    return notFitting ? "Modbus 服务器在" + seconds + "秒内无相符的应答（收到的应答与请求不符）"
                      : "Modbus 服务器在" + seconds + "秒内无应答";
}

std::string EchoMismatchText(int function) {
    return "Modbus 服务器返回的" + HexByte(function) + "H写入应答与请求的地址或数值不符";
}

// Words one answer note for the status bar; nullopt means there is nothing to show.
std::optional<TStatusText> AnswerStatus(const AnswerNote& n) {
    // Worked out before the switch, for whatever kind, but used by the two read cases alone. The
    // write cases pass a fixed area code, since their function already settles the area.
    const std::string address = CalcShowAddrTxt(n.Address, AreaCode(n.Area));
    switch (n.Kind) {
    case AnswerNoteKind::None:
        return std::nullopt;
    case AnswerNoteKind::ReadBits:
        return TStatusText{(n.Area == 0 ? std::string("01H功能码读取线圈(0xxxx)，返回")
                                        : std::string("02H功能码读取离散输入寄存器(1xxxx)，返回")) +
                               address + "开始连续" + std::to_string(n.Quantity) + "位状态",
                           false};
    case AnswerNoteKind::ReadRegisters:
        return TStatusText{
            (n.Area == 2 ? std::string("03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回")
                         : std::string("04H功能码读取输入寄存器(Input Register)(3xxxx)，返回")) +
                address + "开始连续" + std::to_string(n.Quantity) + "位数据",
            false};
    case AnswerNoteKind::WriteCoil:
        // Any value other than 0 counts as a set coil.
        return TStatusText{"05H功能码写单个线圈寄存器(Output Coil)(0xxxx)，返回" +
                               CalcShowAddrTxt(n.Address, 0) + "位为" + BoolToText(n.Value != 0),
                           false};
    case AnswerNoteKind::WriteRegister:
        return TStatusText{"06H功能码写单个保持寄存器(Holding Register)(4xxxx)，设置" +
                               CalcShowAddrTxt(n.Address, 4) + "为" + std::to_string(n.Value),
                           false};
    case AnswerNoteKind::WriteCoils:
        return TStatusText{"0FH功能码写多个线圈寄存器(Output Coil)(0xxxx)，写入" +
                               CalcShowAddrTxt(n.Address, 0) + "开始的连续" +
                               std::to_string(n.Quantity) + "位 ",
                           false};
    case AnswerNoteKind::WriteRegisters:
        return TStatusText{"10H功能码写多个保持寄存器(Holding Register)(4xxxx)，写入" +
                               CalcShowAddrTxt(n.Address, 4) + "开始的连续" +
                               std::to_string(n.Quantity) + "个数据 ",
                           false};
    case AnswerNoteKind::Exception: {
        std::string title(ExceptionTitle(n.Function));
        // Functions without a title of their own get one from their number with the exception bit
        // masked off: 0xAB becomes "2BH功能码 异常!--". If the exception code has no text either, the
        // line ends after the dashes.
        if (title.empty()) {
            title = HexByte(n.Function & 0x7F) + "H功能码 异常!--";
        }
        return TStatusText{title + std::string(ExceptionText(n.ExceptionCode)), true};
    }
    case AnswerNoteKind::OtherFunction:
        return TStatusText{FunctionMismatchText(n.Function, n.RequestedFunction), true};
    case AnswerNoteKind::EchoMismatch:
        return TStatusText{EchoMismatchText(n.Function), true};
    case AnswerNoteKind::LengthFailure:
        return TStatusText{std::string(kLengthErrorText), true};
    case AnswerNoteKind::CheckFailure:
        return TStatusText{std::string(kChecksumErrorText), true};
    }
    // Reached only by a kind that no case names.
    return std::nullopt;
}

// Decides whether the end of a request shows at all. Probes are silent whatever their outcome, so
// this test has to come before the switch.
std::optional<TStatusText> RequestEndStatus(const TRequestEnd& end) {
    if (end.Probe) {
        return std::nullopt;
    }
    switch (end.Outcome) {
    case TRequestOutcome::Timeout:
        return TStatusText{TimeoutText(end.TimeoutMs, end.NotFittingSeen), true};
    case TRequestOutcome::LinkClosed:
        return std::nullopt;
    // The remaining outcomes are worded by the answer note, which may still give nullopt for kind
    // None.
    default:
        return AnswerStatus(end.Answer);
    }
}

TStatusText LinkStateText(const TLinkState& state) {
    return state.Open ? TStatusText{state.Link + " 连接成功！", false}
                      : TStatusText{state.Link + " 断开连接!", true};
}

// The flag is set for a stale lock only; other notices are plain lines.
TNoticeLine LinkNoticeLine(const TLinkNotice& notice) {
    return {notice.Text + "\r\n", notice.Kind == TLinkNoticeKind::StaleLock};
}

std::string DroppedFrameLine(TDropReason reason) {
    switch (reason) {
    case TDropReason::Late:
        return QCoreApplication::translate("TModbusMaster", "迟到的应答，已丢弃").toStdString() +
               "\r\n";
    case TDropReason::NotFitting:
        return QCoreApplication::translate("TModbusMaster", "与请求不符的应答，已丢弃")
                   .toStdString() +
               "\r\n";
    // Other reasons give an empty string without even a line end, so a caller can tell that there
    // is no line to log.
    default:
        return {};
    }
}

std::string RequestRefusedText() {
    return QCoreApplication::translate("TModbusMaster", "请求过多，本次请求未发送").toStdString();
}

namespace {
// Keyed by single bits of the event mask, in ascending order; the search does not depend on that
// order.
const std::array<std::pair<std::uint32_t, const char*>, 11> kSerialErrorTexts{{
    {1, "输入缓冲区字符溢出，或在收到文件接收结束表示符后，又接到字符。"},
    {2, "缓冲区字符溢出，有数据丢失。"},
    {4, "奇偶检验错误。"},
    {8, "检测到有个侦差错."},
    {16, "硬件检测到有个终止条件."},
    {256, "在输出缓冲区已满的情况下，尝试输出字符。"},
    {512, "仅用于win95: 有相应设备使用时间事件超时."},
    {1024, "设备通信中出现一个I/O错误."},
    {2048, "仅用于win95: 没有选择相应的驱动."},
    {4096, "仅用于win95: 相应的驱动超出了文件的范围。"},
    {32768, "要求的模式不支持, 或hFile 句柄的参数是非法的。"},
}};
} // namespace

// Compares the whole mask, not its bits: 4 finds the parity text, while 6 (2 and 4 together)
// matches no entry and gives nullptr.
const char* SerialErrorText(std::uint32_t mask) {
    for (const auto& [value, text] : kSerialErrorTexts) {
        if (value == mask) {
            return text;
        }
    }
    return nullptr;
}

// Puts the number in front of the text, so mask 4 reads "4:奇偶检验错误。"; a mask without a text gives
// nullopt.
std::optional<std::string> SerialLineErrorText(std::uint32_t eventMask) {
    if (const char* text = SerialErrorText(eventMask)) {
        return std::to_string(eventMask) + ":" + text;
    }
    return std::nullopt;
}

std::string NetErrorText(const std::string& message) {
    // 10054 is the Winsock code for a connection reset by the peer. It is recognised by the
    // wording of the message, so this search string must agree with the text the socket layer
    // produces.
    if (message.find("Socket Error # 10054") != std::string::npos) {
        return "接收-连接中断，重试中！\r\n";
    }
    return "接收-连接异常（" + message + "），重试中！\r\n";
}

// The first matching branch wins, so the order counts: a failure during sending or receiving is
// worded as such even if Lost, Serial or Tls is set too. Texts a branch does not assign keep their
// initial value.
TLinkFailureText LinkFailureTexts(const TLinkFailure& f) {
    TLinkFailureText t;
    if (f.WhileSending || f.WhileReceiving) {
        // Only the log line is set here; the link and error panes get no text from this branch.
        t.ReceiveLine = NetErrorText(f.Message);
    } else if (f.Lost) {
        // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the link
        // name or the system's message is not replaced by accident.
        const std::string text =
            QCoreApplication::translate("TModbusMaster",
                                        "%1 连接中断：%2。设备恢复后点击“建立连接”可重新打开。")
                .arg(QString::fromStdString(f.Link), QString::fromStdString(f.Message))
                .toStdString();
        t.ReceiveLine = text + "\r\n";
        t.ErrorPane = text;
    } else if (f.Serial) {
        // For an invalid baud rate the message quotes the text as entered and says where to
        // correct it; otherwise the failure's own message is used. The same wording serves the log
        // and the error pane.
        const std::string message =
            f.InvalidBaud
                ? QCoreApplication::translate("TModbusMaster",
                                              "%1 的波特率“%2”无效：波特率须为正整数（例如 9600）。"
                                              "请在“通讯参数变更”中重新设置。")
                      .arg(QString::fromStdString(f.Link), QString::fromStdString(f.BaudText))
                      .toStdString()
                : f.Message;
        t.ReceiveLine = f.Link + "打开失败！" + message + "\r\n";
        t.LinkPane = f.Link + " 打开失败！";
        t.ErrorPane = message;
    } else if (f.Tls) {
        // A failed handshake: the reason in words, OpenSSL's own text where it has no word.
        const std::string why = TlsFailureMessage(*f.Tls, f.SystemText).toStdString();
        t.ReceiveLine = f.Link + " 连接失败！" + why + "\r\n";
        t.LinkPane = f.Link + " 连接失败！";
        t.ErrorPane = why;
    } else {
        t.ReceiveLine = f.Link + " 连接失败！" + f.Message + "\r\n";
        t.LinkPane = f.Link + " 连接失败！";
        // The log line keeps the message as it came, while the pane gets it through
        // OneLineMessage.
        t.ErrorPane = OneLineMessage(f.Message);
    }
    return t;
}

} // namespace orvane
