#pragma once

#include <QString>

// Locale information kinds that GetLocaleText answers (the Windows numbers,
// kept because locale identifiers and kinds still travel as integers).
inline constexpr int LOCALE_SLANGUAGE = 0x0002;        // "English (United States)"
inline constexpr int LOCALE_SNATIVELANGNAME = 0x0004;  // the language in itself
inline constexpr int LOCALE_IMEASURE = 0x000D;         // "0" metric, "1" U.S.
inline constexpr int LOCALE_SENGLANGUAGE = 0x1001;     // "English"
inline constexpr int LOCALE_SENGCOUNTRY = 0x1002;      // "United States"
inline constexpr int LOCALE_SISO639LANGNAME = 0x0059;  // "en"
inline constexpr int LOCALE_SISO3166CTRYNAME = 0x005A; // "US"

// The text of one kind of locale information; empty when the locale or the
// kind is unknown. Locale identifiers as in kv::localeFromId.
QString GetLocaleText(int localeId, int kind);

// The full name of the user's language, e.g. "English (United States)".
QString GetUserLanguageName();

// True only when the user's locale measures in the U.S. customary system
// (en_US yes; en_GB, de_DE and C no).
bool IsUSMeasurementSystem();

// The system's message text for an error number (errno); empty when it has none.
QString SystemErrorText(int code);

// Shows SystemErrorText in an error box with the one button OK.
void ShowSystemErrorMessage(int code);
