/*
 * Keeps the customisation switch in memory, off until it is set, and asks the core for the layout
 * folder.
 */
#include "KvFrameLayoutServices.h"

#include "core/AppFolders.h"

namespace FrameLayoutServices {

namespace {
bool g_allow = false;
}

QString LayoutFolder() { return GetLayoutFolder(); }

bool AllowCustomization() { return g_allow; }

void SetAllowCustomization(bool allow) { g_allow = allow; }

} // namespace FrameLayoutServices
