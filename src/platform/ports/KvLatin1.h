#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// Packets, markers and commands are bytes; as text, byte n is code unit n, so
// every byte 1-255 survives the round trip. Characters above 255 cannot be sent
// and become '?'.
inline QString bytesToText(const QByteArray &bytes) { return QString::fromLatin1(bytes); }
inline QByteArray textToBytes(const QString &text) { return text.toLatin1(); }

} // namespace kv
