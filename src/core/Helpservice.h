#pragma once

#include <QString>

class QWidget;

// Where the local help page `page` lies: `<data folder>/help/<page>.html`.
QString HelpPagePath(const QString &page);

// Opens the local help page `page` in the desktop's viewer. When the page is
// not installed or cannot be opened, says so in a message. Returns whether a
// page was opened.
bool ShowHelpPage(const QString &page, QWidget *parent = nullptr);
