// The log panes' colours on light and dark palettes, measured on the painted pixels: a light
// pane paints the colours exactly as given; a dark pane paints the same hues lightened to at
// least 4.5 : 1 against its base, and follows a palette changed while it holds text; the
// pane's document and the saved RTF file keep the colours given, also after the user typed
// into a dark pane. Tab and Shift+Tab leave a pane without writing into it.
#include "view/log_panes.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace orvane {
namespace {

constexpr std::uint32_t kGreen = 32768;  // SendOutColor
constexpr std::uint32_t kBlack = 0;      // RecInColor
constexpr std::uint32_t kGrey = 8421504; // HintColor
constexpr std::uint32_t kRed = 255;      // ErrColor
constexpr std::uint32_t kColours[] = {kGreen, kBlack, kGrey, kRed};

// Dark palettes as desktops set them: a dark grey pane (the Breeze Dark look), the README
// picture's pane and a near-black one.
QPalette Dark(const QColor& base, const QColor& window, const QColor& text) {
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window.lighter(120));
    p.setColor(QPalette::ButtonText, text);
    return p;
}

struct Palette {
    const char* name;
    QPalette palette;
    bool dark;
};

std::vector<Palette> Palettes() {
    return {
        {"light", QApplication::style()->standardPalette(), false},
        {"dark grey",
         Dark(QColor(0x2B, 0x2B, 0x2B), QColor(0x35, 0x35, 0x35), QColor(0xE6, 0xE6, 0xE6)), true},
        {"docs dark",
         Dark(QColor(0x1E, 0x1E, 0x1E), QColor(0x2B, 0x2B, 0x2B), QColor(0xE6, 0xE6, 0xE6)), true},
        {"near black",
         Dark(QColor(0x12, 0x12, 0x12), QColor(0x20, 0x20, 0x20), QColor(0xFC, 0xFC, 0xFC)), true},
    };
}

struct Panes {
    QWidget root;
    QPlainTextEdit* sendOut = nullptr;
    QPlainTextEdit* recInOut = nullptr;
    QLineEdit* before = nullptr;
    QLineEdit* after = nullptr;
    Panes() {
        auto* layout = new QVBoxLayout(&root);
        before = new QLineEdit(&root);
        before->setObjectName(QStringLiteral("before"));
        layout->addWidget(before);
        auto* splitter = new QSplitter(Qt::Vertical, &root);
        splitter->setObjectName(QStringLiteral("RzSplitter1"));
        for (auto [group, name, edit] : {std::tuple{"GB_SendOut", "RE_SendOut", &sendOut},
                                         std::tuple{"GB_RecInOut", "RE_RecInOut", &recInOut}}) {
            auto* g = new QGroupBox(splitter);
            g->setObjectName(QString::fromLatin1(group));
            auto* v = new QVBoxLayout(g);
            *edit = new QPlainTextEdit(g);
            (*edit)->setObjectName(QString::fromLatin1(name));
            v->addWidget(*edit);
        }
        layout->addWidget(splitter, 1);
        after = new QLineEdit(&root);
        after->setObjectName(QStringLiteral("after"));
        layout->addWidget(after);
        root.resize(700, 500);
    }
};

// One line per colour in the receive pane, in that colour: the text of a traffic line's bytes.
void AppendColourLines(TLogPanes& panes) {
    for (std::uint32_t c : kColours) {
        panes.RichEditShow(LogPane::RecInOut, c, "01 03 14 03 E8 03 E9 03 EA 03 EB 88\r\n", true);
    }
    panes.Flush();
}

// The painted colour of each line: of the pixels in the line's band that differ from the base,
// the one standing out most from it (a glyph's fully covered pixel).
std::vector<QColor> PaintedLineColours(QPlainTextEdit* edit) {
    QApplication::processEvents();
    const QImage image = edit->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor base = edit->palette().color(QPalette::Base);
    std::vector<QColor> colours;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty()) {
            continue;
        }
        QTextCursor at(b);
        const QRect line = edit->cursorRect(at);
        QColor best = base;
        for (int y = std::max(line.top(), 0); y <= std::min(line.bottom(), image.height() - 1);
             ++y) {
            for (int x = 0; x < image.width() - 1; ++x) {
                const QColor c = QColor::fromRgb(image.pixel(x, y));
                if (ContrastRatio(c, base) > ContrastRatio(best, base)) {
                    best = c;
                }
            }
        }
        colours.push_back(best);
    }
    return colours;
}

class LogPaneColours : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::unique_ptr<TLogPanes> Make() {
        LogPanesOptions o;
        o.DefaultDataPath = (dir.path() + QLatin1Char('/')).toStdString();
        return std::make_unique<TLogPanes>(&form.root, o);
    }
    QTemporaryDir dir;
    Panes form;
};

TEST_F(LogPaneColours, PaintedExactlyOnLightAndReadableOnDark) {
    for (const Palette& p : Palettes()) {
        SCOPED_TRACE(p.name);
        form.root.setPalette(p.palette);
        form.root.show();
        auto panes = Make();
        form.recInOut->clear();
        AppendColourLines(*panes);
        const std::vector<QColor> painted = PaintedLineColours(form.recInOut);
        ASSERT_EQ(painted.size(), std::size(kColours));
        const QColor base = form.recInOut->palette().color(QPalette::Base);
        for (std::size_t i = 0; i < painted.size(); ++i) {
            const QColor given = ColorFromBgr(kColours[i]);
            SCOPED_TRACE(given.name().toStdString());
            const double contrast = ContrastRatio(painted[i], base);
            std::printf("[ %-10s ] %s painted %s on %s: %.2f : 1 (as given %.2f : 1)\n", p.name,
                        given.name().toStdString().c_str(), painted[i].name().toStdString().c_str(),
                        base.name().toStdString().c_str(), contrast, ContrastRatio(given, base));
            if (p.dark) {
                EXPECT_GE(contrast, 4.5);
                // The hue is the one given (black and grey stay grey).
                if (given.hslSaturationF() > 0) {
                    EXPECT_NEAR(painted[i].hslHueF(), given.hslHueF(), 0.02);
                } else {
                    EXPECT_LE(painted[i].hslSaturationF(), 0.02);
                }
            } else {
                EXPECT_EQ(painted[i], given);
            }
        }
        // The received bytes (black) stand out more than the headers (grey), as on white.
        EXPECT_GT(ContrastRatio(painted[1], base), ContrastRatio(painted[2], base) + 2);
    }
}

// The colours of an RTF file's colour table, in the order of the table.
std::set<std::uint32_t> RtfColours(const QString& file) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString rtf = QString::fromLatin1(f.readAll());
    std::set<std::uint32_t> colours;
    const QRegularExpression entry(QStringLiteral(R"(\\red(\d+)\\green(\d+)\\blue(\d+);)"));
    for (auto it = entry.globalMatch(rtf); it.hasNext();) {
        const auto m = it.next();
        colours.insert(m.captured(1).toUInt() | (m.captured(2).toUInt() << 8) |
                       (m.captured(3).toUInt() << 16));
    }
    return colours;
}

TEST_F(LogPaneColours, DocumentAndRtfFileKeepTheColoursGiven) {
    const std::set<std::uint32_t> given(std::begin(kColours), std::end(kColours));
    for (const Palette& p : Palettes()) {
        SCOPED_TRACE(p.name);
        form.root.setPalette(p.palette);
        form.root.show();
        auto panes = Make();
        form.recInOut->clear();
        AppendColourLines(*panes);
        // The user types a character into the pane: the document is rebuilt from the pane.
        form.recInOut->setFocus();
        form.recInOut->moveCursor(QTextCursor::End);
        QTest::keyClick(form.recInOut, Qt::Key_X);
        QApplication::processEvents();
        std::set<std::uint32_t> inDocument;
        for (const ColouredText& run : panes->Document(LogPane::RecInOut).Runs()) {
            if (run.Text != "x") {
                inDocument.insert(run.Color);
            }
        }
        EXPECT_EQ(inDocument, given);
        const QString base = dir.filePath(QStringLiteral("colours"));
        ASSERT_TRUE(panes->RichEditSaveFile(LogPane::RecInOut, base.toStdString()));
        std::set<std::uint32_t> inFile = RtfColours(base + QStringLiteral(".Rtf"));
        // The typed character takes the colour it was typed in (that of the line before it).
        for (std::uint32_t c : given) {
            EXPECT_EQ(inFile.count(c), 1U) << std::hex << c;
        }
        for (std::uint32_t c : inFile) {
            EXPECT_EQ(given.count(c), 1U) << "a shown colour reached the file: " << std::hex << c;
        }
    }
}

TEST_F(LogPaneColours, FollowAPaletteChangedWhileShown) {
    const std::vector<Palette> palettes = Palettes();
    form.root.setPalette(palettes[0].palette);
    form.root.show();
    auto panes = Make();
    AppendColourLines(*panes);
    for (const Palette* p : {&palettes[1], &palettes[0], &palettes[2]}) {
        SCOPED_TRACE(p->name);
        form.root.setPalette(p->palette);
        const std::vector<QColor> painted = PaintedLineColours(form.recInOut);
        ASSERT_EQ(painted.size(), std::size(kColours));
        const QColor base = p->palette.color(QPalette::Base);
        for (std::size_t i = 0; i < painted.size(); ++i) {
            if (p->dark) {
                EXPECT_GE(ContrastRatio(painted[i], base), 4.5);
            } else {
                EXPECT_EQ(painted[i], ColorFromBgr(kColours[i]));
            }
        }
        // Lines appended now take the palette's colours too, and the document stays as given.
        EXPECT_EQ(panes->Document(LogPane::RecInOut).Runs().front().Color, kGreen);
    }
}

TEST_F(LogPaneColours, TabAndShiftTabLeaveAPane) {
    form.root.show();
    form.root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.root));
    auto panes = Make();
    panes->RichEditShow(LogPane::SendOut, kGreen, "01 03\r\n", true);
    panes->RichEditShow(LogPane::RecInOut, kBlack, "01 03 02\r\n", true);
    panes->Flush();
    const QString send = form.sendOut->toPlainText();
    const QString receive = form.recInOut->toPlainText();
    struct Case {
        QWidget* from;
        Qt::KeyboardModifiers mods;
        QWidget* to;
    };
    const Case cases[] = {
        {form.before, Qt::NoModifier, form.sendOut},
        {form.sendOut, Qt::NoModifier, form.recInOut},
        {form.recInOut, Qt::NoModifier, form.after},
        {form.recInOut, Qt::ShiftModifier, form.sendOut},
        {form.sendOut, Qt::ShiftModifier, form.before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from->objectName().toStdString() +
                     (c.mods == Qt::NoModifier ? " Tab" : " Shift+Tab"));
        c.from->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), c.from);
        QTest::keyClick(c.from, c.mods == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab, c.mods);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.to)
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "nothing");
    }
    EXPECT_EQ(form.sendOut->toPlainText(), send);
    EXPECT_EQ(form.recInOut->toPlainText(), receive);
}

} // namespace
} // namespace orvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
