#pragma once
// CMainFrame: the main window. It owns what lives longer than a page: the Notes reader, the
// store target, the wizard's shared state, the one worker runner, the process wait dialog, the
// command bars and the settings. It switches pages and closes the program.
#include <QMainWindow>
#include <QSettings>
#include <memory>

#include "app/main_view.h"
#include "app/process_wait_dlg.h"
#include "app/prompter.h"
#include "app/single_instance.h"
#include "app/wizard_state.h"
#include "app/worker_runner.h"
#include "notes/notes_reader.h"
#include "save/store_save_target.h"
#include "ui/command_bars.h"

namespace app {

inline const char* const kFrameTitle = "Ostrim for Lotus Notes to Outlook ver 8.12.01";

class CMainFrame : public QMainWindow {
public:
    CMainFrame(Prompter& prompter, QSettings& settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Starts the Notes session; false when no Notes client is usable.
    bool startNotes();

    WizardState& state() { return state_; }
    notes::NotesReader& reader() { return reader_; }
    save::StoreSaveTarget& target() { return target_; }
    Prompter& prompter() { return prompter_; }
    QSettings& settings() { return settings_; }
    WorkerRunner& runner() { return runner_; }
    CProcessWaitDlg& waitDialog() { return *wait_; }
    COstrimEmlConverterGuiView& view() { return *view_; }

    void selectPage(int n) { view_->selectPage(n); }
    void showHelp();
    void showHomePage();
    void showAbout();
    void showAdvanceSettings();
    void openDominoDialog();
    void exportCommand();
    // Stop of the running worker: holds it at its next checkpoint, asks, and on Yes sets the
    // reader's and the target's abort flags; then lets it go on. True when the answer was Yes.
    bool askStop(QWidget* parent);
    // "Save Options": the target kind into the shared state; false when cancelled.
    bool askSaveOptions(QWidget* parent);
    // The folder of the help pages: the program's data folder once installed, else beside the
    // program in the build tree.
    static QString helpDirectory();
    QString homePage() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createCommandBars();

    Prompter& prompter_;
    QSettings& settings_;
    WizardState state_;
    notes::NotesReader reader_;
    save::StoreSaveTarget target_;
    WorkerRunner runner_;
    ui::CCommandBars bars_;
    CProcessWaitDlg* wait_;
    COstrimEmlConverterGuiView* view_;
};

// The program's start: the instance guard, the main frame, the Notes check and the first page.
// `exitCode` is set when the program must end at once (another instance, no Notes); the frame
// is then null. A file given on the command line is preselected as the single source file.
struct WizardStart {
    std::unique_ptr<SingleInstance> lock;
    std::unique_ptr<CMainFrame> frame;
    int exitCode = 0;
};
WizardStart startWizard(Prompter& prompter, QSettings& settings, const QStringList& files);

}  // namespace app
