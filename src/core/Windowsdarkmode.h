#pragma once

// Whether the desktop shows dark windows (the palette, unless overridden
// through kv::ScopedDarkModeOverride or KV_DARK_MODE). Never throws.
bool DarkModeIsEnabled();
