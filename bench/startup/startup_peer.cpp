// The peer of bench_app_startup: the least a Qt 6 Widgets program does to show a window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("peer"));
    window.resize(962, 650); // about the size of the main window
    window.show();
    return app.exec();
}
