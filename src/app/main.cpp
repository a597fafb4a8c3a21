// Program entry: the command line (on a core application, so --help and --version need no
// display), the window's application (without a display, one line says so and the program
// ends), where the settings and logs live, the language, then the one main window with its
// controller, and the message loop. A SIGTERM, SIGHUP or SIGINT and the
// desktop's end of session close the window as the user would, so the logs and the settings
// are saved.
#include "app/command_line.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "app/shutdown_signals.h"
#include "app/translation_loader.h"
#include "config/settings.h"
#include "config/settings_location.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace {

void Print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

orvane::UiLanguage LanguageOf(const QString& code, orvane::UiLanguage otherwise) {
    return orvane::ParseUiLanguage(code.toStdString()).value_or(otherwise);
}

} // namespace

int main(int argc, char* argv[]) {
    orvane::ShutdownSignals::Install();

    orvane::CommandLine line;
    QString programFile;
    QString noDisplayLine;
    {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(orvane::ProductName());
        QCoreApplication::setApplicationVersion(orvane::FileVersion());
        const QStringList arguments = QCoreApplication::arguments();
        const orvane::UiTranslation usageLanguage(
            LanguageOf(orvane::LanguageArgument(arguments), orvane::UiLanguage::Chinese),
            QCoreApplication::applicationDirPath());
        line = orvane::ParseCommandLine(arguments);
        switch (line.action) {
        case orvane::CommandLine::Action::Help:
        case orvane::CommandLine::Action::Version:
            Print(stdout, line.message);
            return 0;
        case orvane::CommandLine::Action::Error:
            Print(stderr, line.message);
            return 1;
        case orvane::CommandLine::Action::Run:
            break;
        }
        programFile = QCoreApplication::applicationFilePath();
        noDisplayLine = orvane::NoDisplayLine();
    }

    // Made before anything is written: a start without a display leaves no files behind.
    orvane::DisplayStartGuard displayGuard(noDisplayLine);
    QApplication app(argc, argv);
    displayGuard.Release();

    orvane::LocationRequest request;
    request.Executable = std::filesystem::path(programFile.toStdString());
    request.Folders = orvane::UserFolders::FromEnvironment();
    request.Portable = line.portable;
    request.ConfigFile = std::filesystem::path(line.config.toStdString());
    const orvane::SettingsLocation location = orvane::LocateSettings(request);
    const orvane::UiLanguage language =
        line.language.isEmpty() ? orvane::ReadStoredLanguage(location.StartFileName)
                                      .value_or(orvane::UiLanguage::Chinese)
                                : LanguageOf(line.language, orvane::UiLanguage::Chinese);

    orvane::InitApplication(app);
    // Ties the window to its desktop entry and icon (Wayland takes the application id from it).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvane.Orvane"));
    const orvane::UiTranslation translation(language, QFileInfo(programFile).absolutePath());
    if (!translation.ProgramTextsLoaded()) {
        Print(stderr, QCoreApplication::translate("CommandLine", "找不到英文界面的翻译文件。") +
                          QLatin1Char('\n'));
    }
    if (location.PortableRefused) {
        Print(stderr,
              QCoreApplication::translate("CommandLine", "程序所在的文件夹不能写入，设置保存在：%1")
                      .arg(QString::fromStdString(location.IniFileName.string())) +
                  QLatin1Char('\n'));
    }

    orvane::TMainForm window;
    orvane::TMainController controller(window, location);

    // Closing the window runs the close request (link closed, logs saved) and the close
    // (settings written).
    orvane::ShutdownSignals shutdownSignals;
    shutdownSignals.CloseOnShutdown(window);

    window.show();
    if (line.connect) {
        controller.Bt_OpenClick();
    }
    return app.exec();
}
