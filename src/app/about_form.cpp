/*
 * Builds and runs a modal about box: fixed text, two pictures that zoom on a click, and link
 * labels made at run time from a side file. The constructor sets up the form and calls FormCreate,
 * which fills the controls and installs the box as event filter on its labels and on the text
 * view. From then on eventFilter turns mouse events into calls of the click and hover handlers.
 * Web and mail clicks end in OpenLink, which opens only what SafeUrl lets through. Hover and zoom
 * state live in dynamic properties of the labels themselves.
 */
#include "app/about_form.h"

#include "app/main_window.h"
#include "config/update_links.h"
#include "ui_about_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>
#include <QToolTip>
#include <QUrl>
#include <filesystem>

#ifndef ORVANE_HOMEPAGE
#define ORVANE_HOMEPAGE ""
#endif
#ifndef ORVANE_FEEDBACK_MAIL
#define ORVANE_FEEDBACK_MAIL ""
#endif
#ifndef ORVANE_FEEDBACK_CC
#define ORVANE_FEEDBACK_CC ""
#endif

namespace orvane {

// The macro must expand to a quoted string literal, because QStringLiteral builds the string at
// compile time; the same holds for the two mail macros.
QString MakerWebAddress() {
    return QStringLiteral(ORVANE_HOMEPAGE);
}

QString FeedbackMailAddress() {
    return QStringLiteral(ORVANE_FEEDBACK_MAIL);
}

QString FeedbackMailCopyAddress() {
    return QStringLiteral(ORVANE_FEEDBACK_CC);
}

namespace {

// Shared by FormCreate, IsZoomed and Image2Click; a picture without the property would read as not
// zoomed.
const char* const kZoomProperty = "orvaneZoomed";
const QColor kLabelColour = Qt::black;

// One arg() call replaces both places marked %1. The version is escaped because the result is
// shown as HTML.
QString AboutText(const QString& version) {
    return QCoreApplication::translate(
               "TAboutForm",
               "<p><b>Orvane %1</b></p>"
               "<p>Orvane 是 Modbus 主站（客户端）测试工具，供调试和投运 Modbus 设备的工程师使用。"
               "一个窗口一次连接一个从站，支持八种工作方式：Modbus TCP、Modbus UDP、"
               "串口上的 Modbus RTU 和 Modbus ASCII，以及通过 TCP 或 UDP 传送的 RTU、ASCII 帧。</p>"
               "<p>功能：</p>"
               "<ul>"
               "<li>读取线圈、离散输入、保持寄存器、输入寄存器（01H～04H），可单次或定时自动读取；<"
               "/li>"
               "<li>四个数据表显示数值，寄存器可选 21 种显示格式（16/32 "
               "位整数、单双精度浮点的各种字节顺序、字符）；</li>"
               "<li>在表中修改数值并写入（05H、06H、0FH、10H）；</li>"
               "<li>逐字段组帧或直接输入十六进制命令，检查长度、CRC 或 LRC 后发送；</li>"
               "<li>收发日志带时间戳和字节数，过长时自动保存为文件。</li>"
               "</ul>"
               "<p><b>版本记录</b></p>"
               "<p>%1：第一个版本，在 Linux 上运行（Qt 6）。</p>"
               "<p><b>使用条款</b></p>"
               "<p>本程序按现状提供，不附带任何明示或默示的担保。向设备写入数据前请确认地址和数值，"
               "因使用本程序造成的任何损失由使用者自行承担。</p>"
               "<p>本程序以 MIT 许可证发布，许可证全文见随程序提供的 LICENSE 文件。</p>"
               "<p><b>联系</b></p>"
               "<p>问题与建议请提交到项目的问题跟踪。</p>")
        .arg(version.toHtmlEscaped());
}

// The type is tested first, so the cast is reached only for mouse events.
bool IsLeftClick(const QEvent* event) {
    return event->type() == QEvent::MouseButtonRelease &&
           static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

} // namespace

// setupUi has to run before FormCreate, which uses the widgets it creates.
TAboutForm::TAboutForm(QWidget* parent, const QString& upDateIni)
    : QDialog(parent), ui_(std::make_unique<Ui::TAboutForm>()) {
    ui_->setupUi(this);
    setFont(WindowFont());
    // Single border with only the system menu: no help, minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    FormCreate(upDateIni);
}

// Defined here, where ui_about_form.h is included: the header only forward-declares
// Ui::TAboutForm, and unique_ptr needs the complete type to delete it.
TAboutForm::~TAboutForm() = default;

// exec() blocks until the box closes, so the box can live on the stack.
void TAboutForm::LabAuthorClick(QWidget* parent) {
    TAboutForm box(parent);
    box.exec();
}

// Unlike HttpClick, a refused caption gives only false here and no tooltip.
bool TAboutForm::WebUrlClick(const QString& caption) {
    return OpenLink(LinkTarget(caption));
}

void TAboutForm::FormCreate(const QString& upDateIni) {
    auto& u = *ui_;

    QPalette tip = u.RichEdit1->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
    u.RichEdit1->setPalette(tip);
    u.RichEdit1->setHtml(AboutText(FileVersion()));
    u.RichEdit1->moveCursor(QTextCursor::Start);
    // A text edit receives its mouse events on the viewport, so a filter on the widget itself
    // would miss the double click.
    u.RichEdit1->viewport()->installEventFilter(this);

    u.Label2->setText(ProductName());
    u.RzLabel3->setText(QStringLiteral("Ver ") + FileVersion());

    u.Label5->setText(MakerWebAddress());
    u.Label5->setToolTip(MakerWebAddress());
    u.Label5->setVisible(!MakerWebAddress().isEmpty());
    u.Label1->setVisible(!FeedbackMailAddress().isEmpty());
    MakeClickable(u.Label1, true);
    MakeClickable(u.Label5, true);

    u.Image1->setPixmap(ProgramPicture(48));
    for (QLabel* image : {u.Image2, u.Image3}) {
        image->setPixmap(ProgramPicture(kZoomedPictureSize));
        image->setProperty(kZoomProperty, false);
        MakeClickable(image, false);
    }

    connect(u.RzBitBtn1, &QPushButton::clicked, this, [this] { RzBitBtn1Click(); });

    // Empty texts are skipped without leaving a gap, while the object name keeps the key number.
    // With only keys 0 and 3 filled, DownUrl3 is the second label, at top 344 + 14 * 1 = 358, and
    // the box becomes 359 + 14 * 2 = 387 high.
    links_ = ReadLinkList(upDateIni);
    for (int key = 0; key < kLinkCount; ++key) {
        const QString& text = links_[static_cast<std::size_t>(key)];
        if (text.isEmpty()) {
            continue;
        }
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("DownUrl%1").arg(key));
        label->setAttribute(Qt::WA_TranslucentBackground);
        // The text comes from a file, so markup in it is shown literally instead of being
        // rendered.
        label->setTextFormat(Qt::PlainText);
        // The position uses the list size before this label is appended, so append() must stay
        // after it.
        label->setGeometry(kLinkLeft, kLinkTop + kLinkHeight * static_cast<int>(linkLabels_.size()),
                           kLinkWidth, kLinkHeight);
        label->setToolTip(LinkHint(text));
        MakeClickable(label, true);
        linkLabels_.append(label);
    }
    setFixedSize(kClientWidth, kClientHeight + kLinkHeight * static_cast<int>(linkLabels_.size()));
}

// Mouse tracking lets move events arrive with no button pressed. The orvaneHover property is what
// eventFilter checks before recolouring, and the LabelMouseLeave call sets the resting colour from
// the start.
void TAboutForm::MakeClickable(QLabel* label, bool hover) {
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    if (hover) {
        label->setMouseTracking(true);
        label->setProperty("orvaneHover", true);
        LabelMouseLeave(label);
    }
}

// Hover events are handled and still passed on; a left release on a label is consumed, even when
// no branch matches it. Only the double click is taken from the text view, so selecting and
// scrolling there keep working.
bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    auto& u = *ui_;
    if (watched == u.RichEdit1->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            RichEdit1DblClick();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    auto* label = qobject_cast<QLabel*>(watched);
    if (label == nullptr) {
        return QDialog::eventFilter(watched, event);
    }
    if (label->property("orvaneHover").toBool()) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
            LabelMouseMove(label);
        } else if (event->type() == QEvent::Leave) {
            LabelMouseLeave(label);
        }
    }
    if (IsLeftClick(event)) {
        if (label == u.Label1) {
            Label1Click();
        } else if (label == u.Label5) {
            Label5Click();
        } else if (label == u.Image2 || label == u.Image3) {
            Image2Click(label);
        } else if (linkLabels_.contains(label)) {
            HttpClick(label);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString TAboutForm::UpDateIniPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/UpDate.ini");
}

// The loop runs over the size of LinkList, so UpDateLinks must hold at least kLinkCount texts.
TAboutForm::LinkList TAboutForm::ReadLinkList(const QString& file) {
    const UpDateLinks texts = ReadUpDateLinks(std::filesystem::path(file.toStdString()));
    LinkList links;
    for (std::size_t k = 0; k < links.size(); ++k) {
        links[k] = QString::fromStdString(texts[k]);
    }
    return links;
}

QString TAboutForm::LinkTarget(const QString& caption) {
    // The qualification is needed: inside the class the plain name finds this member, not the
    // namespace function. LinkHint does the same.
    return QString::fromStdString(orvane::LinkTarget(caption.toStdString()));
}

QString TAboutForm::LinkHint(const QString& text) {
    return QString::fromStdString(orvane::LinkHint(text.toStdString()));
}

// Two checks in a row: SafeLink filters the text, then QUrl must parse its result strictly and
// show an accepted scheme. For mailto the recipients are the URL's path, so "mailto:?subject=x"
// has an empty path and gives nothing.
std::optional<QUrl> TAboutForm::SafeUrl(const QString& target) {
    const std::optional<std::string> link = SafeLink(target.toStdString());
    if (!link) {
        return std::nullopt;
    }
    QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
        !url.host().isEmpty()) {
        return url;
    }
    if (scheme == QStringLiteral("mailto") && !url.path().isEmpty()) {
        return url;
    }
    return std::nullopt;
}

bool TAboutForm::IsOpenableLink(const QString& target) {
    return SafeUrl(target).has_value();
}

bool TAboutForm::OpenLink(const QString& target) {
    const std::optional<QUrl> url = SafeUrl(target);
    if (!url) {
        return false;
    }
    return QDesktopServices::openUrl(*url);
}

// Percent-encoding keeps characters such as '&' or '?' inside a value from splitting the query;
// '@' is kept readable in addresses. The first field follows '?' and later ones '&', so with an
// empty cc the subject directly follows '?'.
QString TAboutForm::FeedbackMailUrl(const QString& to, const QString& cc, const QString& version) {
    auto encode = [](const QString& text, const QByteArray& keep = {}) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
    };
    QString url = QStringLiteral("mailto:") + encode(to, "@");
    QString separator = QStringLiteral("?");
    if (!cc.isEmpty()) {
        url += separator + QStringLiteral("cc=") + encode(cc, "@");
        separator = QStringLiteral("&");
    }
    const QString subject = tr("Orvane (Ver%1)建议及问题").arg(version);
    return url + separator + QStringLiteral("subject=") + encode(subject);
}

bool TAboutForm::HttpClick(QLabel* label) {
    const QString target = LinkTarget(label->text());
    if (OpenLink(target)) {
        return true;
    }
    // OpenLink also returns false when the desktop fails to open a valid address; asking again
    // limits the tooltip to refused targets.
    if (!IsOpenableLink(target)) {
        QToolTip::showText(QCursor::pos(), tr("不是网址或邮件地址，未打开：") + target, label);
    }
    return false;
}

bool TAboutForm::Label1Click() {
    if (FeedbackMailAddress().isEmpty()) {
        return false;
    }
    return OpenLink(
        FeedbackMailUrl(FeedbackMailAddress(), FeedbackMailCopyAddress(), FileVersion()));
}

bool TAboutForm::Label5Click() {
    return OpenLink(ui_->Label5->text());
}

void TAboutForm::RichEdit1DblClick() {
    // copy() takes only the selection, so everything is selected first; the selection stays
    // visible afterwards.
    ui_->RichEdit1->selectAll();
    ui_->RichEdit1->copy();
    QMessageBox box(QMessageBox::Information, windowTitle(), tr("内容已经复制到剪贴板"),
                    QMessageBox::Yes, this);
    box.exec();
}

bool TAboutForm::IsZoomed(const QLabel* image) {
    return image->property(kZoomProperty).toBool();
}

// Each click flips the state of the clicked picture. Enlarged, it spans x 18 to 188 and would
// cover its neighbour, which is why the other one is hidden. Going back restores the small places,
// x 18 to 103 for Image2 and 106 to 191 for Image3, and shows both.
void TAboutForm::Image2Click(QLabel* image) {
    auto& u = *ui_;
    QLabel* other = image == u.Image2 ? u.Image3 : u.Image2;
    const bool zoomed = !IsZoomed(image);
    image->setProperty(kZoomProperty, zoomed);
    if (zoomed) {
        image->setGeometry(18, 180, kZoomedPictureSize, kZoomedPictureSize);
        image->raise();
        other->hide();
    } else {
        image->setGeometry(image == u.Image2 ? 18 : 106, 162, kPictureSize, kPictureSize);
        image->show();
        other->show();
    }
}

void TAboutForm::LabelMouseMove(QLabel* label) {
    QPalette p = label->palette();
    // The platform's colour of a link under the pointer.
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Link));
    label->setPalette(p);
}

// Also called by MakeClickable, so a label looks the same before the first hover as after it.
void TAboutForm::LabelMouseLeave(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kLabelColour);
    label->setPalette(p);
}

void TAboutForm::RzBitBtn1Click() {
    // Closing ends the exec() loop in LabAuthorClick, which then destroys the box.
    close();
}

} // namespace orvane
