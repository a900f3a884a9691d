/*
 * Turns short texts into authenticated, encrypted strings and back, using a symmetric key kept in
 * a file. Both directions get the key through loadKey, which starts libsodium and reads the file;
 * only protect lets it create a missing one. The key stays in the caller's stack buffer and is
 * wiped right after the cipher call. The two directions report differently: protect sets `ok` true
 * and clears it on failure, unprotect starts with false and sets true at the very end.
 */
#include "platform/system/KvSecretBox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

bool sodiumReady()
{
    // The function-local static runs sodium_init once, even with several threads arriving
    // together. It returns 1 when the library was already initialised elsewhere, hence >= 0 and
    // not == 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Reads exactly the key length; a key file of any other size is no key.
bool readKey(const QString &path, unsigned char *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than a key is requested, so an oversized file is noticed: 33 bytes come back
    // instead of 32 and the size test fails.
    const QByteArray bytes = file.read(crypto_secretbox_KEYBYTES + 1);
    if (bytes.size() != int(crypto_secretbox_KEYBYTES))
        return false;
    memcpy(key, bytes.constData(), crypto_secretbox_KEYBYTES);
    return true;
}

} // namespace

QString SecretBox::defaultKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kilvora12/secret.key");
}

SecretBox::SecretBox(QString keyFilePath) : m_keyFilePath(std::move(keyFilePath))
{
}

bool SecretBox::loadKey(unsigned char *key, bool create) const
{
    if (!sodiumReady())
        return false;
    if (readKey(m_keyFilePath, key))
        return true;
    if (!create || QFileInfo::exists(m_keyFilePath))
        return false; // an unreadable or damaged key file is never replaced: it may still open old values

    const QString dir = QFileInfo(m_keyFilePath).absolutePath();
    if (!QDir().mkpath(dir))
        return false;
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // O_EXCL: when another process created the key meanwhile, use that one.
    const QByteArray native = QFile::encodeName(m_keyFilePath);
    // The owner-only mode is given at creation, so the key does not sit in the file under wider
    // permissions first.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return errno == EEXIST && readKey(m_keyFilePath, key);
    crypto_secretbox_keygen(key);
    const bool written = ::write(fd, key, crypto_secretbox_KEYBYTES) == ssize_t(crypto_secretbox_KEYBYTES);
    const bool closed = ::close(fd) == 0;
    // A partial file must not stay: readKey would reject its size and the exists check above would
    // refuse to replace it, so every later call would fail.
    if (!written || !closed) {
        ::unlink(native.constData());
        sodium_memzero(key, crypto_secretbox_KEYBYTES);
        return false;
    }
    return true;
}

QString SecretBox::protect(const QString &clear, bool *ok) const
{
    if (ok)
        *ok = true;
    if (clear.isEmpty())
        return QString();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, true)) {
        if (ok)
            *ok = false;
        return QString();
    }
    const QByteArray plain = clear.toUtf8();
    // Layout is nonce (24 bytes), then MAC (16), then cipher text as long as the UTF-8 text. A
    // 5-byte secret gives 45 bytes, which is 60 base64 characters, or 64 with the prefix.
    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A nonce must not repeat under one key. Drawing it anew also makes equal secrets give
    // different values.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(), nonce,
                          key);
    sodium_memzero(key, sizeof key);
    return QLatin1String(Prefix) + QString::fromLatin1(box.toBase64());
}

QString SecretBox::unprotect(const QString &value, bool *ok) const
{
    if (ok)
        *ok = false;
    if (!isProtected(value))
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(value.mid(int(strlen(Prefix))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The size check keeps the subtractions below from going negative.
    if (!decoded || decoded.decoded.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return QString();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, false))
        return QString();
    const QByteArray &box = decoded.decoded;
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const qsizetype cipherSize = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
    // The MAC is verified before anything is decrypted, so an altered value or another key gives a
    // nonzero result, not garbage text.
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                              nonce + crypto_secretbox_NONCEBYTES, cipherSize, nonce, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0)
        return QString();
    if (ok)
        *ok = true;
    return QString::fromUtf8(plain);
}

} // namespace kv
