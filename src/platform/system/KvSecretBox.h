#pragma once

#include <QString>

namespace kv {

// Protects short secrets (passwords kept in settings files) for the current
// user: libsodium secretbox under a random key kept in a per-user key file
// (mode 0600). A protected value is the version prefix followed by base64 of
// nonce and cipher text, so it can be told apart from an older clear text.
class SecretBox
{
public:
    static constexpr const char *Prefix = "kv1:";

    // The key file in the user's config folder ($XDG_CONFIG_HOME/kilvora12/secret.key).
    static QString defaultKeyFilePath();

    explicit SecretBox(QString keyFilePath = defaultKeyFilePath());

    const QString &keyFilePath() const { return m_keyFilePath; }

    static bool isProtected(const QString &value) { return value.startsWith(QLatin1String(Prefix)); }

    // Creates the key file on first use. An empty secret stays empty.
    // Returns an empty text and sets `ok` false when no key can be had.
    QString protect(const QString &clear, bool *ok = nullptr) const;

    // The clear text of a protected value; an empty text with `ok` false when
    // the value is garbled, made with another key or no key exists. Never
    // creates a key file.
    QString unprotect(const QString &value, bool *ok = nullptr) const;

private:
    bool loadKey(unsigned char *key, bool create) const;

    QString m_keyFilePath;
};

} // namespace kv
