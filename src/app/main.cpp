// Program entry: the application, its one main window with its controller, the message loop.
#include "app/main_controller.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    orvane::InitApplication(app);
    orvane::TMainForm window;
    orvane::TMainController controller(
        window, std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()));
    window.show();
    return app.exec();
}
