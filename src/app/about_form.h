// The about box TAboutForm ("关于 Orvane All In"): product name and version, what the program
// is, contact places, the program's pictures and an optional list of links read from the side
// file UpDate.ini beside the executable.
//
// UpDate.ini (read only, may be missing):
//     [Down]
//     DownUrl0=新版下载 http://example.org/orvane
//     ...
//     DownUrl9=...
// Section and key names match without regard to case; each non-empty text becomes a link
// label at the bottom of the box, in key order, and the box grows by 14 pixels per label.
//
// The file is read as UTF-8 or, when it is not valid UTF-8, as GB18030 (config/update_links.h).
// Links are handed to the desktop only when they are web or mail addresses (http, https,
// mailto), blanks around them removed; a mail link keeps only its recipients and the subject,
// body, cc and bcc fields. Any other text, such as a path or a program name, is never opened
// or run.
//
// The form lives in about_form.ui; the box is made for one use (LabAuthorClick).
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>
#include <array>
#include <memory>
#include <optional>

class QLabel;

namespace Ui {
class TAboutForm;
} // namespace Ui

namespace orvane {

// The maker's web address and feedback mail addresses. A build sets them with the compile
// definitions ORVANE_HOMEPAGE, ORVANE_FEEDBACK_MAIL and ORVANE_FEEDBACK_CC; an address that is
// not set is empty, and the label that would open it is left out of the box.
QString MakerWebAddress();
QString FeedbackMailAddress();
QString FeedbackMailCopyAddress();

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kLinkCount = 10; // keys DownUrl0 .. DownUrl9
    static constexpr int kLinkLeft = 34;  // geometry of the link labels
    static constexpr int kLinkTop = 344;  // top of the first one
    static constexpr int kLinkWidth = 439;
    static constexpr int kLinkHeight = 14; // also the step between two of them
    static constexpr int kClientWidth = 500;
    static constexpr int kClientHeight = 359; // without link labels
    static constexpr int kPictureSize = 85;
    static constexpr int kZoomedPictureSize = 170;

    using LinkList = std::array<QString, kLinkCount>;

    // `upDateIni` is the side file to read (normally UpDateIniPath()).
    explicit TAboutForm(QWidget* parent = nullptr, const QString& upDateIni = UpDateIniPath());
    ~TAboutForm() override;
    TAboutForm(const TAboutForm&) = delete;
    TAboutForm& operator=(const TAboutForm&) = delete;

    Ui::TAboutForm& ui() { return *ui_; }

    // The main window's handler for the banner pn4 and the labels LabAuthor, LblAuthor1,
    // LblAuthor: creates the box over `parent`, shows it modally, destroys it.
    static void LabAuthorClick(QWidget* parent);
    // The main window's handler for its web-link label WebUrl: opens the caption as HttpClick
    // does. True when it was handed to the desktop.
    static bool WebUrlClick(const QString& caption);

    // "UpDate.ini" in the executable's folder.
    static QString UpDateIniPath();
    // The ten link texts of UpDate.ini, blanks around them removed; missing keys, a missing
    // section or file give empty texts.
    static LinkList ReadLinkList(const QString& file);
    // What a click on a link label opens: the caption from its first "HTTP" (any case) to the
    // end, or the whole caption when it holds none.
    static QString LinkTarget(const QString& caption);
    // The hint of a link label: the text from its first "HTTP://" (any case), or all of it.
    static QString LinkHint(const QString& text);
    // The address to open for `target`: an http or https address with a host, or a mailto
    // address with a recipient and only its subject, body, cc and bcc fields; else nothing.
    static std::optional<QUrl> SafeUrl(const QString& target);
    // True when SafeUrl gives an address.
    static bool IsOpenableLink(const QString& target);
    // Hands SafeUrl(target) to the desktop's default handler; false when there is none or
    // when the desktop could not open it. Nothing else is ever opened.
    static bool OpenLink(const QString& target);
    // The feedback message: to `to`, copy to `cc` (left out when empty), subject
    // "Orvane (Ver" + version + ")建议及问题".
    static QString FeedbackMailUrl(const QString& to, const QString& cc, const QString& version);

    // The texts read at creation and the labels made from them, in key order.
    const LinkList& Links() const { return links_; }
    const QList<QLabel*>& LinkLabels() const { return linkLabels_; }

    // Handlers of the box's controls.
    bool HttpClick(QLabel* label);
    bool Label1Click();
    bool Label5Click();
    void RichEdit1DblClick();
    void Image2Click(QLabel* image);
    void LabelMouseMove(QLabel* label);
    void LabelMouseLeave(QLabel* label);
    void RzBitBtn1Click();

    // Whether a picture is shown enlarged.
    static bool IsZoomed(const QLabel* image);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const QString& upDateIni);
    void MakeClickable(QLabel* label, bool hover);

    std::unique_ptr<Ui::TAboutForm> ui_;
    LinkList links_;
    QList<QLabel*> linkLabels_;
};

} // namespace orvane
