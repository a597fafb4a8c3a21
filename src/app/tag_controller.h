// The tag file on the main window: a device's register list (core/tag_file.h) that names the
// grids' addresses and turns their registers into engineering values.
//
// Its controls sit in the value history's strip above the grids: the button "标签文件" with
// the entries to load (a file dialog) and unload a file, and the loaded file's name. While a
// file is loaded, the grids show its 名称 and 工程值 columns, a chart series picked in those
// columns follows the engineering value under the tag's name (other series of a tagged
// address carry the name in their title), and every recorded row gets one more column per
// tag of the read, headed by the tag's name, holding its engineering value.
//
// The loaded file's path is kept in the settings ([Tags] File=); a file that cannot be read
// or has errors at start is reported in a message and the window works without tags. A file
// with errors is never half used: the message names each error's line and reason, and the
// tags loaded before stay.
//
// Everything here runs on the window's thread.
#pragma once

#include "core/tag_file.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QPushButton;

namespace orvane {

class DataGrids;
class TElideLabel;
class THistoryController;
class TTrendChart;
class TMainForm;

class TTagController : public QObject {
    Q_OBJECT

public:
    // `storedPath` is the settings' [Tags] File value: read now (a stored path is loaded),
    // written on every load and unload; it must outlive this object.
    TTagController(TMainForm& form, DataGrids& grids, THistoryController& history,
                   std::optional<std::string>& storedPath, QObject* parent = nullptr);
    ~TTagController() override;
    TTagController(const TTagController&) = delete;
    TTagController& operator=(const TTagController&) = delete;

    // Loads a tag file; false (with a message) when it cannot be read or has errors, and the
    // tags loaded before stay.
    bool Load(const QString& path);
    void Unload();
    const TagFile* Tags() const { return tags_.get(); }
    const QString& Path() const { return path_; }

    QPushButton* TagButton() const { return button_; }
    QAction* LoadAction() const { return load_; }
    QAction* UnloadAction() const { return unload_; }
    QLabel* FileLabel() const;

    // The message of one error of a file, "第 7 行: ..." (the window's words).
    static QString ErrorText(const TagError& error);

    // Replaceable for tests: the file dialog and the message shown to the user.
    std::function<QString()> AskOpenFile;
    std::function<void(const QString&)> Notice;

private:
    void BuildControls();
    void HookHistory();
    void HookChart(TTrendChart& chart);
    void RetitleChart();
    void ShowState();

    TMainForm& form_;
    QPointer<DataGrids> grids_;
    QPointer<THistoryController> history_;
    std::optional<std::string>& stored_;
    std::unique_ptr<TagFile> tags_;
    QString path_;

    QPushButton* button_ = nullptr;
    QAction* load_ = nullptr;
    QAction* unload_ = nullptr;
    TElideLabel* label_ = nullptr; // never widens the window, whatever the file's name
};

} // namespace orvane
