#pragma once

#include <QString>

// Caret notation: the printable form in which markers, indicator strings and
// commands are stored. Items: a quoted run ('...'), "#" with a decimal or
// "$"-hexadecimal code 1..255, "^" with a letter for codes 1..26; anything
// else stands for itself.

// Notation -> real characters. Throws kv::EConvertError on malformed text.
QString CtrlStrToStr(const QString &text);

// Real characters -> notation; a text that needs none comes back unchanged.
// Every text of code units 1..65535 reads back unchanged through CtrlStrToStr.
QString StrToCtrlStr(const QString &text);

// "COM" followed by the number in unsigned decimal.
QString ComPortNoToStr(int portNo);
