// The about box: its texts and pictures, the link list of UpDate.ini, which links are opened,
// the copy to the clipboard, the picture zoom and the hover colours.
#include "app/about_form.h"
#include "app/main_window.h"
#include "ui_about_form.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

using orvane::TAboutForm;

// Tests the about box as a user meets it: a link file is written to a temporary folder, the real
// form is built from it, and mouse events are sent straight to its widgets. What the form would
// hand to the desktop ends up in a recorder registered as Qt's URL handler, and a timer answers
// the message box that would otherwise block the run. Both helpers must exist before the event
// that needs them. The link rules are also checked directly through the form's static functions,
// without a window, and main supplies the QApplication that the widgets depend on.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Stands in for the desktop: records every address handed to it instead of opening it.
class DesktopRecorder : public QObject {
    Q_OBJECT
public:
    // URL handlers are registered for the whole process and called by method name, so Open must
    // remain a slot taking a QUrl. A link is caught only while a recorder is alive and only for
    // the schemes in kSchemes.
    DesktopRecorder() {
        for (const char* scheme : kSchemes) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
        }
    }
    // Without this, Qt would keep handlers that point to a destroyed object.
    ~DesktopRecorder() override {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }

private:
    // The web and mail schemes, and schemes a path or program would arrive under.
    static constexpr const char* kSchemes[] = {"http", "https", "mailto", "file", "ftp", "c"};
};

// Answers the next message box with its only button and keeps its text.
class MessageBoxCatcher {
public:
    // A modal box holds its caller in a nested event loop, so the test cannot answer it from the
    // next statement. The timer keeps firing inside that loop, looks for the box every 10 ms and
    // closes it.
    MessageBoxCatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            text_ = box->text();
            buttons_ = box->standardButtons();
            box->done(QMessageBox::Yes);
            // One catcher answers one box; a second box would stay open and hang the test.
            timer_.stop();
        });
        timer_.start();
    }
    const std::optional<QString>& Text() const { return text_; }
    QMessageBox::StandardButtons Buttons() const { return buttons_; }

private:
    QTimer timer_;
    // Empty until a box was seen, which tells "no box" apart from a box without text.
    std::optional<QString> text_;
    QMessageBox::StandardButtons buttons_;
};

// sendEvent delivers the event synchronously, so the handlers have finished when this returns. The
// point (2, 2) lies in the target's own coordinates, just inside its corner.
void Send(QWidget* target, QEvent::Type type) {
    const QPointF at(2, 2);
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void Click(QWidget* target) {
    Send(target, QEvent::MouseButtonPress);
    Send(target, QEvent::MouseButtonRelease);
}

class AboutFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the link file and returns its path. The name is the same on each call, so a second
    // call replaces the first content. The file is closed on return, before a form reads it. Text
    // ends at the first zero byte, so UTF-16 content cannot be written through here.
    QString UpDate(const char* text) {
        const QString file = dir.filePath(QStringLiteral("UpDate.ini"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return file;
    }
    // The folder "none" is not created by the fixture, so neither the file nor its parent exists.
    QString Missing() const { return dir.filePath(QStringLiteral("none/UpDate.ini")); }

    QTemporaryDir dir;
};

TEST_F(AboutFormTest, TextsPicturesAndSizeWithoutLinkFile) {
    TAboutForm box(nullptr, Missing());
    auto& u = box.ui();
    EXPECT_EQ(box.windowTitle(), U("关于 Orvane All In"));
    EXPECT_EQ(box.size(), QSize(500, 359));
    // Equal minimum and maximum sizes mean that the user cannot resize the box.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_EQ(u.Label2->text(), orvane::ProductName());
    EXPECT_EQ(u.RzLabel3->text(), QStringLiteral("Ver ") + orvane::FileVersion());
    EXPECT_EQ(u.Label7->text(), "Orvane all modes");
    EXPECT_TRUE(u.Label7->font().bold());
    EXPECT_FALSE(u.Label7->isEnabled());
    EXPECT_EQ(u.RzBitBtn1->text(), U("退出"));
    EXPECT_TRUE(u.Label11->isHidden());
    EXPECT_TRUE(box.LinkLabels().isEmpty());

    EXPECT_TRUE(u.RichEdit1->isReadOnly());
    EXPECT_EQ(u.RichEdit1->size(), QSize(290, 255));
    EXPECT_EQ(u.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(u.RichEdit1->textCursor().position(), 0);
    EXPECT_FALSE(u.RichEdit1->textCursor().hasSelection());
    EXPECT_TRUE(u.RichEdit1->toPlainText().contains(U("Modbus 主站")));

    // The program's icon stands where payment codes would be.
    EXPECT_FALSE(u.Image1->pixmap().isNull());
    // Two 85 pixel squares side by side: the first ends at 18 + 85 = 103, and the second starts at
    // 106, leaving a gap of 3.
    EXPECT_EQ(u.Image2->geometry(), QRect(18, 162, 85, 85));
    EXPECT_EQ(u.Image3->geometry(), QRect(106, 162, 85, 85));
    EXPECT_FALSE(u.Image2->pixmap().isNull());
    EXPECT_FALSE(u.Image3->pixmap().isNull());
    for (QLabel* clickable : {u.Label1, u.Label5, u.Image2, u.Image3}) {
        EXPECT_EQ(clickable->cursor().shape(), Qt::PointingHandCursor)
            << clickable->objectName().toStdString();
    }
}

// Only keys of the [Down] section that end in a single digit and have a value get a label; section
// and key names match in any case. The entries of [other], the empty DownUrl5, DownUrlX and
// DownUrl10 are therefore passed over. Labels follow the digit rather than the file, so key 3
// comes first although key 7 is written above it. Quotes around a value are removed.
TEST_F(AboutFormTest, LinkLabelsForKeysThreeAndSeven) {
    const QString file = UpDate("[other]\nDownUrl1=http://example.org/not-this-one\n"
                                "[down]\n"
                                "downurl7=更新说明 HTTP://example.org/notes\n"
                                "DownUrl3 = \"新版下载 https://example.org/orvane\"\n"
                                "DownUrl5=\n"
                                "DownUrlX=http://example.org/not-a-digit\n"
                                "DownUrl10=http://example.org/two-digits\n");
    TAboutForm box(nullptr, file);
    ASSERT_EQ(box.LinkLabels().size(), 2);
    QLabel* first = box.LinkLabels()[0];
    QLabel* second = box.LinkLabels()[1];
    EXPECT_EQ(first->text(), U("新版下载 https://example.org/orvane"));
    EXPECT_EQ(second->text(), U("更新说明 HTTP://example.org/notes"));
    EXPECT_EQ(first->geometry(), QRect(34, 344, 439, 14));
    // Each label is 14 high and sits right below the previous one: 344 + 14 = 358. The window
    // grows by the same amount per label, hence 359 + 28 for two.
    EXPECT_EQ(second->geometry(), QRect(34, 358, 439, 14));
    EXPECT_EQ(box.height(), 359 + 28);
    EXPECT_EQ(box.width(), 500);
    // The hint starts at "HTTP://"; a https address holds none, so its hint is the whole text.
    EXPECT_EQ(first->toolTip(), first->text());
    EXPECT_EQ(second->toolTip(), "HTTP://example.org/notes");
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(first->isVisibleTo(&box));

    const TAboutForm::LinkList& links = box.Links();
    // The list has a slot for each digit, and the index is the digit itself, so unused keys leave
    // empty slots instead of moving later links up.
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(links[k].isEmpty(), k != 3 && k != 7) << k;
    }
}

TEST_F(AboutFormTest, LinkListEdgeCases) {
    EXPECT_EQ(TAboutForm::ReadLinkList(Missing()), TAboutForm::LinkList{});
    EXPECT_EQ(TAboutForm::ReadLinkList(UpDate("[Up]\nDownUrl0=http://example.org\n")),
              TAboutForm::LinkList{});
    // One file holds several cases: a UTF-8 byte order mark before the section, CRLF line ends,
    // blanks around a value, a repeated key, of which the first wins, and a key behind a
    // semicolon, which counts as a comment.
    const auto links = TAboutForm::ReadLinkList(
        UpDate("\xEF\xBB\xBF[Down]\r\nDownUrl0=  http://example.org/a  \r\nDownUrl0=http://"
               "example.org/second\r\n; DownUrl1=http://example.org/comment\r\n"
               "[Down]\r\nDownUrl2=http://example.org/later-section\r\n"));
    EXPECT_EQ(links[0], "http://example.org/a");
    EXPECT_EQ(links[1], "");
    // A second section of the same name adds its keys.
    EXPECT_EQ(links[2], "http://example.org/later-section");

    // A section without keys adds no label, so the height stays at its base value.
    TAboutForm box(nullptr, UpDate("[Down]\n"));
    EXPECT_EQ(box.height(), 359);

    // A FIFO under the name is never opened: the box would wait for a writer forever.
    const QString fifo = dir.filePath(QStringLiteral("fifo/UpDate.ini"));
    // The FIFO gets a folder of its own because the name UpDate.ini in the main folder is already
    // taken by the regular file written above.
    QDir().mkpath(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    TAboutForm quiet(nullptr, fifo);
    EXPECT_TRUE(quiet.LinkLabels().isEmpty());
}

// ASCII text as Windows Notepad saves "Unicode": UTF-16LE after its byte order mark.
std::string Utf16Le(const std::string& ascii) {
    // The byte order mark comes first, then the low byte before the high one: 'D' (0x44) becomes
    // 44 00. This works for ASCII only, where the high byte is zero.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Side files as other editors save them, each read by the real box and its labels clicked: the
// caption shown and what reaches the desktop.
TEST_F(AboutFormTest, SideFileEncodingsBlanksAndMailFields) {
    struct Case {
        const char* name;
        std::string file;
        const char* caption; // of the first label, UTF-8
        const char* opened;  // what the click hands to the desktop; empty: nothing
    };
    // Two bytes per character. The sequence is not valid UTF-8, since 0xD0 would need a
    // continuation byte after it and 0xC2 is none, so a reader can tell that another encoding is
    // in use.
    const std::string gbk = "\xD0\xC2\xB0\xE6\xCF\xC2\xD4\xD8"; // 新版下载 in GBK
    // Caption and opened address are given separately because they may differ. The mail link is
    // shown in full, but its attach and attachment fields are missing from what is opened, while
    // subject, CC and body remain. An address with a blank inside is still shown, yet a click on
    // it opens nothing.
    const Case cases[] = {
        {"GBK caption", "[Down]\r\nDownUrl0=" + gbk + " http://example.org/gbk\r\n",
         "新版下载 http://example.org/gbk", "http://example.org/gbk"},
        {"UTF-16LE with BOM", Utf16Le("[Down]\r\nDownUrl1=http://e.org\r\n"), "http://e.org",
         "http://e.org"},
        {"blank after the address, in quotes", "[Down]\nDownUrl0=\"下载 http://example.org/x \"\n",
         "下载 http://example.org/x", "http://example.org/x"},
        {"ideographic blank after the address",
         "[Down]\nDownUrl0=下载 http://example.org/y\xE3\x80\x80\n", "下载 http://example.org/y",
         "http://example.org/y"},
        {"mail link with an attachment",
         "[Down]\nDownUrl0=mailto:help@example.org?subject=Hi&attach=/etc/passwd&CC=x@example.org"
         "&body=b&attachment=~/.ssh/id_rsa\n",
         "mailto:help@example.org?subject=Hi&attach=/etc/passwd&CC=x@example.org&body=b&"
         "attachment=~/.ssh/id_rsa",
         "mailto:help@example.org?subject=Hi&CC=x@example.org&body=b"},
        {"blank inside an address", "[Down]\nDownUrl0=http://example.org/a b\n",
         "http://example.org/a b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("UpDate.ini"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Written with an explicit length, as the UTF-16 case contains zero bytes. The
            // enclosing block closes the file before the form reads it.
            f.write(c.file.data(), static_cast<qint64>(c.file.size()));
        }
        // A new recorder for each case starts with an empty list, so the counts below belong to
        // this click alone.
        DesktopRecorder desktop;
        TAboutForm box(nullptr, file);
        ASSERT_EQ(box.LinkLabels().size(), 1);
        EXPECT_EQ(box.LinkLabels()[0]->text(), U(c.caption));
        box.show();
        Click(box.LinkLabels()[0]);
        if (*c.opened == '\0') {
            EXPECT_TRUE(desktop.opened.isEmpty());
        } else {
            ASSERT_EQ(desktop.opened.size(), 1);
            // Compared in the encoded form, so that the check covers the exact characters handed
            // over.
            EXPECT_EQ(desktop.opened[0].toString(QUrl::FullyEncoded), QString::fromUtf8(c.opened));
        }
    }
}

TEST(AboutLinks, TargetsAndHints) {
    EXPECT_EQ(TAboutForm::LinkTarget(U("下载 Http://example.org/x")), "Http://example.org/x");
    EXPECT_EQ(TAboutForm::LinkTarget("mailto:a@example.org"), "mailto:a@example.org");
    EXPECT_EQ(TAboutForm::LinkTarget("/usr/bin/xterm"), "/usr/bin/xterm");
    EXPECT_EQ(TAboutForm::LinkHint(U("下载 http://example.org")), "http://example.org");
    EXPECT_EQ(TAboutForm::LinkHint("https://example.org"), "https://example.org");
}

TEST(AboutLinks, OnlyWebAndMailAddressesAreOpenable) {
    struct Case {
        const char* text;
        bool openable;
    };
    const Case cases[] = {
        {"http://example.org/orvane", true},
        {"HTTPS://example.org", true},
        {" https://example.org/a?b=c ", true},
        {"mailto:someone@example.org?subject=x", true},
        {"MAILTO:someone@example.org", true},
        {"http://", false},
        {"http:/relative", false},
        {"mailto:", false},
        {"/usr/bin/xterm", false},
        {"xterm -e rm -rf ~", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org", false},
        {"javascript:alert(1)", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"smb://host/share", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TAboutForm::IsOpenableLink(QString::fromUtf8(c.text)), c.openable) << c.text;
    }
}

// The file mixes two openable links with a program path, a file address and a text that merely
// begins with the letters HTTP. All five get a label, so refusal happens at the click and not when
// the list is read.
TEST_F(AboutFormTest, ClickOpensWebLinksAndNeverRunsAnythingElse) {
    DesktopRecorder desktop;
    TAboutForm box(nullptr, UpDate("[Down]\n"
                                   "DownUrl0=官网 http://example.org/orvane\n"
                                   "DownUrl1=/usr/bin/xterm\n"
                                   "DownUrl2=mailto:support@example.org\n"
                                   "DownUrl3=file:///etc/passwd\n"
                                   "DownUrl4=HTTP里的字 /bin/sh\n"));
    ASSERT_EQ(box.LinkLabels().size(), 5);
    box.show();

    Click(box.LinkLabels()[0]);
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl("http://example.org/orvane"));

    EXPECT_FALSE(box.HttpClick(box.LinkLabels()[1]));
    Click(box.LinkLabels()[1]);
    EXPECT_TRUE(box.HttpClick(box.LinkLabels()[2]));
    EXPECT_FALSE(box.HttpClick(box.LinkLabels()[3]));
    EXPECT_FALSE(box.HttpClick(box.LinkLabels()[4]));
    // The count went from 1 to 2 over five further attempts, so only the mail link got through and
    // the refused ones left no trace.
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened[1].scheme(), "mailto");

    // The main window's web label goes the same way.
    EXPECT_TRUE(TAboutForm::WebUrlClick(U("主页 https://example.org/home")));
    EXPECT_FALSE(TAboutForm::WebUrlClick("/bin/sh -c reboot"));
    EXPECT_FALSE(TAboutForm::WebUrlClick(""));
    ASSERT_EQ(desktop.opened.size(), 3);
    EXPECT_EQ(desktop.opened[2], QUrl("https://example.org/home"));
}

// The subject holds a blank, brackets and Chinese characters, so the query values are compared
// after decoding. The address must also pass IsOpenableLink, or a click on it would do nothing.
TEST(AboutLinks, FeedbackMessage) {
    const QString mail = TAboutForm::FeedbackMailUrl("dev@example.org", "cc@example.org", "1.2.3");
    EXPECT_TRUE(TAboutForm::IsOpenableLink(mail));
    const QUrl url(mail);
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "dev@example.org");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("cc", QUrl::FullyDecoded), "cc@example.org");
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              U("Orvane (Ver1.2.3)建议及问题"));

    // An empty copy address leaves the field out altogether instead of adding an empty "cc=".
    const QUrl noCopy(TAboutForm::FeedbackMailUrl("dev@example.org", "", "1"));
    EXPECT_FALSE(QUrlQuery(noCopy).hasQueryItem("cc"));
}

TEST_F(AboutFormTest, DoubleClickCopiesTheTextToTheClipboard) {
    TAboutForm box(nullptr, Missing());
    box.show();
    // Cleared first, so that text found later must come from this double click.
    QApplication::clipboard()->clear();
    // Must be running before the event is sent, because Send returns only after the message box
    // was closed.
    MessageBoxCatcher catcher;
    // A text edit is a scroll area and receives its mouse events through the viewport, not through
    // the outer widget.
    Send(box.ui().RichEdit1->viewport(), QEvent::MouseButtonDblClick);
    ASSERT_TRUE(catcher.Text().has_value());
    EXPECT_EQ(*catcher.Text(), U("内容已经复制到剪贴板"));
    EXPECT_EQ(catcher.Buttons(), QMessageBox::Yes);
    EXPECT_EQ(QApplication::clipboard()->text(), box.ui().RichEdit1->toPlainText());
    // Guards the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
}

// A click doubles the picture from 85 to 170 pixels, and a second click restores it. Both pictures
// zoom to the same rectangle, which covers part of the other one's place, so the other is hidden
// meanwhile. The loop runs twice on the same box, so the first picture must restore everything
// before the second is tried.
TEST_F(AboutFormTest, PictureZoomsAndReturns) {
    TAboutForm box(nullptr, Missing());
    box.show();
    auto& u = box.ui();
    for (QLabel* picture : {u.Image2, u.Image3}) {
        QLabel* other = picture == u.Image2 ? u.Image3 : u.Image2;
        const QRect normal = picture->geometry();
        Click(picture);
        EXPECT_TRUE(TAboutForm::IsZoomed(picture));
        EXPECT_EQ(picture->geometry(), QRect(18, 180, 170, 170));
        EXPECT_FALSE(other->isVisible());
        Click(picture);
        EXPECT_FALSE(TAboutForm::IsZoomed(picture));
        EXPECT_EQ(picture->geometry(), normal);
        EXPECT_TRUE(u.Image2->isVisible());
        EXPECT_TRUE(u.Image3->isVisible());
    }
}

// Enter and Leave are sent by hand, so the result does not depend on where the real pointer is.
// The lit colour is compared with the application palette instead of a fixed value and so holds
// under any theme.
TEST_F(AboutFormTest, LinkLabelsLightUpUnderThePointer) {
    TAboutForm box(nullptr, UpDate("[Down]\nDownUrl0=http://example.org\n"));
    ASSERT_EQ(box.LinkLabels().size(), 1);
    QLabel* link = box.LinkLabels()[0];
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::black));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::Link));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(AboutFormTest, ExitButtonCloses) {
    TAboutForm box(nullptr, Missing());
    box.show();
    ASSERT_TRUE(box.isVisible());
    // click() runs the button's handlers before it returns, so the window's state can be checked
    // at once.
    box.ui().RzBitBtn1->click();
    EXPECT_FALSE(box.isVisible());
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen is only the default, and a platform set by the caller is kept. This must come
    // before QApplication is constructed, since the platform plugin is chosen there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Needs the application object and comes before the tests, so that the forms they build find
    // it already set up.
    orvane::InitApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_about_form.moc"
