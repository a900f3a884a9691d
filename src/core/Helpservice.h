#pragma once

#include <QString>

#include <functional>

class QLabel;
class QUrl;
class QWidget;

// Where the local help page `page` lies: `<data folder>/help/<page>.html`.
QString HelpPagePath(const QString &page);

// Opens the local help page `page` in the desktop's viewer. When the page is
// not installed or cannot be opened, says so in a message. Returns whether a
// page was opened.
bool ShowHelpPage(const QString &page, QWidget *parent = nullptr);

// Opens a link (a web page, or a local folder or file) with the desktop's
// program for it. When the local target is missing or no program is found,
// says so in a message. Returns whether the link was handed to a program.
bool OpenLink(const QUrl &url, QWidget *parent = nullptr);

// A label whose links open through OpenLink, so that a link that cannot be
// opened says why instead of doing nothing.
void OpenLinksWithMessage(QLabel *label);

// Puts another opener in place of the desktop's for as long as it lives
// (the desktop's answers whether a program took the link); for tests.
class ScopedLinkOpener
{
public:
    explicit ScopedLinkOpener(std::function<bool(const QUrl &)> open);
    ~ScopedLinkOpener();
    ScopedLinkOpener(const ScopedLinkOpener &) = delete;
    ScopedLinkOpener &operator=(const ScopedLinkOpener &) = delete;

private:
    std::function<bool(const QUrl &)> m_previous;
};
