// ostrim [FILE.nsf]: the wizard. A file given on the command line is preselected as the single
// source file.
#include <QApplication>
#include <QSettings>

#include "app/main_frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationName("Ostrim for Lotus Notes to Outlook");
    app::DesktopPrompter prompter;
    QSettings settings;
    app::WizardStart start = app::startWizard(prompter, settings, application.arguments().mid(1));
    if (!start.frame) return start.exitCode;
    start.frame->showMaximized();
    return application.exec();
}
