#include "Helpservice.h"

#include "AppFolders.h"
#include "platform/base/KvPrompt.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString HelpPagePath(const QString &page)
{
    return GetAppDataFolder() + QStringLiteral("/help/") + page + QStringLiteral(".html");
}

bool ShowHelpPage(const QString &page, QWidget *parent)
{
    const QString path = HelpPagePath(page);
    const bool installed = QFileInfo::exists(path);
    if (installed && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    // A help button that does nothing looks broken: say why there is no page.
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Information;
    request.caption = QStringLiteral("Help");
    request.text =
        installed
            ? QStringLiteral("The help page %1 could not be opened: no program to show it was found.")
                  .arg(QDir::toNativeSeparators(path))
            : QStringLiteral("This help page is not installed:\n%1").arg(QDir::toNativeSeparators(path));
    kv::prompt(request, parent);
    return false;
}
