// Reads one line from the standard input, runs the program, opens the Scale
// page's Status Conditions, adds a "CmdZero" row and types the line into its
// String cell without leaving the cell, then prints "ready". The test then
// ends the program by a signal and reads what the database holds. Any
// question is printed ("prompted: ...") and answered OK.
#include "ProgramHelperSteps.h"
#include "platform/base/KvPrompt.h"
#include "ui/KvWinMain.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <iostream>
#include <memory>
#include <string>

namespace {

std::unique_ptr<kv::ScopedPromptHandler> g_answers;
QString g_typed;

using kvtest::mainWindow;
using kvtest::say;

void typeIntoTheGrid()
{
    static int tries = 0;
    TFormMainOld *form = mainWindow();
    if (!form || form->TabIndex() != 0) {
        if (++tries > 400)
            QCoreApplication::exit(5);
        else
            QTimer::singleShot(50, QCoreApplication::instance(), &typeIntoTheGrid);
        return;
    }
    QWidget *editor = kvtest::openNewCommandsStringCell(*form);
    if (!editor) {
        say("no cell editor");
        QCoreApplication::exit(6);
        return;
    }
    QTest::keyClicks(editor, g_typed);
    say("ready");
}

void start()
{
    std::string line;
    std::getline(std::cin, line);
    g_typed = QString::fromStdString(line);
    g_answers = std::make_unique<kv::ScopedPromptHandler>([](const kv::PromptRequest &request) {
        say("prompted: " + request.text.toUtf8());
        return kv::PromptButton::Ok;
    });
    QTimer::singleShot(0, QCoreApplication::instance(), &typeIntoTheGrid);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)

int main(int argc, char *argv[])
{
    const int rc = WinMain(argc, argv);
    g_answers.reset();
    return rc;
}
