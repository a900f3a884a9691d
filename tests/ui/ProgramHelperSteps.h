#pragma once

// Steps that the program's test helpers and the main window's tests take the
// same way.

#include "platform/db/Connection.h" // before TableQuery.h, whose inline code needs it whole
#include "platform/db/TableQuery.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvDBGrid.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFormMain_Kilvora.h"
#include "ui/KvFrameSettings.h"
#include "ui/KvFrameSettingsScaleAP.h"

#include <QApplication>
#include <QTableView>

#include <cstdio>

namespace kvtest {

// One line on the standard output, at once: the test reads it as it comes.
inline void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The program's main window once it shows.
inline TFormMainOld *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TFormMainOld *>(w); form && form->isVisible())
            return form;
    return nullptr;
}

// The Settings tab on the scale page's Status Conditions: a new "CmdZero" row
// whose String cell editor is open and has the focus. Null when no editor opened.
inline QWidget *openNewCommandsStringCell(TFormMainOld &form)
{
    form.SetTabIndex(1);
    auto *settings = qobject_cast<TFrameSettings *>(form.CurrentFrame());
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
    if (!cell.isValid())
        return nullptr;
    QTableView *view = page->cxGridStatusConditions->view();
    view->setFocus();
    view->setCurrentIndex(cell);
    view->edit(cell);
    return view->indexWidget(cell);
}

} // namespace kvtest
