/*
 * Turns the program's arguments into a CommandLine value, and holds back Qt's messages during
 * startup so that a failed platform plugin ends in one readable line. LanguageArgument scans the
 * raw arguments without the parser, while ParseCommandLine does the full, checked parse and
 * reports through an action and a message instead of printing or exiting. DisplayStartGuard
 * installs HoldMessage, which queues messages in file-wide state under one mutex, and Release
 * restores the former handler and replays the queue in order. A fatal message does not wait for
 * Release: it ends the process with the prepared line, or sends the queue and itself to the former
 * handler.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

// What DisplayStartGuard holds: one message with its context, copied.
struct HeldMessage {
    QtMsgType type;
    // Owned copies, because the pointers in a QMessageLogContext need not outlive the handler's
    // call.
    std::string file;
    std::string function;
    std::string category;
    int line;
    QString text;
};

// A Qt message handler is a plain function with no user data, so its state is global and serves
// one guard at a time. A second guard would store HoldMessage as its own previous handler, and
// passing messages on would then lock this mutex twice.
std::mutex gHeldMutex;
QtMessageHandler gPreviousHandler = nullptr;
std::vector<HeldMessage> gHeldMessages;
QByteArray gNoDisplayLine;

// Passes the held messages on; with gHeldMutex held.
void PassOnHeldMessages() {
    for (const HeldMessage& m : gHeldMessages) {
        // Empty strings turn back into the null pointers they were stored from, so the handler
        // sees an absent file or category as absent.
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.empty() ? nullptr : m.category.c_str());
        gPreviousHandler(m.type, context, m.text);
    }
    gHeldMessages.clear();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard<std::mutex> lock(gHeldMutex);
    if (type == QtFatalMsg) {
        // Qt's words when none of the platform plugins it tried could start.
        if (text.contains(QLatin1String("platform plugin"))) {
            const QByteArray& line = gNoDisplayLine;
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
            // Leaves at once with status 1, running no destructors or exit handlers; the messages
            // held so far are dropped.
            std::_Exit(1);
        }
        // Another fault: everything goes on as it came, and the handler before ends the program.
        PassOnHeldMessages();
        gPreviousHandler(type, context, text);
        return;
    }
    gHeldMessages.push_back({type, context.file ? context.file : "",
                             context.function ? context.function : "",
                             context.category ? context.category : "", context.line, text});
}

// Options Qt's window application takes itself; accepted here so they reach it.
struct QtOption {
    const char* name;
    bool takesValue;
};
// takesValue must match Qt's own reading: were platform marked false, the "offscreen" of
// "-platform offscreen" would count as a positional argument and be refused as superfluous.
const QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"style", true},           {"stylesheet", true},
    {"display", true},         {"geometry", true},
    {"reverse", false},        {"widgetcount", false},
};

// The descriptions are translated when an Options is made, so a translator has to be installed
// before ParseCommandLine runs to affect them.
struct Options {
    QCommandLineOption config{QStringLiteral("config"),
                              QCoreApplication::translate("CommandLine", "使用指定的设置文件。"),
                              QCoreApplication::translate("CommandLine", "文件")};
    QCommandLineOption portable{
        QStringLiteral("portable"),
        QCoreApplication::translate("CommandLine", "设置文件和日志文件夹放在程序旁边。")};
    QCommandLineOption lang{
        QStringLiteral("lang"),
        QCoreApplication::translate("CommandLine", "界面语言：zh（中文，默认）或 en（英文）。"),
        QStringLiteral("zh|en")};
    QCommandLineOption connect{QStringLiteral("connect"),
                               QCoreApplication::translate("CommandLine", "启动后立即建立连接。")};
};

} // namespace

// Gives the first language option's value as typed, unchecked: "--lang=EN" yields "EN". A "--lang"
// at the very end, or no such option before "--", yields an empty string. Index 0 is skipped as
// the program's name.
QString LanguageArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--")) {
            break;
        }
        if (a == QLatin1String("--lang") || a == QLatin1String("-lang")) {
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        for (const char* prefix : {"--lang=", "-lang="}) {
            if (a.startsWith(QLatin1String(prefix))) {
                return a.mid(static_cast<qsizetype>(qstrlen(prefix)));
            }
        }
    }
    return {};
}

QString NoDisplayLine() {
    return QCoreApplication::translate("CommandLine",
                                       "无法打开显示：请设置 DISPLAY，或在命令行下使用 orvane-cli");
}

DisplayStartGuard::DisplayStartGuard(const QString& noDisplayLine) {
    const std::lock_guard<std::mutex> lock(gHeldMutex);
    // Converted now, so that the fatal path only has to write finished bytes.
    gNoDisplayLine = (noDisplayLine + QLatin1Char('\n')).toLocal8Bit();
    gHeldMessages.clear();
    // Installed with the mutex held: a message from another thread waits in HoldMessage until
    // gPreviousHandler is set.
    gPreviousHandler = qInstallMessageHandler(HoldMessage);
}

DisplayStartGuard::~DisplayStartGuard() {
    Release();
}

void DisplayStartGuard::Release() {
    if (!held_) {
        return;
    }
    held_ = false;
    // The handler goes back before the queue is emptied; in the other order a message arriving in
    // between would be queued and not passed on. The lock covers a thread still inside
    // HoldMessage.
    qInstallMessageHandler(gPreviousHandler);
    const std::lock_guard<std::mutex> lock(gHeldMutex);
    PassOnHeldMessages();
}

// The order of the checks decides the outcome: an unknown option fails even beside --help, --help
// wins over --version, and both win over extra arguments or a bad --lang value.
CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine", "Orvane：Modbus 主站（客户端）测试工具。"));
    // "-platform offscreen" is one option, as Qt's window application reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    Options o;
    parser.addOptions({o.config, o.portable, o.lang, o.connect});
    for (const QtOption& option : kQtOptions) {
        QCommandLineOption qt(QString::fromLatin1(option.name));
        if (option.takesValue) {
            qt.setValueName(QStringLiteral("value"));
        }
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    // Only action and message are set here; fields filled earlier stay, such as language when
    // --config is refused afterwards.
    const auto fail = [&](const QString& reason) {
        result.action = CommandLine::Action::Error;
        result.message = reason + QLatin1Char('\n') + parser.helpText();
        return result;
    };
    if (!parser.parse(arguments)) {
        return fail(parser.errorText());
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.action = CommandLine::Action::Help;
        result.message = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.message = QCoreApplication::applicationName().toLower() + QLatin1Char(' ') +
                         QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return fail(QCoreApplication::translate("CommandLine", "多余的参数：%1")
                        .arg(parser.positionalArguments().join(QLatin1Char(' '))));
    }
    if (parser.isSet(o.lang)) {
        // Case and outer blanks are forgiven, so " EN " becomes "en", while the error message
        // quotes the value as typed.
        const QString lang = parser.value(o.lang).trimmed().toLower();
        if (lang != QLatin1String("zh") && lang != QLatin1String("en")) {
            return fail(QCoreApplication::translate("CommandLine", "--lang 只能是 zh 或 en：%1")
                            .arg(parser.value(o.lang)));
        }
        result.language = lang;
    }
    if (parser.isSet(o.config)) {
        result.config = parser.value(o.config);
        // Reached by "--config=" or an empty argument; a --config with nothing after it already
        // fails in parse.
        if (result.config.isEmpty()) {
            return fail(QCoreApplication::translate("CommandLine", "--config 需要一个文件名。"));
        }
        // Only an existing folder is refused; a file that does not exist yet passes.
        if (QFileInfo(result.config).isDir()) {
            return fail(QCoreApplication::translate("CommandLine", "设置文件不能是文件夹：%1")
                            .arg(result.config));
        }
    }
    result.portable = parser.isSet(o.portable);
    result.connect = parser.isSet(o.connect);
    return result;
}

} // namespace orvane
