// The status bar of the real window at its designed size (962 x 650), in Chinese and in
// English, against an independent pymodbus slave: after each usual result (a read of ten
// coils, inputs or registers, a timeout, an exception reply) the result pane RzStatusPane2
// paints the whole text (ShownText, what its paint event draws, not its tooltip); so it does
// for every exception text of every function. The link pane and the statistics pane keep what
// is left, and nothing widens the window.
//
// ORVANE_STATUS_PNG=<folder>: a picture of the status bar after each result is saved there
// (status-<language>-<result>.png).
#include "app/main_controller.h"
#include "app/main_window.h"
#include "app/outcome_text.h"
#include "app/offscreen_screens.h"
#include "app/translation_loader.h"
#include "core/response.h"
#include "master/master.h"
#include "master/master_fixture.h"
#include "ui_main_window.h"
#include "view/core_text.h"
#include "view/elided_label.h"

#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

struct Language {
    const char* name;
    bool english;
};

void PrintTo(const Language& l, std::ostream* os) {
    *os << l.name;
}

class StatusBar : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        if (GetParam().english) {
            english = std::make_unique<UiTranslation>(UiLanguage::English,
                                                      QStringLiteral(ORVANE_PROGRAM_DIR));
            ASSERT_TRUE(english->ProgramTextsLoaded());
        }
    }
    void TearDown() override {
        if (form) {
            form->close();
            Pump(20);
        }
        ctl.reset();
        form.reset();
        english.reset();
    }
    void Build(const std::string& ini) {
        ASSERT_TRUE(dir.isValid());
        exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
        form->show();
        Pump(20);
    }
    Ui::TMainForm& ui() { return form->ui(); }
    void Picture(const QString& name) {
        const QString folder = qEnvironmentVariable("ORVANE_STATUS_PNG");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            ui().RzStatusBar1->grab().save(QDir(folder).filePath(
                QStringLiteral("status-%1-%2.png").arg(QLatin1String(GetParam().name), name)));
        }
    }
    // The result pane shows `text` whole, and the window kept its size.
    void ExpectWhole(const QString& what) {
        Pump(5);
        TElideLabel* pane = ui().RzStatusPane2;
        EXPECT_EQ(pane->ShownText(), pane->text())
            << what.toStdString() << ": " << pane->width() << " px of " << pane->FullTextWidth()
            << " px needed";
        EXPECT_EQ(form->size(), QSize(TMainForm::kDesignedWidth, TMainForm::kDesignedHeight));
        const QRect bar(ui().RzStatusBar1->mapTo(form.get(), QPoint(0, 0)),
                        ui().RzStatusBar1->size());
        EXPECT_TRUE(form->rect().contains(bar));
        for (QWidget* w : ui().RzStatusBar1->findChildren<QWidget*>()) {
            if (w->isVisible()) {
                const QRect r(w->mapTo(ui().RzStatusBar1, QPoint(0, 0)), w->size());
                EXPECT_TRUE(ui().RzStatusBar1->rect().contains(r))
                    << what.toStdString() << ": " << w->objectName().toStdString();
            }
        }
        // What is left: the link state whole, the statistics in one of their forms.
        TElideLabel* link = ui().RzStatusPane1;
        EXPECT_EQ(link->ShownText(), link->text()) << what.toStdString();
        auto* stats = ui().RzStatusBar1->findChild<TElideLabel*>(QStringLiteral("RzStatsPane"));
        ASSERT_NE(stats, nullptr);
        // (a slow answer's longer time may cut even the shortest form, never its counts)
        ASSERT_FALSE(stats->ShorterForms().isEmpty());
        const QString counts = stats->ShorterForms().back().section(QLatin1Char(' '), 0, 0);
        EXPECT_TRUE(stats->ShownText() == stats->text() ||
                    stats->ShorterForms().contains(stats->ShownText()) ||
                    stats->ShownText().startsWith(counts + QLatin1Char(' ')))
            << what.toStdString() << ": " << stats->ShownText().toStdString();
        std::printf("[ %s ] %-10s result pane %3d px, text %3d px, link pane %3d px%s, "
                    "statistics %3d px \"%s\"\n",
                    GetParam().name, what.toStdString().c_str(), pane->width(),
                    pane->FullTextWidth(), link->width(), pane->Elided() ? " (cut)" : "",
                    stats->width(), stats->ShownText().toStdString().c_str());
    }

    std::unique_ptr<UiTranslation> english;
    QTemporaryDir dir;
    std::filesystem::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
};

TEST_P(StatusBar, UsualResultsOfAReadAreShownWhole) {
    SlaveProcess slave("tcp", "socket");
    Build("[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(slave.Port()) +
          "\n[System]\nMd_type=0\nInterval=1000\nAddressLen=10\n");
    ASSERT_EQ(form->size(), QSize(TMainForm::kDesignedWidth, TMainForm::kDesignedHeight));
    ui().Bt_Open->click();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Close->isEnabled(); }));
    struct Step {
        const char* name;
        int area;
        int begin;
        int slaveAddress;
        const char* expected; // a piece of the Chinese result text
    };
    const Step steps[] = {
        {"coils", 0, 0, 1, "01H"},           {"inputs", 1, 0, 1, "02H"},
        {"holding", 2, 0, 1, "03H"},         {"input-regs", 3, 0, 1, "04H"},
        {"exception", 2, 250, 1, "异常!--"}, {"timeout", 2, 0, 7, "无应答"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ui().CB_Function->setCurrentIndex(s.area);
        ui().edtBeginAddress->setValue(s.begin);
        ui().edtModbusAddress->setValue(s.slaveAddress);
        ui().edtAddressLen->setValue(10);
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
        Pump(300); // the statistics pane refreshes four times a second
        const QString expected = CoreText(std::string_view(s.expected));
        if (!GetParam().english) {
            EXPECT_TRUE(ui().RzStatusPane2->text().contains(expected))
                << ui().RzStatusPane2->text().toStdString();
        }
        ExpectWhole(QString::fromLatin1(s.name));
        Picture(QString::fromLatin1(s.name));
    }
}

// Every exception reply a read or write can get, as the interpretation words it.
TEST_P(StatusBar, EveryExceptionTextIsShownWhole) {
    SlaveProcess slave("tcp", "socket");
    Build("[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(slave.Port()) +
          "\n[System]\nMd_type=0\nInterval=1000\n");
    ui().Bt_Open->click();
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Close->isEnabled(); }));
    int widest = 0;
    QString widestText;
    for (int function : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0F, 0x10}) {
        for (int code = 1; code < static_cast<int>(ExceptionTexts.size()); ++code) {
            if (ExceptionText(code).empty()) {
                continue;
            }
            const std::string text =
                std::string(ExceptionTitle(function | 0x80)) + std::string(ExceptionText(code));
            ctl->StatusBarAdd(TStatusPane::Error, text, true);
            Pump(5);
            TElideLabel* pane = ui().RzStatusPane2;
            EXPECT_EQ(pane->ShownText(), pane->text())
                << pane->width() << " px of " << pane->FullTextWidth() << " px needed";
            if (pane->FullTextWidth() > widest) {
                widest = pane->FullTextWidth();
                widestText = pane->text();
            }
        }
    }
    ctl->StatusBarAdd(TStatusPane::Error,
                      std::string(ExceptionTitle(0x83)) + std::string(ExceptionText(1)), true);
    Pump(5);
    std::printf("[ %s ] widest exception text %d px: %s\n", GetParam().name, widest,
                widestText.toStdString().c_str());
    ExpectWhole(QStringLiteral("widest"));
}

INSTANTIATE_TEST_SUITE_P(Languages, StatusBar,
                         ::testing::Values(Language{"zh", false}, Language{"en", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv) {
    const OffscreenScreens screens;
    QApplication app(argc, argv);
    InitApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
