/*
 * Opens help pages and links with the desktop's program and shows a message when that fails.
 * ShowHelpPage and OpenLink both go through openWithDesktop, which prefers the opener stored in
 * linkOpener to QDesktopServices. That opener is shared by the whole process, and ScopedLinkOpener
 * swaps it for a time.
 */
#include "Helpservice.h"

#include "AppFolders.h"
#include "platform/base/KvPrompt.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>

#include <utility>

namespace {

// Returns a reference, so the one stored opener can be read and replaced; an empty one means the
// desktop is used.
std::function<bool(const QUrl &)> &linkOpener()
{
    static std::function<bool(const QUrl &)> open;
    return open;
}

bool openWithDesktop(const QUrl &url)
{
    if (const auto &open = linkOpener())
        return open(url);
    return QDesktopServices::openUrl(url);
}

void say(const QString &caption, const QString &text, QWidget *parent)
{
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Information;
    request.caption = caption;
    request.text = text;
    kv::prompt(request, parent);
}

} // namespace

ScopedLinkOpener::ScopedLinkOpener(std::function<bool(const QUrl &)> open)
    : m_previous(std::exchange(linkOpener(), std::move(open)))
{
}

// Nested scopes must end in reverse order: the inner one puts the outer opener back, and the outer
// one what was there before both.
ScopedLinkOpener::~ScopedLinkOpener() { linkOpener() = std::move(m_previous); }

QString HelpPagePath(const QString &page)
{
    return GetAppDataFolder() + QStringLiteral("/help/") + page + QStringLiteral(".html");
}

bool ShowHelpPage(const QString &page, QWidget *parent)
{
    const QString path = HelpPagePath(page);
    // Kept for the message below, which differs for a missing page and a missing viewer.
    const bool installed = QFileInfo::exists(path);
    if (installed && openWithDesktop(QUrl::fromLocalFile(path)))
        return true;
    // A help button that does nothing looks broken: say why there is no page.
    say(QStringLiteral("Help"),
        installed ? QStringLiteral("The help page %1 could not be opened: no program to show it was found.")
                        .arg(QDir::toNativeSeparators(path))
                  : QStringLiteral("This help page is not installed:\n%1").arg(QDir::toNativeSeparators(path)),
        parent);
    return false;
}

bool OpenLink(const QUrl &url, QWidget *parent)
{
    // A link that does nothing looks broken: say why nothing opens.
    if (url.isLocalFile()) {
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        const QFileInfo target(url.toLocalFile());
        if (!target.exists()) {
            say(QStringLiteral("Open"), QStringLiteral("%1 does not exist.").arg(path), parent);
            return false;
        }
        const QString kind = target.isDir() ? QStringLiteral("folder") : QStringLiteral("file");
        if (openWithDesktop(url))
            return true;
        say(QStringLiteral("Open"),
            QStringLiteral("The %1 %2 could not be opened: no program to show it was found.").arg(kind, path),
            parent);
        return false;
    }
    if (openWithDesktop(url))
        return true;
    say(QStringLiteral("Open"),
        QStringLiteral("The page %1 could not be opened: no program to show it was found.")
            .arg(url.toDisplayString()),
        parent);
    return false;
}

void OpenLinksWithMessage(QLabel *label)
{
    // With external links on, QLabel would open them itself and not emit linkActivated.
    label->setOpenExternalLinks(false);
    // The label is also the context object, so the connection ends with it and the captured
    // pointer is not used afterwards.
    QObject::connect(label, &QLabel::linkActivated, label,
                     [label](const QString &link) { OpenLink(QUrl(link), label); });
}
