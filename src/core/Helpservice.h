#pragma once

#include <QString>

// Opens the local help page `<data folder>/help/<page>.html` when it is
// installed; does nothing otherwise. Returns whether a page was opened.
bool ShowHelpPage(const QString &page);
