// Reads one line from the standard input, runs the program, opens the Scale
// page's Status Conditions, adds a "CmdZero" row and types the line into its
// String cell without leaving the cell, then prints "ready". The test then
// ends the program by a signal and reads what the database holds. Any
// question is printed ("prompted: ...") and answered OK.
#include "platform/base/KvPrompt.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvDBGrid.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFormMain_Kilvora.h"
#include "ui/KvFrameSettings.h"
#include "ui/KvFrameSettingsScaleAP.h"
#include "ui/KvWinMain.h"

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

std::unique_ptr<kv::ScopedPromptHandler> g_answers;
QString g_typed;

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

TFormMainOld *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TFormMainOld *>(w); form && form->isVisible())
            return form;
    return nullptr;
}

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
    form->SetTabIndex(1);
    auto *settings = qobject_cast<TFrameSettings *>(form->CurrentFrame());
    settings->dxNavBar1ItemScaleClick();
    auto *page = qobject_cast<TFrameSettingsScale *>(settings->CurrentPageFrame());
    kvdb::TableQuery *conditions = GetScaleSettings()->QueryScaleCondition;
    conditions->Append();
    conditions->FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("CmdZero"));
    conditions->Post();
    page->dxLayoutControl1GroupProperties->setItemIndex(3);
    QApplication::processEvents();
    kv::DBTableModel *model = page->cxGridStatusConditions->model();
    QModelIndex cell;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 1).data().toString() == QLatin1String("CmdZero"))
            cell = model->index(row, 3);
    QTableView *view = page->cxGridStatusConditions->view();
    view->setFocus();
    view->setCurrentIndex(cell);
    view->edit(cell);
    QWidget *editor = view->indexWidget(cell);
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
