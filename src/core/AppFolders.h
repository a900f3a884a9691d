#pragma once

#include <QString>

// The program's folders. Each call recomputes the path and re-tests the
// folder; nothing is cached. Paths come back without a trailing "/".
//
// Linux counterparts: the common documents folder is $XDG_DATA_HOME (default
// ~/.local/share), the common application data folder is the first existing
// of <executable dir>/../share/kilvora12 and $XDG_DATA_DIRS entries +
// /kilvora12, the user's documents folder is the desktop's Documents folder.
// Where a base folder cannot be found the user's home folder takes its place,
// never the file-system root.

// <documents>/Vorlanta/<product name and version>, created with its parents;
// the bare documents folder when it cannot be created.
QString GetAppDocumentsFolder();

// The shipped data folder (table scripts, lists); never created. The home
// folder when none of the candidates exists.
QString GetAppDataFolder();

// <user's Documents>/Vorlanta/<product name and version>, created with its
// parents; the bare Documents folder when it cannot be created.
QString GetPersonalAppFolder();

// The user's Documents folder itself; never created. Without a home folder
// (HOME unset) the same fallback as the home folder's.
QString GetPersonalFolder();

// GetAppDocumentsFolder() + "/Layout", creating that last level. When it
// neither exists nor can be created, a folder the layout files can be written
// to: the documents folder itself, else the temporary folder (never the
// read-only data folder, and never one named "Layout", which the delete
// action would take).
QString GetLayoutFolder();

// The product folder name below Vorlanta: product name, a blank, version
// (GetProductNameAndVersion).
QString AppProductFolderName();
