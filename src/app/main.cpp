// Program entry: the application, its one main window, the message loop.
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    orvane::InitApplication(app);
    orvane::TMainForm window;
    window.show();
    return app.exec();
}
