// A reference for bench_cli_coils: a Qt Core program that makes its application object and
// exits, the start-up every program linked with Qt Core pays before it does any work.
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}
