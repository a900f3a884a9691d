/*
 * Passes the desktop's dark mode state from the platform layer on.
 */
#include "Windowsdarkmode.h"

#include "platform/system/KvDarkMode.h"

bool DarkModeIsEnabled()
{
    return kv::desktopDarkMode();
}
