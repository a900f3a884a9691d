/*
 * Translates between numeric locale identifiers and QLocale with one table that both directions
 * search from the top. The default locale comes from a process-wide override slot when it is
 * filled, else from the system. The slot has no lock, so guards should not change it while another
 * thread reads it.
 */
#include "KvLocale.h"

namespace kv {
namespace {

// Returns a reference so that the guard can replace the value; the slot is created empty on first
// use.
std::optional<QLocale> &overrideLocale()
{
    static std::optional<QLocale> locale;
    return locale;
}

// One row of the table; an identifier, and a pair of language and territory, each occur in one row
// at most.
struct KnownLocale
{
    int id;
    QLocale::Language language;
    QLocale::Territory territory;
};

// The locales a deployment is likely to meet; others count as unspecified.
constexpr KnownLocale kKnown[] = {
    {1033, QLocale::English, QLocale::UnitedStates},   {2057, QLocale::English, QLocale::UnitedKingdom},
    {3081, QLocale::English, QLocale::Australia},      {4105, QLocale::English, QLocale::Canada},
    {5129, QLocale::English, QLocale::NewZealand},     {6153, QLocale::English, QLocale::Ireland},
    {7177, QLocale::English, QLocale::SouthAfrica},    {16393, QLocale::English, QLocale::India},
    {3084, QLocale::French, QLocale::Canada},          {1036, QLocale::French, QLocale::France},
    {2060, QLocale::French, QLocale::Belgium},         {4108, QLocale::French, QLocale::Switzerland},
    {1031, QLocale::German, QLocale::Germany},         {3079, QLocale::German, QLocale::Austria},
    {2055, QLocale::German, QLocale::Switzerland},     {3082, QLocale::Spanish, QLocale::Spain},
    {2058, QLocale::Spanish, QLocale::Mexico},         {1040, QLocale::Italian, QLocale::Italy},
    {1043, QLocale::Dutch, QLocale::Netherlands},      {2067, QLocale::Dutch, QLocale::Belgium},
    {1046, QLocale::Portuguese, QLocale::Brazil},      {2070, QLocale::Portuguese, QLocale::Portugal},
    {1045, QLocale::Polish, QLocale::Poland},          {1053, QLocale::Swedish, QLocale::Sweden},
    {1044, QLocale::NorwegianBokmal, QLocale::Norway}, {1030, QLocale::Danish, QLocale::Denmark},
    {1035, QLocale::Finnish, QLocale::Finland},        {1029, QLocale::Czech, QLocale::CzechRepublic},
    {1038, QLocale::Hungarian, QLocale::Hungary},      {1049, QLocale::Russian, QLocale::Russia},
    {1055, QLocale::Turkish, QLocale::Turkey},         {1041, QLocale::Japanese, QLocale::Japan},
    {1042, QLocale::Korean, QLocale::SouthKorea},      {2052, QLocale::Chinese, QLocale::China},
    {1028, QLocale::Chinese, QLocale::Taiwan},
};

} // namespace

QLocale defaultLocale()
{
    const std::optional<QLocale> &o = overrideLocale();
    return o ? *o : QLocale::system();
}

// Language and territory must both match: British English gives 2057, but German in a territory
// without a row gives LocaleCustomUnspecified, which localeFromId() cannot turn back.
int localeIdOf(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return LocaleInvariant;
    for (const KnownLocale &k : kKnown) {
        if (k.language == locale.language() && k.territory == locale.territory())
            return k.id;
    }
    return LocaleCustomUnspecified;
}

// The special identifiers have no row in the table, so they are handled first. Both defaults
// follow an installed override.
std::optional<QLocale> localeFromId(int localeId)
{
    if (localeId == LocaleUserDefault || localeId == LocaleSystemDefault)
        return defaultLocale();
    if (localeId == LocaleInvariant)
        return QLocale::c();
    for (const KnownLocale &k : kKnown) {
        if (k.id == localeId)
            return QLocale(k.language, k.territory);
    }
    return std::nullopt;
}

// The old value is saved before the body replaces it. Guards may nest, but must end in reverse
// order, or an outer value is restored too early.
ScopedDefaultLocale::ScopedDefaultLocale(const QLocale &locale) : m_previous(overrideLocale())
{
    overrideLocale() = locale;
}

ScopedDefaultLocale::~ScopedDefaultLocale()
{
    // An empty previous value brings the system locale back.
    overrideLocale() = m_previous;
}

} // namespace kv
