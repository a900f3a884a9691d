#pragma once

#include <QLocale>
#include <optional>

namespace kv {

// Windows-style locale identifiers (LCIDs) still travel through the program's
// settings and choices; these map them onto QLocale and back.
inline constexpr int LocaleUserDefault = 0x0400;
inline constexpr int LocaleSystemDefault = 0x0800;
inline constexpr int LocaleInvariant = 0x007F;
inline constexpr int LocaleCustomUnspecified = 0x1000;

// The locale of the user (and of the system: one and the same on Linux),
// from LANG/LC_* through QLocale::system() unless a test overrides it.
QLocale defaultLocale();

// The identifier of a locale; LocaleInvariant for "C", LocaleCustomUnspecified
// for a locale outside the known table.
int localeIdOf(const QLocale &locale);

// The locale of an identifier (the two defaults included); nullopt when unknown.
std::optional<QLocale> localeFromId(int localeId);

// Overrides defaultLocale() for the lifetime of the guard.
class ScopedDefaultLocale
{
public:
    explicit ScopedDefaultLocale(const QLocale &locale);
    ~ScopedDefaultLocale();
    ScopedDefaultLocale(const ScopedDefaultLocale &) = delete;
    ScopedDefaultLocale &operator=(const ScopedDefaultLocale &) = delete;

private:
    std::optional<QLocale> m_previous;
};

} // namespace kv
