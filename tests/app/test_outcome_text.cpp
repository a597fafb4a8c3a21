// The window's words for the master's values: every kind of end of a request, link state and
// link failure, with the variants the work modes and the answers bring, to the exact text and
// colour of the pane. Exception replies are also taken from real frames through the response
// interpretation, so a code and a title meet as they do in the window.
#include "app/outcome_text.h"
#include "core/framing.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/response.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Fills the fields most kinds of note need; -1 marks a function or area that a case leaves unset.
// ExceptionCode and RequestedFunction have no parameter here, so the cases that need them set them
// on the returned note.
AnswerNote Note(AnswerNoteKind kind, int function = -1, int area = -1, std::int64_t address = 0,
                int quantity = 0, int value = 0) {
    AnswerNote n;
    n.Kind = kind;
    n.Function = function;
    n.Area = area;
    n.Address = address;
    n.Quantity = quantity;
    n.Value = value;
    return n;
}

TEST(OutcomeText, EveryAnswerNoteToItsStatusLine) {
    using K = AnswerNoteKind;
    // The flag error is the second half of TStatusText and is compared together with the text.
    struct Case {
        AnswerNote note;
        std::string text;
        bool error;
    };
    // A mismatch needs both codes: the server answered with 04H while 03H was asked, and the
    // expected line names them in that order.
    AnswerNote other = Note(K::OtherFunction, 0x04);
    other.RequestedFunction = 0x03;
    // A Modbus exception reply carries the requested function with the high bit set: 0x83 is 0x80
    // + 0x03, so the line speaks of 03H.
    AnswerNote exception = Note(K::Exception, 0x83);
    exception.ExceptionCode = 2;
    // 0xAB gives 2BH, which has no title of its own. The line then has just the bare code as its
    // title, while exception code 2 still gets its explanation.
    AnswerNote unknownException = Note(K::Exception, 0xAB);
    unknownException.ExceptionCode = 2;
    // Neither function 07H nor exception code 7 has words here, so the line ends right after the
    // dashes.
    AnswerNote noText = Note(K::Exception, 0x87);
    noText.ExceptionCode = 7;
    // The area index is not the digit shown: area 2 prints as 4xxxx and area 3 as 3xxxx. The
    // number follows that digit, padded to four places, so register 1 becomes 40001 and input 4
    // becomes 10004. The write kinds leave the area at -1, so their digit must come from the kind.
    // The comparison is exact, and the blank at the end of the two multiple-write lines belongs to
    // the text.
    const std::vector<Case> cases = {
        {Note(K::ReadBits, 1, 0, 1, 10), "01H功能码读取线圈(0xxxx)，返回00001开始连续10位状态",
         false},
        {Note(K::ReadBits, 2, 1, 4, 9),
         "02H功能码读取离散输入寄存器(1xxxx)，返回10004开始连续9位状态", false},
        {Note(K::ReadRegisters, 3, 2, 1, 2),
         "03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回40001开始连续2位数据", false},
        {Note(K::ReadRegisters, 4, 3, 1, 10),
         "04H功能码读取输入寄存器(Input Register)(3xxxx)，返回30001开始连续10位数据", false},
        // Six digits from number 10000 on.
        {Note(K::ReadRegisters, 3, 2, 10000, 1),
         "03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回410000开始连续1位数据", false},
        {Note(K::WriteCoil, 5, -1, 11, 0, 1),
         "05H功能码写单个线圈寄存器(Output Coil)(0xxxx)，返回00011位为True", false},
        {Note(K::WriteCoil, 5, -1, 11, 0, 0),
         "05H功能码写单个线圈寄存器(Output Coil)(0xxxx)，返回00011位为False", false},
        {Note(K::WriteRegister, 6, -1, 1, 0, 1234),
         "06H功能码写单个保持寄存器(Holding Register)(4xxxx)，设置40001为1234", false},
        {Note(K::WriteCoils, 0x0F, -1, 20, 10),
         "0FH功能码写多个线圈寄存器(Output Coil)(0xxxx)，写入00020开始的连续10位 ", false},
        {Note(K::WriteRegisters, 0x10, -1, 1, 10),
         "10H功能码写多个保持寄存器(Holding Register)(4xxxx)，写入40001开始的连续10个数据 ", false},
        {exception,
         "03H功能码 读取多个保持寄存器 (4xxxx) 异常!--服务器不接受的数据地址(或长度超限)", true},
        {unknownException, "2BH功能码 异常!--服务器不接受的数据地址(或长度超限)", true},
        {noText, "07H功能码 异常!--", true},
        {other, "Modbus 服务器返回的功能码04H与请求的功能码03H不符", true},
        {Note(K::EchoMismatch, 0x06), "Modbus 服务器返回的06H写入应答与请求的地址或数值不符", true},
        {Note(K::LengthFailure), "Modbus 服务器返回数据长度不规范", true},
        {Note(K::CheckFailure), "Modbus 服务器返回数据检验错误", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnswerStatus(c.note), (TStatusText{c.text, c.error})) << c.text;
    }
    // A note of kind None must give no status at all, which is different from a status with an
    // empty text.
    EXPECT_FALSE(AnswerStatus(Note(K::None)));
}

TEST(OutcomeText, RequestEndsToTheErrorPane) {
    struct Case {
        TRequestOutcome outcome;
        int timeoutMs;
        bool notFitting;
        bool probe;
        // Holds std::nullopt where the end of the request must put nothing in the pane.
        std::optional<TStatusText> status;
    };
    // NotFittingSeen changes the wording of a timeout but not its rounding. A closed link gives no
    // status from this function.
    const std::vector<Case> cases = {
        {TRequestOutcome::Timeout, 1000, false, false,
         TStatusText{"Modbus 服务器在1秒内无应答", true}},
        // Whole seconds, halves to the even neighbour.
        {TRequestOutcome::Timeout, 500, false, false,
         TStatusText{"Modbus 服务器在0秒内无应答", true}},
        {TRequestOutcome::Timeout, 1500, false, false,
         TStatusText{"Modbus 服务器在2秒内无应答", true}},
        {TRequestOutcome::Timeout, 2500, false, false,
         TStatusText{"Modbus 服务器在2秒内无应答", true}},
        {TRequestOutcome::Timeout, 3000, true, false,
         TStatusText{"Modbus 服务器在3秒内无相符的应答（收到的应答与请求不符）", true}},
        {TRequestOutcome::Timeout, 1000, false, true, std::nullopt}, // a probe: the scanner's
        {TRequestOutcome::LinkClosed, 1000, false, false, std::nullopt},
        {TRequestOutcome::CheckFailure, 1000, false, false,
         TStatusText{"Modbus 服务器返回数据检验错误", true}},
    };
    for (const Case& c : cases) {
        TRequestEnd end;
        end.Outcome = c.outcome;
        end.TimeoutMs = c.timeoutMs;
        end.NotFittingSeen = c.notFitting;
        end.Probe = c.probe;
        // A check failure also carries an answer note of the same kind; the expected line equals
        // the one AnswerStatus gives for that note.
        if (c.outcome == TRequestOutcome::CheckFailure) {
            end.Answer.Kind = AnswerNoteKind::CheckFailure;
        }
        EXPECT_EQ(RequestEndStatus(end), c.status) << c.timeoutMs;
    }
    // An accepted answer to a probe shows nothing either.
    TRequestEnd probe;
    // This note is a complete register read, a kind AnswerStatus turns into a line, so its
    // contents are not what leaves the result empty.
    probe.Probe = true;
    probe.Answer = Note(AnswerNoteKind::ReadRegisters, 3, 2, 1, 1);
    EXPECT_FALSE(RequestEndStatus(probe));
}

// Calls the rounding directly: 300 ms goes down to 0 and 2500 ms to the even 2, but 2501 ms is
// past the half and gives 3.
TEST(OutcomeText, TimeoutTextInWholeSecondsHalvesToEven) {
    struct Case {
        int ms;
        bool notFitting;
        const char* text;
    };
    for (const Case& c :
         {Case{1000, false, "Modbus 服务器在1秒内无应答"},
          Case{300, false, "Modbus 服务器在0秒内无应答"},
          Case{500, false, "Modbus 服务器在0秒内无应答"},
          Case{1500, false, "Modbus 服务器在2秒内无应答"},
          Case{2500, false, "Modbus 服务器在2秒内无应答"},
          Case{2501, false, "Modbus 服务器在3秒内无应答"},
          Case{1000, true, "Modbus 服务器在1秒内无相符的应答（收到的应答与请求不符）"}}) {
        EXPECT_EQ(TimeoutText(c.ms, c.notFitting), c.text) << c.ms;
    }
}

TEST(OutcomeText, LinkStatesAndFailures) {
    // The two lines end in different exclamation marks, full-width on connecting and ASCII on
    // disconnecting, and the exact comparison keeps them apart.
    EXPECT_EQ(LinkStateText({true, "127.0.0.1:502"}),
              (TStatusText{"127.0.0.1:502 连接成功！", false}));
    EXPECT_EQ(LinkStateText({false, "/dev/ttyUSB0"}),
              (TStatusText{"/dev/ttyUSB0 断开连接!", true}));

    // One failure feeds three places: the receive window, the link pane and the error pane. An
    // empty string means that place gets no text.
    struct Case {
        TLinkFailure failure;
        std::string receive, link, error;
    };
    // The line break inside the system's message stays in the receive line, but becomes a single
    // space in the error pane.
    TLinkFailure tcp;
    tcp.Link = "127.0.0.1:1502";
    tcp.Message = "Socket Error # 10061\r\nConnection refused.";
    TLinkFailure serial;
    serial.Link = "/dev/ttyS9";
    serial.Serial = true;
    serial.Message = "系统找不到指定的文件。";
    // Copied from serial to keep the device name and the Serial flag. The message is cleared, so
    // the words have to be built from BaudText.
    TLinkFailure baud = serial;
    baud.InvalidBaud = true;
    baud.BaudText = "96OO";
    baud.Message.clear();
    // A failure while sending leaves the socket message out of the receive line, whereas one while
    // receiving quotes it in brackets.
    TLinkFailure sending = tcp;
    sending.WhileSending = true;
    sending.Message = "Socket Error # 10054\r\nConnection reset by peer.";
    TLinkFailure receiving = tcp;
    receiving.WhileReceiving = true;
    receiving.Message = "Socket Error # 10053";
    // With Lost set, the same serial link reports an interruption instead of a failed opening, and
    // the link pane stays empty.
    TLinkFailure lost = serial;
    lost.Lost = true;
    lost.Message = "设备已移除";
    // Receive lines end in a line break and the pane texts do not. For a serial port that cannot
    // be opened, the receive line also has no blank after the device name, while the link pane has
    // one.
    const std::vector<Case> cases = {
        {tcp, "127.0.0.1:1502 连接失败！Socket Error # 10061\r\nConnection refused.\r\n",
         "127.0.0.1:1502 连接失败！", "Socket Error # 10061 Connection refused."},
        {serial, "/dev/ttyS9打开失败！系统找不到指定的文件。\r\n", "/dev/ttyS9 打开失败！",
         "系统找不到指定的文件。"},
        {baud,
         "/dev/ttyS9打开失败！/dev/ttyS9 的波特率“96OO”无效：波特率须为正整数（例如 "
         "9600）。请在“通讯参数"
         "变更”中重新设置。\r\n",
         "/dev/ttyS9 打开失败！",
         "/dev/ttyS9 的波特率“96OO”无效：波特率须为正整数（例如 "
         "9600）。请在“通讯参数变更”中重新设置。"},
        {sending, "接收-连接中断，重试中！\r\n", "", ""},
        {receiving, "接收-连接异常（Socket Error # 10053），重试中！\r\n", "", ""},
        {lost, "/dev/ttyS9 连接中断：设备已移除。设备恢复后点击“建立连接”可重新打开。\r\n", "",
         "/dev/ttyS9 连接中断：设备已移除。设备恢复后点击“建立连接”可重新打开。"},
    };
    for (const Case& c : cases) {
        const TLinkFailureText t = LinkFailureTexts(c.failure);
        EXPECT_EQ(t.ReceiveLine, c.receive);
        EXPECT_EQ(t.LinkPane, c.link);
        EXPECT_EQ(t.ErrorPane, c.error);
    }
}

TEST(OutcomeText, SerialLineErrorsOnlySingleFlagsOfTheTableHaveAText) {
    // The function returns a C string, so the characters are compared here and a null pointer
    // below.
    EXPECT_STREQ(SerialErrorText(4), "奇偶检验错误。");
    EXPECT_STREQ(SerialErrorText(32768), "要求的模式不支持, 或hFile 句柄的参数是非法的。");
    EXPECT_EQ(SerialErrorText(3), nullptr); // overrun and parity together
    EXPECT_EQ(SerialErrorText(0), nullptr);
    // 32 is a single bit as well, yet has no text: a flag also needs an entry in the table.
    EXPECT_EQ(SerialErrorText(32), nullptr);
    // The line form puts the number before the text, and without a text there is no line at all.
    EXPECT_EQ(SerialLineErrorText(4), "4:奇偶检验错误。");
    EXPECT_FALSE(SerialLineErrorText(3));
}

TEST(OutcomeText, NoticesDropsAndRefusals) {
    // The notice's own text gets a line break appended, ready for the receive window.
    EXPECT_EQ(LinkNoticeLine({TLinkNoticeKind::Status, "Connected."}).Text, "Connected.\r\n");
    EXPECT_FALSE(LinkNoticeLine({TLinkNoticeKind::Status, "Connected."}).Hint);
    // The hint flag follows the kind of notice: a stale lock sets it, a plain status does not.
    EXPECT_TRUE(LinkNoticeLine({TLinkNoticeKind::StaleLock, "x"}).Hint);
    EXPECT_EQ(DroppedFrameLine(TDropReason::Late), "迟到的应答，已丢弃\r\n");
    EXPECT_EQ(DroppedFrameLine(TDropReason::NotFitting), "与请求不符的应答，已丢弃\r\n");
    // A filtered frame gives an empty string, without even a line break, so appending it adds no
    // blank line.
    EXPECT_EQ(DroppedFrameLine(TDropReason::Filtered), "");
    EXPECT_EQ(RequestRefusedText(), "请求过多，本次请求未发送");
}

// Real exception frames through the interpretation, every title with every code, in a mode
// of each envelope.
TEST(OutcomeText, ExceptionTitlesWithEveryCode) {
    // The first value is the function byte as it stands in the reply, so 0x8F goes with the title
    // of 0FH. The uneven blanks inside the titles are part of the expected text.
    const std::vector<std::pair<int, std::string>> titles = {
        {0x81, "01H功能码 读线圈(0xxxx) 异常!--"},
        {0x82, "02H功能码 读输入离散量 (1xxxx) 异常!--"},
        {0x83, "03H功能码 读取多个保持寄存器 (4xxxx) 异常!--"},
        {0x84, "04H功能码 读输入寄存器 (3xxxx) 异常!--"},
        {0x85, "05H功能码 写单个线圈 (0xxxx) 异常!--"},
        {0x86, "06H功能码 写单个保持寄存器 (4xxxx) 异常!--"},
        {0x8F, "0FH功能码 写多个线圈 (0xxxx) 异常!--"},
        {0x90, "10H功能码 写多个保持寄存器 (4xxxx) 异常!--"},
        {0x96, "16H功能码 屏蔽写保持寄存器 异常!--"},
        {0x97, "17H功能码 读写多个保持寄存器 异常!--"},
    };
    // Indexed by exception code. Entry 0 is filler because the loop starts at 1; codes 7, 9 and 12
    // have no text, so their line is the title alone.
    const std::vector<std::string> texts = {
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
        "",
    };
    for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusRtu, WorkMode::AsciiOverUdp}) {
        for (const auto& [function, title] : titles) {
            for (int code = 1; code <= 12; ++code) {
                // Request, context and targets are built anew for each frame, so nothing from an
                // earlier reply can reach the next. Address 1 matches the 01 that opens the body.
                RequestState req;
                req.ReqSlaveAddr = 1;
                ResponseContext ctx;
                ctx.Mode = mode;
                ctx.Req = req;
                HoldingEditMarkArray holding{};
                CoilEditMarkArray coils{};
                int ratio = 0;
                int recLen = 0;
                ResponseTargets targets{{}, holding, coils, ratio, recLen};
                // The body is hex text: address, function, code. For function 0x83 and code 2 it
                // holds the bytes 01 83 02; the casts are needed because the byte string is built
                // from single characters.
                const std::string body = "01" + BytesToHex(std::string{static_cast<char>(function),
                                                                       static_cast<char>(code)});
                // FrameHex puts the mode's envelope around the body and TranReceiveData takes it
                // off again. The note it returns goes straight to AnswerStatus, so the title and
                // the text are tested on what the interpretation really delivers.
                const ResponseOutcome out =
                    TranReceiveData(FrameHex(mode, body, req), ctx, targets);
                EXPECT_EQ(AnswerStatus(out.Note),
                          (TStatusText{title + texts[static_cast<std::size_t>(code)], true}))
                    << body;
            }
        }
    }
}

} // namespace
} // namespace orvane
