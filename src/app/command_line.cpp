/*
 * Turns the argument list into a CommandLine result without printing or exiting, so the caller
 * acts on the action and message it gets back. ParseCommandLine checks in a fixed order: syntax,
 * help, version, stray arguments, then the values of single options; the first check that fails or
 * asks for a text ends the parse. LanguageArgument scans the raw list without a parser, so a
 * translator can be chosen before ParseCommandLine builds its translated texts.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace orvane {
namespace {

// Options Qt's window application takes itself; accepted here so they reach it.
struct QtOption {
    const char* name;
    // Must be true for an option with a value: otherwise the "offscreen" of "-platform offscreen"
    // would count as a stray argument and end in an error.
    bool takesValue;
};
const QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"style", true},           {"stylesheet", true},
    {"display", true},         {"geometry", true},
    {"reverse", false},        {"widgetcount", false},
};

// The descriptions are translated when an object is built, so ParseCommandLine makes one per call;
// a static object built before the translators are installed would keep the source texts.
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

QString LanguageArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--")) {
            break;
        }
        // Both spellings count because the parser reads single-dash words as long options. A
        // trailing --lang with nothing after it gives an empty string.
        if (a == QLatin1String("--lang") || a == QLatin1String("-lang")) {
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        for (const char* prefix : {"--lang=", "-lang="}) {
            if (a.startsWith(QLatin1String(prefix))) {
                // Cuts the prefix off: "--lang=en" loses 7 characters and "-lang=en" loses 6, and
                // both give "en".
                return a.mid(static_cast<qsizetype>(qstrlen(prefix)));
            }
        }
    }
    return {};
}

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

    const auto fail = [&](const QString& reason) {
        result.action = CommandLine::Action::Error;
        result.message = reason + QLatin1Char('\n') + parser.helpText();
        return result;
    };
    // parse() hands errors back, whereas process() would show them and end the program itself.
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
        // " EN " is accepted as "en", while the error text below shows the value as it was typed.
        const QString lang = parser.value(o.lang).trimmed().toLower();
        if (lang != QLatin1String("zh") && lang != QLatin1String("en")) {
            return fail(QCoreApplication::translate("CommandLine", "--lang 只能是 zh 或 en：%1")
                            .arg(parser.value(o.lang)));
        }
        result.language = lang;
    }
    if (parser.isSet(o.config)) {
        result.config = parser.value(o.config);
        // Catches "--config=", which the parser accepts as an option with an empty value.
        if (result.config.isEmpty()) {
            return fail(QCoreApplication::translate("CommandLine", "--config 需要一个文件名。"));
        }
        // A file that does not exist yet passes, since isDir() is true only for an existing
        // folder.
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
