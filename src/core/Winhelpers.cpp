/*
 * Turns numeric locale identifiers and error numbers into texts, using QLocale and the C library
 * in place of system calls of another platform. GetLocaleText is the central lookup and
 * GetUserLanguageName is one fixed question to it. ShowSystemErrorMessage sends the result of
 * SystemErrorText through kv::prompt, so an installed prompt handler receives it too.
 */
#include "Winhelpers.h"

#include "platform/base/KvPrompt.h"
#include "platform/system/KvLocale.h"

#include <cerrno>
#include <cstring>
#include <string.h>

QString GetLocaleText(int localeId, int kind)
{
    const std::optional<QLocale> locale = kv::localeFromId(localeId);
    if (!locale)
        return QString();
    const QLocale &l = *locale;
    // QLocale's C locale plays the invariant locale and gets fixed texts, as it has no real
    // language or territory to name.
    const bool isC = l.language() == QLocale::C;
    switch (kind) {
    case LOCALE_SLANGUAGE:
        if (isC)
            return QStringLiteral("Invariant Language (Invariant Country)");
        return QLocale::languageToString(l.language()) + QStringLiteral(" (") +
               QLocale::territoryToString(l.territory()) + QLatin1Char(')');
    case LOCALE_SNATIVELANGNAME:
        return isC ? QString() : l.nativeLanguageName();
    case LOCALE_IMEASURE:
        // Only the U.S. system gives "1"; the British imperial system of en_GB counts as "0".
        return l.measurementSystem() == QLocale::ImperialUSSystem ? QStringLiteral("1") : QStringLiteral("0");
    case LOCALE_SENGLANGUAGE:
        return isC ? QStringLiteral("Invariant Language") : QLocale::languageToString(l.language());
    case LOCALE_SENGCOUNTRY:
        return isC ? QStringLiteral("Invariant Country") : QLocale::territoryToString(l.territory());
    case LOCALE_SISO639LANGNAME:
        return isC ? QStringLiteral("iv") : QLocale::languageToCode(l.language(), QLocale::ISO639Part1);
    case LOCALE_SISO3166CTRYNAME:
        return isC ? QString() : QLocale::territoryToCode(l.territory());
    default:
        return QString();
    }
}

QString GetUserLanguageName()
{
    return GetLocaleText(kv::LocaleUserDefault, LOCALE_SLANGUAGE);
}

bool IsUSMeasurementSystem()
{
    return kv::defaultLocale().measurementSystem() == QLocale::ImperialUSSystem;
}

QString SystemErrorText(int code)
{
    char buffer[256] = {};
    // The GNU strerror_r returns its text (maybe not in the buffer).
    const char *text = strerror_r(code, buffer, sizeof buffer);
    // Read the returned pointer and not the buffer, which may still be all zeros.
    return text ? QString::fromLocal8Bit(text) : QString();
}

void ShowSystemErrorMessage(int code)
{
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Error;
    request.text = SystemErrorText(code);
    request.buttons = {kv::PromptButton::Ok};
    kv::prompt(request);
}
