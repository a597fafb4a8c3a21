// The peers of bench_app_startup: the least a Qt 6 Widgets program does to show a window of
// the main window's size; with --label, the window shows one line of Chinese text (as every
// window in the program's language must, which loads a CJK font).
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool label = argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--label");
    QWidget window;
    window.setWindowTitle(QStringLiteral("peer"));
    window.resize(962, 650); // about the size of the main window
    if (label) {
        auto* text = new QLabel(QString::fromUtf8("Modbus 通讯测试 连接 断开 读取 写入"), &window);
        text->move(10, 10);
    }
    window.show();
    return app.exec();
}
