// Runs the program and, once its main window is up, shows an alert that stays
// open and closes the main window, answering the exit question with Yes. Run
// by the tests in a child process: the program must end with exit code 0.
#include "ui/KvFormMain_Kilvora.h"
#include "ui/KvWinMain.h"
#include "core/DMSystem.h"
#include "platform/base/KvPrompt.h"
#include "platform/widgets/KvAlertWindow.h"

#include <QApplication>
#include <QTimer>

namespace {

void closeMainWindowWithAnAlertOpen()
{
    static int tries = 0;
    TFormMainOld *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *f = qobject_cast<TFormMainOld *>(w); f && f->isVisible())
            form = f;
    }
    if (!form) {
        if (++tries > 200)
            QCoreApplication::exit(5);
        else
            QTimer::singleShot(50, QCoreApplication::instance(), &closeMainWindowWithAnAlertOpen);
        return;
    }
    TDMSystem *system = GetDMSystem();
    system->dxAlertWindowManager1->options().displayTimeMs = 0;
    system->ShowAlert(QStringLiteral("Info"), QStringLiteral("open at exit"), 0, false);
    kv::ScopedPromptHandler yes([](const kv::PromptRequest &) { return kv::PromptButton::Yes; });
    form->close();
}

void scheduleClose() { QTimer::singleShot(0, QCoreApplication::instance(), &closeMainWindowWithAnAlertOpen); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleClose)

int main(int argc, char *argv[]) { return WinMain(argc, argv); }
