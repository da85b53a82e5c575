#pragma once
// A wizard driven as a user would drive it, on the offscreen platform: a main frame with a
// script prompter, settings in a scratch INI file and an instance lock of its own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/folder_tree_view.h"
#include "app/main_frame.h"
#include "app/save_view.h"
#include "app/welcome_view.h"
#include "tests/app/script_prompter.h"
#include "tests/support/scratch.h"

namespace apptest {

namespace fs = std::filesystem;

inline const std::string kDemo = OSTRIM_BINARY_DIR "/samples/demo.nsf";

// Fills the named line edit of a dialog.
inline void fill(QDialog& dialog, const char* name, const QString& text) {
    auto* edit = dialog.findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
}

// Presses OK as a user would: the dialog's own checks run.
inline int pressOk(QDialog& dialog) {
    auto* ok = dialog.findChild<QAbstractButton*>("ok");
    if (!ok) return QDialog::Rejected;
    dialog.show();
    ok->click();
    int result = dialog.result();
    dialog.hide();
    return result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

// Saves the widget's image as build/screenshots/NAME.png and checks it: not blank, and no label
// or button narrower than its text.
void shoot(QWidget& widget, const QString& name);

// The object names of the widgets that Tab visits from `start` round to it again, in order.
inline QStringList tabChain(QWidget* start) {
    QStringList names;
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain())
        if (!w->objectName().isEmpty() && (w->focusPolicy() & Qt::TabFocus))
            names << w->objectName();
    names.prepend(start->objectName());
    return names;
}

// Whether `names` come in this order in `chain` (others may stand between them).
inline bool inOrder(const QStringList& chain, const QStringList& names) {
    qsizetype at = -1;
    for (const QString& name : names) {
        qsizetype next = chain.indexOf(name, at + 1);
        if (next < 0) return false;
        at = next;
    }
    return true;
}

class WizardTest : public ::testing::Test {
public:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = testsupport::freshScratchDir(
            "wizard", std::string(info->test_suite_name()) + "." + info->name());
        qputenv("OSTRIM_INSTANCE_LOCK",
                QByteArray::fromStdString((dir / "instance.lock").string()));
        settings = std::make_unique<QSettings>(
            QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
    }
    void TearDown() override {
        if (start.frame) start.frame->runner().waitForEnd();
        start = {};
        if (!profiles_.isNull()) qputenv("OSTRIM_MAPI_PROFILES", profiles_);
    }

    // A MAPI profile registry of this test's own with one profile, as on a machine with Outlook
    // set up: the Exchange road asks for one before it asks for the server. Without it the road
    // would see whatever profiles the tests before this one left behind.
    void withOutlookProfile() {
        if (profiles_.isNull()) profiles_ = qgetenv("OSTRIM_MAPI_PROFILES");
        const fs::path registry = dir / "profiles.json";
        std::ofstream(registry) << R"({"profiles": [{"name": "Outlook", "stores": []}]})";
        qputenv("OSTRIM_MAPI_PROFILES", QByteArray::fromStdString(registry.string()));
    }

    void startWizard(const QStringList& files = {}) {
        start = app::startWizard(prompter, *settings, files);
        ASSERT_TRUE(start.frame) << start.exitCode;
        frame().resize(1100, 760);
        frame().show();
    }
    app::CMainFrame& frame() { return *start.frame; }
    app::C1QuillWelcomeView& welcome() { return *frame().view().welcome(); }
    app::C2QuillFolderTreeView& tree() { return *frame().view().folderTree(); }
    app::C3QuillSaveNsfToPst& savePage() { return *frame().view().savePage(); }
    void waitForWorker() { frame().runner().waitForEnd(); }

    // Answers "Save Options" with the given target and the folder chooser with `folder`.
    void chooseTarget(int kind) {
        prompter.handlers["Save Options"] = [kind](QDialog& d) {
            d.findChild<QRadioButton*>(kind == 1 ? "pst" : "exchange")->setChecked(true);
            return pressOk(d);
        };
    }

    // Next on the source page in multiple-file mode, each file saved into a PST in `out`; the
    // save has ended on return.
    void saveListTo(const fs::path& out) {
        fs::create_directories(out);
        chooseTarget(1);
        prompter.handlers[app::kAppTitle] = pressOk;
        prompter.folders.push_back(QString::fromStdString(out.string()));
        welcome().nextButton()->click();
        ASSERT_EQ(2, frame().view().currentPage());
        waitForWorker();
    }

    fs::path dir;
    std::unique_ptr<QSettings> settings;
    ScriptPrompter prompter;
    app::WizardStart start;

private:
    QByteArray profiles_;  // the registry before withOutlookProfile, restored at the end
};

}  // namespace apptest
