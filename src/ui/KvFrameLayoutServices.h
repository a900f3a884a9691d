#pragma once

#include <QString>

// What the layout frame takes from the application core: the layout folder
// and the stored layout-customisation switch.
namespace FrameLayoutServices {

QString LayoutFolder();
bool AllowCustomization();
// Stores the switch (the application settings are saved as a whole).
void SetAllowCustomization(bool allow);

} // namespace FrameLayoutServices
