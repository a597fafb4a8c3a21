#include "view/core_text.h"

#include "core/formats.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kContext = "CoreText";

// Fixed texts of the core, the log and the master, as they write them.
[[maybe_unused]] const char* const kFixedTexts[] = {
    // Modbus exception codes 01..0B (core/response.cpp)
    QT_TRANSLATE_NOOP("CoreText", "服务器不接受的功能码(该寄存器区域不存在)"),
    QT_TRANSLATE_NOOP("CoreText", "服务器不接受的数据地址(或长度超限)"),
    QT_TRANSLATE_NOOP("CoreText", "服务器不接受的数据值"),
    QT_TRANSLATE_NOOP("CoreText", "从站设备故障"),
    QT_TRANSLATE_NOOP("CoreText", "确认"),
    QT_TRANSLATE_NOOP("CoreText", "从属设备忙"),
    QT_TRANSLATE_NOOP("CoreText", "存储奇偶性差错"),
    QT_TRANSLATE_NOOP("CoreText", "不可用网关路径"),
    QT_TRANSLATE_NOOP("CoreText", "网关目标设备响应失败"),
    // Transport and framing failures of an answer (core/response.h)
    QT_TRANSLATE_NOOP("CoreText", "Modbus 服务器返回数据检验错误"),
    QT_TRANSLATE_NOOP("CoreText", "Modbus 服务器返回数据长度不规范"),
    // A cell whose registers hold no number of its format (core/formats.h)
    QT_TRANSLATE_NOOP("CoreText", "无效"),
    // Column headers and names of the display formats (core/formats.cpp)
    QT_TRANSLATE_NOOP("CoreText", "备用\n鼠标右键选择"),
    QT_TRANSLATE_NOOP("CoreText", "字符\n(AB)"),
    QT_TRANSLATE_NOOP("CoreText", "Signed 有符号整数(AB)"),
    QT_TRANSLATE_NOOP("CoreText", "Signed 有符号整数(BA)"),
    QT_TRANSLATE_NOOP("CoreText", "UnSigned 无符号整数(AB)"),
    QT_TRANSLATE_NOOP("CoreText", "UnSigned 无符号整数(BA)"),
    QT_TRANSLATE_NOOP("CoreText", "LongWord 无符号整数(AB CD)"),
    QT_TRANSLATE_NOOP("CoreText", "LongWord 无符号整数(CD AB)"),
    QT_TRANSLATE_NOOP("CoreText", "LongWord 无符号整数(BA DC)"),
    QT_TRANSLATE_NOOP("CoreText", "LongWord 无符号整数(DC BA)"),
    QT_TRANSLATE_NOOP("CoreText", "LongInt 有符号整数(AB CD)"),
    QT_TRANSLATE_NOOP("CoreText", "LongInt 有符号整数(CD AB)"),
    QT_TRANSLATE_NOOP("CoreText", "LongInt 有符号整数(BA DC)"),
    QT_TRANSLATE_NOOP("CoreText", "LongInt 有符号整数(DC BA)"),
    QT_TRANSLATE_NOOP("CoreText", "Float 单精度浮点(AB CD)"),
    QT_TRANSLATE_NOOP("CoreText", "Float 单精度浮点(CD AB)"),
    QT_TRANSLATE_NOOP("CoreText", "Float 单精度浮点(BA DC)"),
    QT_TRANSLATE_NOOP("CoreText", "Float 单精度浮点(DC BA)"),
    QT_TRANSLATE_NOOP("CoreText", "Double 双精度浮点(AB CD EF GH)"),
    QT_TRANSLATE_NOOP("CoreText", "Double 双精度浮点(GH EF CD AB)"),
    QT_TRANSLATE_NOOP("CoreText", "Double 双精度浮点(BA DC FE HG)"),
    QT_TRANSLATE_NOOP("CoreText", "Double 双精度浮点(HG FE DC BA)"),
    QT_TRANSLATE_NOOP("CoreText", "字符(AB)"),
    // Messages of the value edit dialog (core/value_edit.h)
    QT_TRANSLATE_NOOP("CoreText", "二进制数据有误！\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP("CoreText",
                      "Word 16位无符号整数 数据超限！\r数据范围：0 .. 65535\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP(
        "CoreText",
        "Smallint 16位有符号整数 数据超限！\r数据范围：-32768 .. 32767\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP("CoreText",
                      "Smallint数据有误！\r数据范围：-32768 .. 32767\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP(
        "CoreText", "UnSigned 16位无符号整数 数据超限！\r数据范围：0 .. 65535\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP(
        "CoreText", "UnSigned 16位无符号整数 数据有误！\r数据范围：0 .. 65535\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP(
        "CoreText",
        "LongWord 32位无符号整数 数据有误！\r数据范围：0 .. 4294967295\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP("CoreText", "LongInt 32位有符号整数 数据有误！\r数据范围："
                                  "-2147483648 .. 2147483647\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP(
        "CoreText", "Float 单精度浮点数据超限！\r数据范围：-3.4E38 .. 3.4E38\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP("CoreText",
                      "Float数据有误！\r数据范围：-3.4E38 .. 3.4E38\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP("CoreText",
                      "Double数据超限！\r数据范围：--1.79E308) .. 1.79E308\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP("CoreText",
                      "Double数据有误！数据范围：--1.79E308) .. 1.79E308\r\r请重新输入数据！"),
    QT_TRANSLATE_NOOP("CoreText",
                      "输入的字符串长度过长！超出设定的读写长度区域\r\r请重新输入字符串！"),
    // Line errors of a serial port (master/master.cpp)
    QT_TRANSLATE_NOOP("CoreText", "输入缓冲区字符溢出，或在收到文件接收结束表示符后，又接到字符。"),
    QT_TRANSLATE_NOOP("CoreText", "缓冲区字符溢出，有数据丢失。"),
    QT_TRANSLATE_NOOP("CoreText", "奇偶检验错误。"),
    QT_TRANSLATE_NOOP("CoreText", "检测到有个侦差错."),
    QT_TRANSLATE_NOOP("CoreText", "硬件检测到有个终止条件."),
    QT_TRANSLATE_NOOP("CoreText", "在输出缓冲区已满的情况下，尝试输出字符。"),
    QT_TRANSLATE_NOOP("CoreText", "仅用于win95: 有相应设备使用时间事件超时."),
    QT_TRANSLATE_NOOP("CoreText", "设备通信中出现一个I/O错误."),
    QT_TRANSLATE_NOOP("CoreText", "仅用于win95: 没有选择相应的驱动."),
    QT_TRANSLATE_NOOP("CoreText", "仅用于win95: 相应的驱动超出了文件的范围。"),
    QT_TRANSLATE_NOOP("CoreText", "要求的模式不支持, 或hFile 句柄的参数是非法的。"),
    QT_TRANSLATE_NOOP("CoreText", "接收-连接中断，重试中！"),
    // Serial port set-up failures (transport/vek_comm.cpp)
    QT_TRANSLATE_NOOP("CoreText", "不能创建事件\rUnable to create event"),
    QT_TRANSLATE_NOOP("CoreText", "不能创建读取数据线程\rUnable to create read thread"),
    QT_TRANSLATE_NOOP("CoreText", "不能创建写数线程\rUnable to create write thread"),
};

// Composed texts: %1, %2 ... stand for the pieces the layers put in. A pattern is tried in
// this order, so one that asks for more (a text after "连接失败！") comes after the one
// that fits the plain text.
const char* const kPatterns[] = {
    // Answers to reads and writes (core/response.cpp)
    QT_TRANSLATE_NOOP("CoreText", "01H功能码读取线圈(0xxxx)，返回%1开始连续%2位状态"),
    QT_TRANSLATE_NOOP("CoreText", "02H功能码读取离散输入寄存器(1xxxx)，返回%1开始连续%2位状态"),
    QT_TRANSLATE_NOOP("CoreText",
                      "03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回%1开始连续%2位数据"),
    QT_TRANSLATE_NOOP("CoreText",
                      "04H功能码读取输入寄存器(Input Register)(3xxxx)，返回%1开始连续%2位数据"),
    QT_TRANSLATE_NOOP("CoreText", "05H功能码写单个线圈寄存器(Output Coil)(0xxxx)，返回%1位为%2"),
    QT_TRANSLATE_NOOP("CoreText", "06H功能码写单个保持寄存器(Holding Register)(4xxxx)，设置%1为%2"),
    QT_TRANSLATE_NOOP("CoreText",
                      "0FH功能码写多个线圈寄存器(Output Coil)(0xxxx)，写入%1开始的连续%2位 "),
    QT_TRANSLATE_NOOP(
        "CoreText",
        "10H功能码写多个保持寄存器(Holding Register)(4xxxx)，写入%1开始的连续%2个数据 "),
    // Exception replies: the function's title, then the code's explanation
    QT_TRANSLATE_NOOP("CoreText", "01H功能码 读线圈(0xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "02H功能码 读输入离散量 (1xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "03H功能码 读取多个保持寄存器 (4xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "04H功能码 读输入寄存器 (3xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "05H功能码 写单个线圈 (0xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "06H功能码 写单个保持寄存器 (4xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "0FH功能码 写多个线圈 (0xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "10H功能码 写多个保持寄存器 (4xxxx) 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "16H功能码 屏蔽写保持寄存器 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "17H功能码 读写多个保持寄存器 异常!--%1"),
    QT_TRANSLATE_NOOP("CoreText", "%1H功能码 异常!--%2"),
    // The response timer (master/master.cpp)
    QT_TRANSLATE_NOOP("CoreText", "Modbus 服务器在%1秒内无应答"),
    QT_TRANSLATE_NOOP("CoreText", "Modbus 服务器在%1秒内无相符的应答（收到的应答与请求不符）"),
    // Answers that do not fit the request (core/response.cpp)
    QT_TRANSLATE_NOOP("CoreText", "Modbus 服务器返回的功能码%1H与请求的功能码%2H不符"),
    QT_TRANSLATE_NOOP("CoreText", "Modbus 服务器返回的%1H写入应答与请求的地址或数值不符"),
    // The time stamp of a traffic line in the milliseconds style (log/time_format.cpp)
    QT_TRANSLATE_NOOP("CoreText", "%1TickCount:%2毫秒%3"),
    // Link notices (master/master.cpp): %1 the link's name (address:port or the port)
    QT_TRANSLATE_NOOP("CoreText", "%1 连接成功！"),
    QT_TRANSLATE_NOOP("CoreText", "%1 断开连接!"),
    QT_TRANSLATE_NOOP("CoreText", "%1 连接失败！"),
    QT_TRANSLATE_NOOP("CoreText", "%1 连接失败！%2"),
    QT_TRANSLATE_NOOP("CoreText", "%1 打开失败！"),
    QT_TRANSLATE_NOOP("CoreText", "%1打开失败！%2"),
    QT_TRANSLATE_NOOP("CoreText", "接收-连接异常（%1），重试中！"),
    // Serial port set-up failures (transport/vek_comm.cpp)
    QT_TRANSLATE_NOOP("CoreText", "打开 %1 端口错误\rError opening serial port%2"),
    QT_TRANSLATE_NOOP("CoreText", "定义端口名 %1 错误\rFile handle is not a comm handle "),
    // Command composer checks (core/composer.cpp)
    QT_TRANSLATE_NOOP("CoreText", "Modbus命令(%1)是错误命令"),
    QT_TRANSLATE_NOOP("CoreText", "Modbus命令中数据长度 (%1)超出数据范围！"),
    QT_TRANSLATE_NOOP("CoreText", "Modbus命令中校验位(%1)数据错误！"),
    // A line error of the serial port: its flag, then its text (master/master.cpp). Last, as
    // it fits any text with a colon.
    QT_TRANSLATE_NOOP("CoreText", "%1:%2"),
};

// Texts translated where they are used, under their own context, from constants or through
// a small helper that lupdate does not read: listed here for it.
[[maybe_unused]] const char* const kLinkTexts[] = {
    // The captions of the received log's pane (view/log_panes.h)
    QT_TRANSLATE_NOOP("TLogPanes", "接收日志"),
    QT_TRANSLATE_NOOP("TLogPanes", "收发日志"),
    QT_TRANSLATE_NOOP("TModbusMaster", "请求过多，本次请求未发送"),
    QT_TRANSLATE_NOOP("TModbusMaster", "迟到的应答，已丢弃"),
    QT_TRANSLATE_NOOP("TModbusMaster", "与请求不符的应答，已丢弃"),
    QT_TRANSLATE_NOOP("TVekComm", "没有访问权限（%1）。"),
    QT_TRANSLATE_NOOP("TVekComm", "该设备只允许 root 使用，请用 udev 规则把它交给 dialout 组。"),
    QT_TRANSLATE_NOOP(
        "TVekComm", "请把当前用户加入设备所属的组 %1（sudo usermod -aG %1 $USER），然后重新登录。"),
    QT_TRANSLATE_NOOP("TVekComm", "设备不存在（%1）。"),
    QT_TRANSLATE_NOOP("TVekComm", "设备不存在或未连接（%1）。"),
    QT_TRANSLATE_NOOP("TVekComm", "端口正被其他程序使用（%1）。"),
    QT_TRANSLATE_NOOP("TVekComm", "设备输入输出错误（%1）。"),
    QT_TRANSLATE_NOOP("TVekComm", "系统错误（%1）。"),
    QT_TRANSLATE_NOOP("TVekComm", "端口正被其他程序使用（锁文件 %1）。"),
    QT_TRANSLATE_NOOP("TVekComm", "端口正被进程 %1 使用（锁文件 %2）。"),
    QT_TRANSLATE_NOOP("TVekComm", "端口正被进程 %1（%2）使用（锁文件 %3）。"),
    QT_TRANSLATE_NOOP("TVekComm",
                      "锁文件 %1 属于已结束的进程 %2，但无法删除（%3）。请删除该文件后重试。"),
    QT_TRANSLATE_NOOP("TVekComm", "无法建立锁文件 %1（%2）。"),
    QT_TRANSLATE_NOOP("TVekComm", "设备已断开（拔出，或对端已关闭）"),
    QT_TRANSLATE_NOOP("TVekComm", "读取失败"),
    QT_TRANSLATE_NOOP("TVekComm", "写入失败"),
    QT_TRANSLATE_NOOP("TVekComm", "写入超时"),
    QT_TRANSLATE_NOOP("TVekComm", "等待设备时出错"),
    QT_TRANSLATE_NOOP("TVekComm", "（%1）"),
    QT_TRANSLATE_NOOP("TVekComm", "这里的串口名形如 ttyUSB0、ttyACM0 或 ttyS0。"),
    // Refusals of a slave scan (master/slave_scanner.cpp)
    QT_TRANSLATE_NOOP("TSlaveScanner", "扫描正在进行"),
    QT_TRANSLATE_NOOP("TSlaveScanner", "请先建立连接"),
    QT_TRANSLATE_NOOP("TSlaveScanner", "从站地址范围须在 1-247 之间，且起始不大于结束"),
    QT_TRANSLATE_NOOP("TSlaveScanner", "探测功能码须为 01H-04H"),
    QT_TRANSLATE_NOOP("TSlaveScanner", "探测起始地址须在 0-65535 之间"),
    QT_TRANSLATE_NOOP("TSlaveScanner", "探测超时不能小于 10 毫秒"),
    QT_TRANSLATE_NOOP("TSlaveScanner", "只有串口模式可以扫描通讯参数"),
    QT_TRANSLATE_NOOP("TSlaveScanner", "请至少选择一种波特率、校验位和停止位"),
};

struct Pattern {
    const char* source;
    QString anchor; // its longest fixed piece: a text without it cannot fit
    QRegularExpression match;
};

// "%1 连接成功！" -> ^(.*?) 连接成功！$ ; every other character stands for itself.
std::vector<Pattern> CompilePatterns() {
    std::vector<Pattern> out;
    static const QRegularExpression marker(QStringLiteral("%[1-9]"));
    for (const char* source : kPatterns) {
        const QString text = QString::fromUtf8(source);
        QString expression = QStringLiteral("^");
        QString anchor;
        qsizetype at = 0;
        auto fixed = [&](const QString& piece) {
            expression += QRegularExpression::escape(piece);
            if (piece.size() > anchor.size()) {
                anchor = piece;
            }
        };
        for (auto m = marker.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch hit = m.next();
            fixed(text.mid(at, hit.capturedStart() - at));
            expression += QStringLiteral("(.*?)");
            at = hit.capturedEnd();
        }
        fixed(text.mid(at));
        expression += QStringLiteral("$");
        out.push_back(
            {source, anchor,
             QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption)});
    }
    return out;
}

const std::vector<Pattern>& Patterns() {
    static const std::vector<Pattern> patterns = CompilePatterns();
    return patterns;
}

// Puts the pieces into a translated pattern in one pass, so a piece that holds "%2" itself
// stays as it is.
QString Fill(const QString& pattern, const QStringList& pieces) {
    QString out;
    out.reserve(pattern.size() + 32);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] >= QLatin1Char('1') &&
            pattern[i + 1] <= QLatin1Char('9')) {
            const qsizetype n = pattern[i + 1].unicode() - '1';
            if (n < pieces.size()) {
                out += pieces[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool AllAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

QString Translated(const QString& text, int depth) {
    if (text.isEmpty() || AllAscii(text) || depth > 3) {
        return text;
    }
    // Line ends at the end belong to the log, not to the text.
    qsizetype body = text.size();
    while (body > 0 &&
           (text[body - 1] == QLatin1Char('\n') || text[body - 1] == QLatin1Char('\r'))) {
        --body;
    }
    const QString core = text.left(body);
    const QString ends = text.mid(body);
    const QByteArray key = core.toUtf8();
    const QString fixed = QCoreApplication::translate(kContext, key.constData());
    if (fixed != core) {
        return fixed + ends;
    }
    for (const Pattern& p : Patterns()) {
        if (!core.contains(p.anchor)) {
            continue;
        }
        const QRegularExpressionMatch m = p.match.match(core);
        if (!m.hasMatch()) {
            continue;
        }
        const QString translatedPattern = QCoreApplication::translate(kContext, p.source);
        const QString source = QString::fromUtf8(p.source);
        if (translatedPattern == source && !AllAscii(source)) {
            return text; // no translation of this pattern: the text as it came
        }
        QStringList pieces;
        for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
            pieces << Translated(m.captured(i), depth + 1);
        }
        return Fill(translatedPattern, pieces) + ends;
    }
    return text;
}

} // namespace

QString CoreText(const QString& text) {
    return Translated(text, 0);
}

QString CoreText(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return Translated(text, 0);
}

QString GridCellShown(std::string_view cellText) {
    if (cellText == kInvalidCellText) {
        return QCoreApplication::translate(kContext, kInvalidCellText.data()); // a literal
    }
    return QString::fromUtf8(cellText.data(), static_cast<qsizetype>(cellText.size()));
}

std::string CoreTextUtf8(std::string_view utf8) {
    bool ascii = true;
    for (const char c : utf8) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
        return std::string(utf8); // every text to translate has a character beyond ASCII
    }
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QString shown = Translated(text, 0);
    return shown == text ? std::string(utf8) : shown.toStdString();
}

} // namespace orvane
