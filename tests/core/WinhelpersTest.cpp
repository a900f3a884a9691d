/*
 * Checks the locale, system error and dark mode helpers against known answers. Each depends on
 * state of the whole process (default locale, prompt handler, application palette), which the
 * tests set for a scope or save and put back.
 */
#include "core/Winhelpers.h"
#include "core/Windowsdarkmode.h"
#include "platform/base/KvPrompt.h"
#include "platform/system/KvDarkMode.h"
#include "platform/system/KvLocale.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(LocaleHelpers, onlyTheUsCustomarySystemCountsAsUs)
{
    // en_GB is the telling case: its system is not plain metric either, yet it must not count as
    // US.
    const struct
    {
        const char *locale;
        bool us;
    } cases[] = {{"en_US", true}, {"en_GB", false}, {"de_DE", false}, {"C", false}, {"fr_CA", false}};
    for (const auto &c : cases) {
        kv::ScopedDefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        EXPECT_EQ(IsUSMeasurementSystem(), c.us) << c.locale;
        // The text form runs the same way as the flag: "1" for US, "0" for the rest.
        EXPECT_EQ(GetLocaleText(kv::LocaleUserDefault, LOCALE_IMEASURE),
                  QString::fromLatin1(c.us ? "1" : "0"))
            << c.locale;
    }
}

TEST(LocaleHelpers, languageNameNamesLanguageAndCountry)
{
    kv::ScopedDefaultLocale us{QLocale(QStringLiteral("en_US"))};
    EXPECT_EQ(GetUserLanguageName(), QStringLiteral("English (United States)"));
    // An explicit id wins over the default locale, which is en_US here.
    EXPECT_EQ(GetLocaleText(1031, LOCALE_SLANGUAGE), QStringLiteral("German (Germany)"));
    EXPECT_EQ(GetLocaleText(3084, LOCALE_SISO3166CTRYNAME), QStringLiteral("CA"));
}

TEST(LocaleHelpers, unknownLocaleOrKindGivesEmptyText)
{
    EXPECT_EQ(GetLocaleText(0x7777, LOCALE_SLANGUAGE), QString());
    EXPECT_EQ(GetLocaleText(kv::LocaleUserDefault, 0x9999), QString());
}

TEST(LocaleHelpers, localeIdsMapBothWays)
{
    // Going from id to locale and back must give the same id, so no two of these ids may share a
    // locale.
    for (int id : {1033, 2057, 3084, 4105, 1031}) {
        const auto locale = kv::localeFromId(id);
        ASSERT_TRUE(locale) << id;
        EXPECT_EQ(kv::localeIdOf(*locale), id);
    }
    // Locales without an id of their own still get a defined answer: C maps to the invariant id,
    // Welsh to the unspecified one.
    EXPECT_EQ(kv::localeIdOf(QLocale::c()), kv::LocaleInvariant);
    EXPECT_EQ(kv::localeIdOf(QLocale(QLocale::Welsh, QLocale::UnitedKingdom)), kv::LocaleCustomUnspecified);
}

TEST(SystemErrorText, isTheSystemsMessageShownAsAnError)
{
    EXPECT_EQ(SystemErrorText(ENOENT), QStringLiteral("No such file or directory"));
    // Declared before the handler, which writes to it by reference and so must go first.
    kv::PromptRequest seen;
    kv::ScopedPromptHandler handler([&seen](const kv::PromptRequest &r) {
        seen = r;
        return kv::PromptButton::Ok;
    });
    ShowSystemErrorMessage(EACCES);
    EXPECT_EQ(seen.kind, kv::PromptKind::Error);
    EXPECT_EQ(seen.text, SystemErrorText(EACCES));
    EXPECT_EQ(seen.buttons, QList<kv::PromptButton>{kv::PromptButton::Ok});
}

TEST(DarkMode, followsThePaletteUnlessOverridden)
{
    const QPalette saved = QApplication::palette();
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    EXPECT_FALSE(kv::paletteIsDark(light));
    EXPECT_TRUE(kv::paletteIsDark(dark));

    QApplication::setPalette(dark);
    EXPECT_TRUE(DarkModeIsEnabled());
    {
        // The application palette is still dark here, so the false can only come from the
        // override.
        kv::ScopedDarkModeOverride off(false);
        EXPECT_FALSE(DarkModeIsEnabled());
    }
    QApplication::setPalette(light);
    EXPECT_FALSE(DarkModeIsEnabled());
    // Later tests in this process see the same application palette, so it has to be restored.
    QApplication::setPalette(saved);
}

} // namespace
