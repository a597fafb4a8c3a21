// The frame pacer on a real window (offscreen platform): changes made while a paint is held
// back are all painted when the frame ends, and neither the pacer nor the window going away
// first loses a paint or crashes. A long frame makes the holding certain, whatever the load.
#include "view/frame_pacer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace orvane {
namespace {

// Remembers the text it painted last.
class Probe : public QWidget {
public:
    QString text;
    QString painted;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawText(rect(), text);
        painted = text;
        ++paints;
    }
};

struct Window {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    Probe* probe = new Probe;
    Window() {
        auto* layout = new QVBoxLayout(root.get());
        layout->addWidget(probe);
        root->resize(200, 100);
        root->show();
    }
    void Set(const QString& t) {
        probe->text = t;
        probe->update();
    }
};

template <class Pred> bool WaitUntil(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return pred();
}

TEST(FramePacer, ChangesWithinAFrameArePaintedTogetherWhenItEnds) {
    Window w;
    FramePacer pacer(w.root.get(), nullptr, 300);
    ASSERT_TRUE(WaitUntil([&] { return w.probe->paints > 0; }));
    w.Set(QStringLiteral("first"));
    ASSERT_TRUE(WaitUntil([&] { return w.probe->painted == QLatin1String("first"); }));
    for (int i = 0; i < 50; ++i) {
        w.Set(QStringLiteral("value %1").arg(i));
        QApplication::processEvents();
    }
    // All 50 changes are within one frame of the paint of "first": held, then one paint.
    EXPECT_GE(pacer.Held(), 1);
    ASSERT_TRUE(WaitUntil([&] { return w.probe->painted == QLatin1String("value 49"); }));
}

TEST(FramePacer, APacerGoneWhileHoldingStillLetsTheWindowPaint) {
    Window w;
    auto pacer = std::make_unique<FramePacer>(w.root.get(), nullptr, 100000);
    w.Set(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return w.probe->painted == QLatin1String("a"); }));
    w.Set(QStringLiteral("b"));
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    EXPECT_EQ(w.probe->painted, QStringLiteral("a")); // held for the (very long) frame
    pacer.reset();
    EXPECT_TRUE(WaitUntil([&] { return w.probe->painted == QLatin1String("b"); }));
}

TEST(FramePacer, AWindowGoneWhileHeldIsLetGo) {
    auto w = std::make_unique<Window>();
    FramePacer pacer(w->root.get(), nullptr, 200);
    w->Set(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return w->probe->painted == QLatin1String("a"); }));
    w->Set(QStringLiteral("b"));
    QApplication::processEvents();
    w.reset();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) { // past the end of the frame
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    SUCCEED();
}

} // namespace
} // namespace orvane

namespace {
void QuietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg ||
        msg.contains(QLatin1String("propagateSizeHints"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    if (type == QtFatalMsg) {
        std::abort();
    }
}
} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietOffscreen);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
