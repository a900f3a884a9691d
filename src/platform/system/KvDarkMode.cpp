/*
 * Decides whether the desktop counts as dark. A scoped override comes first, then the environment
 * variable, then the application palette.
 */
#include "KvDarkMode.h"

#include <QGuiApplication>

namespace kv {
namespace {
std::optional<bool> &darkOverride()
{
    static std::optional<bool> value;
    return value;
}
} // namespace

bool paletteIsDark(const QPalette &palette)
{
    // Dark means the window is darker than its text, so lightness 40 under text of 220 is dark;
    // equal values are not.
    return palette.color(QPalette::Active, QPalette::Window).lightness() <
           palette.color(QPalette::Active, QPalette::WindowText).lightness();
}

bool desktopDarkMode()
{
    try {
        if (const std::optional<bool> &o = darkOverride())
            return *o;
        // KV_DARK_MODE=1/0 lets a deployment decide where the desktop does not tell.
        const QByteArray env = qgetenv("KV_DARK_MODE");
        if (env == "1")
            return true;
        if (env == "0")
            return false;
        // Without a GUI application there is no palette to judge by.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return false;
        return paletteIsDark(QGuiApplication::palette());
    } catch (...) {
        return false;
    }
}

ScopedDarkModeOverride::ScopedDarkModeOverride(bool dark) : m_previous(darkOverride())
{
    darkOverride() = dark;
}

ScopedDarkModeOverride::~ScopedDarkModeOverride()
{
    // Restoring the saved value lets overrides nest, provided they end in reverse order.
    darkOverride() = m_previous;
}

} // namespace kv
