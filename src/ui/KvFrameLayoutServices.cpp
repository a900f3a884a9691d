#include "KvFrameLayoutServices.h"

#include <QDir>
#include <QStandardPaths>

namespace FrameLayoutServices {

namespace {
bool g_allow = false;
}

QString LayoutFolder()
{
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                               .filePath(QStringLiteral("Vorlanta/Kilvora 1.2/Layout"));
    QDir().mkpath(folder);
    return folder;
}

bool AllowCustomization() { return g_allow; }

void SetAllowCustomization(bool allow) { g_allow = allow; }

} // namespace FrameLayoutServices
