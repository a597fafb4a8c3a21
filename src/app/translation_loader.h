// Loads the translations of the user interface into the running application.
//
// The program's texts are written in Chinese; English comes from orvane_en.qm, looked for in
// <program folder>/../share/orvane/translations (installed) and <program folder>/translations
// (the build folder and a portable copy). Qt's own texts (standard buttons, context menus,
// the command-line usage) follow the same language through Qt's qtbase_<locale>.qm from Qt's
// translation folder (Debian's qt6-translations-l10n).
#pragma once

#include "config/settings.h"

#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

namespace orvane {

class UiTranslation {
public:
    // Installs the translators of `language` into the current QCoreApplication; they stay
    // installed while this object lives.
    UiTranslation(UiLanguage language, const QString& programFolder);
    ~UiTranslation();
    UiTranslation(const UiTranslation&) = delete;
    UiTranslation& operator=(const UiTranslation&) = delete;

    // False when the program's own translation was needed but not found.
    bool ProgramTextsLoaded() const { return programLoaded_; }

    // The folders searched for orvane_<code>.qm, in order.
    static QStringList ProgramTranslationFolders(const QString& programFolder);

private:
    std::vector<std::unique_ptr<QTranslator>> translators_;
    bool programLoaded_ = true;
};

} // namespace orvane
