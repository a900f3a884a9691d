/*
 * Converts the system settings between SystemIniValues and the text of an INI file. Reading copies
 * the caller's defaults, opens one section after another through a short-lived Reader and
 * overwrites the values that fit; RawIniLines parses the same file a second time, for text that
 * QSettings would split at commas. Building goes the other way, through Writer into an IniSettings
 * that writeSystemIni hands on to be written. Both directions share the name tables at the top, so
 * a changed name or position there alters what existing files mean.
 */
#include "core/KvSystemIni.h"

#include "platform/base/KvSettingsFile.h"
#include "platform/system/KvSecretBox.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>

#include <array>

namespace kv {

namespace {

// A name's position is its enumerator's number, in this table and the three after it: Reader casts
// the index to the enum and Writer indexes by the ordinal. So "lfUltraFlat" and the text "2" both
// read as Enum(2), and reordering entries changes the meaning of stored files.
constexpr std::array KindNames{"lfFlat", "lfStandard", "lfUltraFlat", "lfOffice11"};
constexpr std::array ScrollbarNames{"sbmDefault", "sbmTouch", "sbmClassic", "sbmHybrid"};
constexpr std::array AuthNames{"satNone", "satDefault", "satSASL"};
constexpr std::array TlsUseNames{"utNoTLSSupport", "utUseImplicitTLS", "utUseRequireTLS", "utUseExplicitTLS"};
// These stay text in SystemIniValues, so their order carries no meaning; the table limits which
// states are accepted and fixes their spelling.
constexpr std::array CplStates{"asNormal", "asSuspended", "asSuspendedEnabled"};
constexpr std::array TlsMethods{"sslvTLSv1_2", "sslvTLSv1_3"};

QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// The values of an INI file as their lines hold them, unquoted and unescaped
// as QSettings does, but never split at commas.
class RawIniLines
{
public:
    // Parses the whole file at once. If it cannot be opened, the table stays empty and value()
    // gives empty strings. A key that occurs twice in a section keeps its last value.
    explicit RawIniLines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QString section;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (QByteArray line : lines) {
            // Trimming also drops the carriage return that Windows line ends leave behind after
            // the split.
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
                continue;
            if (line.startsWith('[')) {
                const qsizetype close = line.indexOf(']');
                // For "[ab]" the closing bracket is at 3, so mid(1, 2) gives "ab"; without one,
                // the length -1 takes the rest of the line.
                section = unescapedKey(line.mid(1, close < 0 ? -1 : close - 1));
                continue;
            }
            const qsizetype eq = line.indexOf('=');
            // A line without an equals sign gives -1 and one with an empty key gives 0; neither
            // holds a value to keep.
            if (eq <= 0)
                continue;
            // The lines were split at newlines, so no raw section or key text can contain the
            // joining character.
            m_values.insert(section + QLatin1Char('\n') + unescapedKey(line.left(eq).trimmed()),
                            unescapedValue(line.mid(eq + 1)));
        }
    }

    QString value(const QString &section, const QString &key) const
    {
        return m_values.value(section + QLatin1Char('\n') + key);
    }

private:
    // Undoes the key escaping of QSettings, so that sections and keys compare equal to the plain
    // names Reader asks for: "%20" becomes a space, "%U0416" one UTF-16 unit, and a backslash the
    // "/" that QSettings puts between groups.
    static QString unescapedKey(const QByteArray &key)
    {
        QString out;
        for (qsizetype i = 0; i < key.size(); ++i) {
            const char c = key.at(i);
            if (c == '\\') {
                out += QLatin1Char('/');
                continue;
            }
            const int digits = i + 1 < key.size() && key.at(i + 1) == 'U' ? 4 : 2;
            const qsizetype first = i + 1 + (digits == 4 ? 1 : 0);
            bool ok = false;
            // A percent sign without enough hex digits after it leaves ok false and is kept as
            // ordinary text.
            const uint code = c == '%' && first + digits <= key.size() ? key.mid(first, digits).toUInt(&ok, 16) : 0;
            if (ok) {
                out += QChar(char16_t(code));
                // Stops on the last digit because the loop's own increment steps past it: for
                // "%20" at i = 0, first is 1 and i becomes 2.
                i = first + digits - 1;
            } else {
                out += QLatin1Char(c);
            }
        }
        return out;
    }

    // Collects bytes and decodes them as UTF-8 only at the end, so multi-byte characters stay
    // whole. Quotes are dropped and a semicolon ends the value only outside them: "a;b" in quotes
    // followed by ; note gives a;b.
    static QString unescapedValue(const QByteArray &raw)
    {
        QByteArray out;
        bool quoted = false;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw.at(i);
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ';' && !quoted) {
                break;
            } else if (c == '\\' && i + 1 < raw.size()) {
                // The escaped character is consumed here, so an escaped quote is kept as text and
                // does not toggle the quoted state.
                const char e = raw.at(++i);
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            } else {
                out += c;
            }
        }
        return QString::fromUtf8(out.trimmed());
    }

    QHash<QString, QString> m_values;
};

// Reads typed values of one section; anything that does not fit is left alone.
class Reader
{
public:
    // The group stays open until the destructor runs, and QSettings nests groups: a second Reader
    // alive on the same settings would look inside the first one's section. Keep each one a
    // temporary or in a block of its own, as below.
    Reader(QSettings &ini, const char *section, const RawIniLines &raw)
        : m_ini(ini), m_section(QLatin1String(section)), m_raw(raw)
    {
        m_ini.beginGroup(m_section);
    }
    ~Reader() { m_ini.endGroup(); }

    bool has(const char *key) const { return m_ini.contains(QLatin1String(key)); }
    // A missing key gives an empty string, which the bool, int and enum overloads treat as no
    // match, so they need no has() check.
    QString text(const char *key) const
    {
        const QVariant v = m_ini.value(QLatin1String(key));
        // An unquoted comma makes a list of it (a hand-edited line): take the
        // text as it stands in the file.
        if (v.metaType().id() == QMetaType::QStringList)
            return m_raw.value(m_section, QLatin1String(key));
        return v.toString();
    }

    // Here an empty value counts: a key that is present but blank clears the default, while a
    // missing key leaves it.
    void get(const char *key, QString &out) const
    {
        if (has(key))
            out = text(key);
    }
    void get(const char *key, bool &out) const
    {
        const QString t = text(key).trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
            out = true;
        else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
            out = false;
    }
    void get(const char *key, int &out) const
    {
        bool ok = false;
        const int v = text(key).trimmed().toInt(&ok);
        if (ok)
            out = v;
    }
    // An identifier of `names` or its ordinal.
    template <typename Enum, std::size_t N>
    void get(const char *key, Enum &out, const std::array<const char *, N> &names) const
    {
        // Names are tried before numbers. With four names the ordinals "0" to "3" are accepted;
        // "4" fails the range test and "-1" the unsigned parse, and out then keeps its value.
        const QString t = text(key).trimmed();
        for (std::size_t i = 0; i < N; ++i)
            if (t.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
                out = Enum(i);
                return;
            }
        bool ok = false;
        const uint v = t.toUInt(&ok);
        if (ok && v < N)
            out = Enum(v);
    }
    // Stores the table's spelling whatever the case in the file, so "ASNORMAL" becomes "asNormal".
    // Ordinals are not accepted here.
    template <std::size_t N>
    void getName(const char *key, QString &out, const std::array<const char *, N> &names) const
    {
        const QString t = text(key).trimmed();
        for (const char *n : names)
            if (t.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                out = QLatin1String(n);
    }
    void getSkin(const char *key, QString &out) const
    {
        if (!has(key))
            return;
        const QString t = text(key).trimmed();
        const QString skin = canonicalSkinName(t);
        // Blank text is accepted as a value, but a non-blank name for which canonicalSkinName
        // returns nothing leaves the default.
        if (t.isEmpty() || !skin.isEmpty())
            out = skin;
    }

private:
    QSettings &m_ini;
    QString m_section;
    const RawIniLines &m_raw;
};

// Counterpart of Reader for building: the constructor opens the section and the destructor closes
// it, so end one Writer before starting the next.
class Writer
{
public:
    Writer(IniSettings &ini, const char *section) : m_ini(ini) { m_ini.beginGroup(QLatin1String(section)); }
    ~Writer() { m_ini.endGroup(); }
    void put(const char *key, const QVariant &value) { m_ini.setValue(QLatin1String(key), value); }
    void putBool(const char *key, bool value) { put(key, QVariant(boolText(value))); }
    template <std::size_t N>
    void put(const char *key, std::size_t ordinal, const std::array<const char *, N> &names)
    {
        // An ordinal outside the table writes the first name instead of indexing past the end.
        put(key, QVariant(QLatin1String(names[ordinal < N ? ordinal : 0])));
    }

private:
    IniSettings &m_ini;
};

} // namespace

SystemIniValues readSystemIni(const QString &path, const SystemIniValues &defaults, const SecretBox &secrets)
{
    SystemIniValues v = defaults;
    // A missing file is an ordinary case and returns the defaults without the warning below.
    if (!QFileInfo::exists(path))
        return v;
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        qWarning() << "system settings file unreadable, defaults kept:" << path;
        return v;
    }
    // Each Reader holds a reference to this table, so it has to outlive them all.
    const RawIniLines raw(path);
    {
        Reader r(ini, SystemIniKey::ActionListCpl, raw);
        r.get("Images", v.cplImages);
        r.getName("State", v.cplState, CplStates);
        r.get("Tag", v.cplTag);
    }
    Reader(ini, SystemIniKey::ActionViewFullScreen, raw).get("Checked", v.fullScreenChecked);
    Reader(ini, SystemIniKey::ActionViewStayOnTop, raw).get("Checked", v.stayOnTopChecked);
    {
        Reader r(ini, SystemIniKey::SkinController, raw);
        r.get("Kind", v.look.kind, KindNames);
        r.get("NativeStyle", v.look.nativeStyle);
        r.get("ScrollbarMode", v.look.scrollbarMode, ScrollbarNames);
        r.getSkin("SkinName", v.look.skinName);
        r.get("SkinPaletteName", v.look.skinPaletteName);
        r.get("Tag", v.look.tag);
        r.get("TouchMode", v.look.touchMode);
        r.get("UseImageSet", v.look.useImageSet);
        r.get("UseSkins", v.look.useSkins);
    }
    // The same application-wide touch mode; the look-and-feel controller's copy is the one its action
    // toggles.
    Reader(ini, SystemIniKey::LookAndFeelController, raw).get("TouchMode", v.look.touchMode);
    {
        Reader r(ini, SystemIniKey::PSEngineController, raw);
        r.get("DialogsLookAndFeel.Kind", v.printDialogs.kind, KindNames);
        r.get("DialogsLookAndFeel.NativeStyle", v.printDialogs.nativeStyle);
        r.getSkin("DialogsLookAndFeel.SkinName", v.printDialogs.skinName);
        // Unlike the plain string overload, a blank value here keeps the default style.
        if (!r.text("PreviewDialogStyle").trimmed().isEmpty())
            v.previewDialogStyle = r.text("PreviewDialogStyle").trimmed();
    }
    Reader(ini, SystemIniKey::MessageSettings, raw).get("From.Text", v.message.fromText);
    {
        Reader r(ini, SystemIniKey::SMTPSettings, raw);
        r.get("AuthType", v.smtp.authType, AuthNames);
        r.get("Host", v.smtp.host);
        // A host made only of blanks becomes empty, which is what SystemSettings::restore tests
        // for.
        v.smtp.host = v.smtp.host.trimmed();
        const QString handler = r.text("IOHandler").trimmed();
        // has() tells a blank value, which clears the handler, from a missing key, which text()
        // also gives as empty. Other names are ignored.
        if (r.has("IOHandler") &&
            (handler.isEmpty() || handler == QLatin1String("IdSSLIOHandlerSocketOpenSSL1")))
            v.smtp.ioHandler = handler;
        // Read as an int and checked before narrowing: 70000 cast straight to quint16 would become
        // 4464.
        int port = v.smtp.port;
        r.get("Port", port);
        if (port >= 1 && port <= 65535)
            v.smtp.port = quint16(port);
        r.get("Tag", v.smtp.tag);
        r.get("Username", v.smtp.username);
        r.get("UseTLS", v.smtp.useTLS, TlsUseNames);
        if (r.has("Password")) {
            const QString stored = r.text("Password");
            v.smtp.unreadablePassword.clear();
            if (SecretBox::isProtected(stored)) {
                bool ok = false;
                v.smtp.password = secrets.unprotect(stored, &ok);
                // Keeps the protected text as it was stored, so that buildSystemIni can write it
                // back while no new password is set.
                if (!ok)
                    v.smtp.unreadablePassword = stored;
            } else {
                v.smtp.password =
                    stored; // written in the clear by an older version; protected at the next save
            }
        }
    }
    {
        // Only the newest floor of the TLS method is read; verification is never turned off.
        Reader r(ini, SystemIniKey::SSLIOHandler, raw);
        v.tls = TlsOptions{};
        if (r.text("SSLOptions.Method").trimmed() == QLatin1String(TlsMethods[1]))
            v.tls.minimumVersion = TlsVersion::TLSv1_3;
    }
    Reader(ini, SystemIniKey::SendMail, raw).get("Enabled", v.sendUsingDefaultClient);
    return v;
}

// Builds from v alone and never looks at the old file, so a key not set here is gone once the file
// is replaced, unless the caller adds it first.
IniSettings buildSystemIni(const SystemIniValues &v, const SecretBox &secrets)
{
    IniSettings ini;
    ini.setValue(QStringLiteral("Main/Version"), 2);
    {
        Writer w(ini, SystemIniKey::ActionListCpl);
        w.put("Images", v.cplImages);
        w.put("Name", QStringLiteral("ActionListCpl"));
        w.put("State", v.cplState);
        w.put("Tag", v.cplTag);
    }
    Writer(ini, SystemIniKey::ActionViewFullScreen).putBool("Checked", v.fullScreenChecked);
    Writer(ini, SystemIniKey::ActionViewStayOnTop).putBool("Checked", v.stayOnTopChecked);
    Writer(ini, SystemIniKey::LookAndFeelController).putBool("TouchMode", v.look.touchMode);
    {
        Writer w(ini, SystemIniKey::PSEngineController);
        w.put("DialogsLookAndFeel.Kind", std::size_t(v.printDialogs.kind), KindNames);
        w.putBool("DialogsLookAndFeel.NativeStyle", v.printDialogs.nativeStyle);
        w.put("DialogsLookAndFeel.SkinName", v.printDialogs.skinName);
        w.put("PreviewDialogStyle", v.previewDialogStyle);
    }
    {
        Writer w(ini, SystemIniKey::SkinController);
        w.put("Kind", std::size_t(v.look.kind), KindNames);
        w.put("Name", QStringLiteral("dxSkinController1"));
        w.putBool("NativeStyle", v.look.nativeStyle);
        w.put("ScrollbarMode", std::size_t(v.look.scrollbarMode), ScrollbarNames);
        w.put("SkinName", v.look.skinName);
        w.put("SkinPaletteName", v.look.skinPaletteName);
        w.put("Tag", v.look.tag);
        // Same value as in the look-and-feel section above, so that the two copies agree at the
        // next read.
        w.putBool("TouchMode", v.look.touchMode);
        w.put("UseImageSet", v.look.useImageSet);
        w.putBool("UseSkins", v.look.useSkins);
    }
    Writer(ini, SystemIniKey::MessageSettings).put("From.Text", v.message.fromText);
    {
        Writer w(ini, SystemIniKey::SMTPSettings);
        w.put("AuthType", std::size_t(v.smtp.authType), AuthNames);
        w.put("Host", v.smtp.host);
        w.put("IOHandler", v.smtp.ioHandler);
        // Never in the clear: a password that cannot be protected keeps what was stored.
        QString stored = v.smtp.unreadablePassword;
        // An empty password is not passed to protect, so a stored one that could not be
        // unprotected goes back into the file unchanged.
        if (!v.smtp.password.isEmpty()) {
            bool ok = false;
            const QString protectedPassword = secrets.protect(v.smtp.password, &ok);
            if (ok)
                stored = protectedPassword;
            else
                qWarning() << "the mail password could not be protected and was not saved";
        }
        w.put("Password", stored);
        w.put("Port", int(v.smtp.port));
        w.put("Tag", v.smtp.tag);
        w.put("Username", v.smtp.username);
        w.put("UseTLS", std::size_t(v.smtp.useTLS), TlsUseNames);
    }
    {
        Writer w(ini, SystemIniKey::SSLIOHandler);
        // Method carries the choice that readSystemIni reads back. SSLVersions spells out the same
        // floor but is not read, nor are the mode and verification keys, which are constants
        // whatever v holds.
        const bool only13 = v.tls.minimumVersion == TlsVersion::TLSv1_3;
        w.put("SSLOptions.Method", QString::fromLatin1(TlsMethods[only13 ? 1 : 0]));
        w.put("SSLOptions.SSLVersions",
              only13 ? QStringLiteral("[sslvTLSv1_3]") : QStringLiteral("[sslvTLSv1_2,sslvTLSv1_3]"));
        w.put("SSLOptions.Mode", QStringLiteral("sslmClient"));
        w.put("SSLOptions.VerifyMode", QStringLiteral("[sslvrfPeer]"));
        w.putBool("SSLOptions.VerifyHostName", true);
    }
    Writer(ini, SystemIniKey::SendMail).putBool("Enabled", v.sendUsingDefaultClient);
    return ini;
}

// A caller with keys of its own has to take the two steps itself, as SystemSettings::save does.
bool writeSystemIni(const QString &path, const SystemIniValues &values, const SecretBox &secrets, QString *error)
{
    return writeIniFile(path, buildSystemIni(values, secrets), error);
}

} // namespace kv
