#pragma once

#include <QPalette>
#include <optional>

namespace kv {

// True when the palette shows light text on a dark window.
bool paletteIsDark(const QPalette &palette);

// The desktop's dark-mode setting as the application palette shows it, or the
// override while one is installed. Never throws.
bool desktopDarkMode();

// Forces desktopDarkMode() for the lifetime of the guard (tests, or a setting).
class ScopedDarkModeOverride
{
public:
    explicit ScopedDarkModeOverride(bool dark);
    ~ScopedDarkModeOverride();
    ScopedDarkModeOverride(const ScopedDarkModeOverride &) = delete;
    ScopedDarkModeOverride &operator=(const ScopedDarkModeOverride &) = delete;

private:
    std::optional<bool> m_previous;
};

} // namespace kv
