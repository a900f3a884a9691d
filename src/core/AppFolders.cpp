/*
 * Works out the folders the program reads and writes, from environment variables, Qt's standard
 * locations and the executable's own place. The document paths start from a base folder, below
 * which the maker and product folders are created on demand; if that fails, the base itself is the
 * answer. The shipped data folder is only searched for. With no usable home folder, the temporary
 * folder stands in.
 */
#include "AppFolders.h"

#include "Verhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kMakerFolder = QStringLiteral("Vorlanta");
const QString kDataSubFolder = QStringLiteral("kilvora12");

bool hasHome()
{
    const QString home = QDir::homePath();
    return !home.isEmpty() && !QDir(home).isRoot();
}

QString homeFolder()
{
    // QDir::homePath() answers "/" when HOME is unset: refuse the root.
    if (!hasHome())
        return QDir::tempPath();
    return QDir::cleanPath(QDir::homePath());
}

// A folder, or a link to one, counts as existing.
bool isFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir();
}

// The test for an existing folder comes first because mkdir reports failure for one that is
// already there. Without withParents only the last level is made, so a missing parent gives false.
bool ensureFolder(const QString &path, bool withParents)
{
    if (isFolder(path))
        return true;
    if (withParents)
        return QDir().mkpath(path);
    return QDir().mkdir(path);
}

QString commonDocumentsBase()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks; it would otherwise make
    // the folder depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = homeFolder() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base);
}

QString personalBase()
{
    // Without a home the desktop answers "/Documents": never at the root.
    if (!hasHome())
        return homeFolder();
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty() || QDir(docs).isRoot())
        return homeFolder();
    return QDir::cleanPath(docs);
}

bool isWritableFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

QString productFolderBelow(const QString &base)
{
    QString path = base + QLatin1Char('/') + kMakerFolder;
    const QString product = AppProductFolderName();
    if (!product.isEmpty())
        path += QLatin1Char('/') + product;
    // The base comes back untested, so a caller that must write there has to check it, as
    // GetLayoutFolder does.
    return ensureFolder(path, true) ? path : base;
}

} // namespace

QString AppProductFolderName()
{
    return GetProductNameAndVersion();
}

QString GetAppDocumentsFolder()
{
    return productFolderBelow(commonDocumentsBase());
}

QString GetAppDataFolder()
{
    QStringList candidates;
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // First candidate, so a program run from its own install tree finds its own data before a
    // system-wide copy: /opt/k/bin gives /opt/k/share/kilvora12.
    if (!exeDir.isEmpty())
        candidates << QDir::cleanPath(exeDir + QStringLiteral("/../share/") + kDataSubFolder);
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            candidates << QDir::cleanPath(dir + QLatin1Char('/') + kDataSubFolder);
    }
    for (const QString &candidate : std::as_const(candidates)) {
        if (isFolder(candidate))
            return candidate;
    }
    return homeFolder();
}

QString GetPersonalAppFolder()
{
    return productFolderBelow(personalBase());
}

QString GetPersonalFolder()
{
    return personalBase();
}

QString GetLayoutFolder()
{
    const QString documents = GetAppDocumentsFolder();
    const QString layout = documents + QStringLiteral("/Layout");
    if (ensureFolder(layout, false))
        return layout;
    // The layout files are written: never the shipped, read-only data folder.
    return isWritableFolder(documents) ? documents : QDir::tempPath();
}
