#include "Helpservice.h"

#include "AppFolders.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool ShowHelpPage(const QString &page)
{
    const QString path = GetAppDataFolder() + QStringLiteral("/help/") + page + QStringLiteral(".html");
    if (!QFileInfo::exists(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
