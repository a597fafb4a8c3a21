// The program's command line:
//   -h, --help        the usage, on standard output; exit 0
//   -v, --version     "orvane <version>"; exit 0
//   --config FILE     use FILE as the settings file
//   --portable        settings and logs beside the program
//   --lang zh|en      the language of the user interface
//   --connect         open the link of the stored work mode at start
// Unknown options, stray arguments and bad values print the reason and the usage on standard
// error; exit 1. None of this needs a display: it runs on a QCoreApplication before the window's
// application exists. Qt's own window options (-platform, -style, ...) pass through to it.
// Without a display (no DISPLAY or WAYLAND_DISPLAY, or none that answers) the window's
// application cannot start: one line says so on standard error; exit 1.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace orvane {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString message;  // Help: the usage; Version: the version line; Error: reason and usage
    QString config;   // --config, empty when not given
    QString language; // --lang, "zh" or "en"; empty when not given
    bool portable = false;
    bool connect = false;
};

// Parses `arguments` (the program's name first). The texts are in the language of the
// translators installed at the time of the call.
CommandLine ParseCommandLine(const QStringList& arguments);

// The value of --lang in `arguments` as given (checked or not), empty without one: the
// language the usage itself must be shown in is known before the parse proper.
QString LanguageArgument(const QStringList& arguments);

// The line printed when the window's application finds no display, in the language of the
// translators installed at the time of the call.
QString NoDisplayLine();

// Held while the window's application is made. Qt's messages meanwhile are held back; when no
// platform plugin can be started (there is no display to open), `noDisplayLine` and a line end
// go to standard error and the program exits with status 1, instead of Qt's abort with its
// advice to reinstall. Release() (or the end of the guard) passes the held messages on to the
// handler that was there before. One guard at a time.
class DisplayStartGuard {
public:
    explicit DisplayStartGuard(const QString& noDisplayLine);
    ~DisplayStartGuard();
    DisplayStartGuard(const DisplayStartGuard&) = delete;
    DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;

    void Release();

private:
    bool held_ = true;
};

} // namespace orvane
