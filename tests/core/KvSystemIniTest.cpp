/*
 * Covers the storage of the system settings in system.ini through writeSystemIni and
 * readSystemIni. Some tests write through the first and look at the result with QSettings or as
 * raw bytes; others place hand-written text and read it through the second, so a mistake shared by
 * both directions does not cancel out. Passwords go through a SecretBox whose key lies in the
 * test's own temporary folder, and the same box serves both directions. Values that cannot be used
 * fall back to the defaults passed to the reader, and the last test makes a write fail on purpose.
 */
#include "core/KvSystemIni.h"

#include "KvTestSupport.h"
#include "platform/system/KvSecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

class SystemIniTest : public ::testing::Test
{
protected:
    QString path() const { return dir.path() + QStringLiteral("/docs/system.ini"); }
    void writeRaw(const QByteArray &text)
    {
        QDir().mkpath(dir.path() + QStringLiteral("/docs"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Reads past readSystemIni to see the stored text itself. A missing key gives an empty string.
    QString rawValue(const char *section, const char *key)
    {
        QSettings ini(path(), QSettings::IniFormat);
        return ini.value(QLatin1String(section) + QLatin1Char('/') + QLatin1String(key)).toString();
    }
    kv::SystemIniValues read() { return kv::readSystemIni(path(), defaults, secrets); }

    QTemporaryDir dir{kvtest::sandboxDir() + QStringLiteral("/ini-XXXXXX")};
    // Built from the path of dir, so it has to be declared after it.
    kv::SecretBox secrets{dir.path() + QStringLiteral("/key/secret.key")};
    kv::SystemIniValues defaults;
};

// A field left at its default would pass the round trip even if it were never written. A new
// setting therefore needs a different value here and a line in expectSame.
kv::SystemIniValues everythingChanged()
{
    kv::SystemIniValues v;
    v.cplImages = QStringLiteral("Other.Images");
    v.cplState = QStringLiteral("asSuspended");
    v.cplTag = 7;
    v.fullScreenChecked = true;
    v.stayOnTopChecked = true;
    // Filled by position, so the order must follow the members of the state; a member inserted in
    // the middle shifts the values behind it.
    v.look = {kv::LookAndFeelKind::Office11,
              false,
              QStringLiteral("TheBezier"),
              QStringLiteral("Art House"),
              kv::ScrollbarMode::Hybrid,
              true,
              true,
              QStringLiteral("imsAlternate"),
              3};
    v.printDialogs = {kv::LookAndFeelKind::Flat, false, QStringLiteral("Black")};
    v.previewDialogStyle = QStringLiteral("Standard");
    v.smtp.host = QStringLiteral("smtp.example.com");
    v.smtp.port = 587;
    // The comma and the quotes have a meaning in an INI file and must be escaped on the way out
    // and restored on the way in.
    v.smtp.username = QStringLiteral("mailer, \"the\" user");
    v.smtp.password = QStringLiteral("s3cr=t;\"pw\"\n\t\\");
    v.smtp.authType = kv::SmtpAuthType::SASL;
    v.smtp.useTLS = kv::SmtpUseTLS::UseExplicitTLS;
    v.smtp.tag = 1;
    v.smtp.ioHandler.clear();
    v.message.fromText = QStringLiteral("Scale Office <scales@example.com>");
    v.tls.minimumVersion = kv::TlsVersion::TLSv1_3;
    v.sendUsingDefaultClient = true;
    return v;
}

// Compares field by field so that a failure names the setting, and goes on after the first
// difference.
void expectSame(const kv::SystemIniValues &a, const kv::SystemIniValues &b)
{
    EXPECT_EQ(a.cplImages, b.cplImages);
    EXPECT_EQ(a.cplState, b.cplState);
    EXPECT_EQ(a.cplTag, b.cplTag);
    EXPECT_EQ(a.fullScreenChecked, b.fullScreenChecked);
    EXPECT_EQ(a.stayOnTopChecked, b.stayOnTopChecked);
    EXPECT_EQ(a.look, b.look);
    EXPECT_EQ(a.printDialogs, b.printDialogs);
    EXPECT_EQ(a.previewDialogStyle, b.previewDialogStyle);
    EXPECT_EQ(a.smtp, b.smtp);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.tls, b.tls);
    EXPECT_EQ(a.sendUsingDefaultClient, b.sendUsingDefaultClient);
}

} // namespace

TEST_F(SystemIniTest, everyPropertyRoundTripsAndThePasswordIsNeverInTheClear)
{
    const kv::SystemIniValues written = everythingChanged();
    // Nothing has created the docs folder yet, so the write has to do it.
    ASSERT_TRUE(kv::writeSystemIni(path(), written, secrets));
    expectSame(read(), written);

    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Searches the bytes of the whole file, so the password would be noticed under any key. The
    // piece searched for has no character that an INI file would escape.
    EXPECT_FALSE(f.readAll().contains("s3cr"));
    EXPECT_TRUE(rawValue(kv::SystemIniKey::SMTPSettings, "Password").startsWith(QStringLiteral("kv1:")));
}

// The text is fixed here as literals because a round trip cannot notice a renamed key or value:
// writer and reader would change together, and files stored earlier would lose those settings.
// Switches are stored as True, enumerations by name and sets in brackets.
TEST_F(SystemIniTest, keysAndValuesAreThoseOfTheStoredComponents)
{
    ASSERT_TRUE(kv::writeSystemIni(path(), everythingChanged(), secrets));
    const struct
    {
        const char *section;
        const char *key;
        const char *value;
    } expected[] = {
        {"Main", "Version", "2"},
        {kv::SystemIniKey::ActionListCpl, "Name", "ActionListCpl"},
        {kv::SystemIniKey::ActionListCpl, "State", "asSuspended"},
        {kv::SystemIniKey::ActionViewFullScreen, "Checked", "True"},
        {kv::SystemIniKey::LookAndFeelController, "TouchMode", "True"},
        {kv::SystemIniKey::PSEngineController, "DialogsLookAndFeel.Kind", "lfFlat"},
        {kv::SystemIniKey::PSEngineController, "PreviewDialogStyle", "Standard"},
        {kv::SystemIniKey::SkinController, "Kind", "lfOffice11"},
        {kv::SystemIniKey::SkinController, "ScrollbarMode", "sbmHybrid"},
        {kv::SystemIniKey::SkinController, "SkinName", "TheBezier"},
        {kv::SystemIniKey::SkinController, "SkinPaletteName", "Art House"},
        {kv::SystemIniKey::SkinController, "UseSkins", "True"},
        {kv::SystemIniKey::MessageSettings, "From.Text", "Scale Office <scales@example.com>"},
        {kv::SystemIniKey::SMTPSettings, "AuthType", "satSASL"},
        {kv::SystemIniKey::SMTPSettings, "Port", "587"},
        {kv::SystemIniKey::SMTPSettings, "Tag", "1"},
        {kv::SystemIniKey::SMTPSettings, "UseTLS", "utUseExplicitTLS"},
        {kv::SystemIniKey::SSLIOHandler, "SSLOptions.VerifyMode", "[sslvrfPeer]"},
        {kv::SystemIniKey::SendMail, "Enabled", "True"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(rawValue(e.section, e.key), QLatin1String(e.value)) << e.section << " " << e.key;
}

TEST_F(SystemIniTest, aMissingFileOrValuesThatDoNotFitKeepTheDefaults)
{
    expectSame(read(), defaults);

    // The values fail in different ways: unknown names, numbers out of range such as port 70000, a
    // fraction for a whole number and empty text. Each must leave its own default in place. The
    // section names are percent-encoded as QSettings stores them, with %3A%20 for a colon and a
    // space.
    writeRaw(
        "[ActionViewFullScreen%3A%20TAction]\nChecked=maybe\n"
        "[dxSkinController1%3A%20TdxSkinController]\nKind=lfBogus\nScrollbarMode=9\nSkinName=NoSuchSkin\n"
        "UseSkins=\nTag=x\n"
        "[IdSMTPSettings%3A%20TIdSMTP]\nPort=70000\nAuthType=satKerberos\nUseTLS=-1\nIOHandler=Other\nTag=1."
        "5\n"
        "[dxPSEngineController1%3A%20TdxPSEngineController]\nPreviewDialogStyle=\n"
        "DialogsLookAndFeel.SkinName=Nope\n");
    expectSame(read(), defaults);

    // One bad value does not spoil the others: port 0 falls back to 25, while the kind given as a
    // number and the skin name in lower case are taken.
    writeRaw("[IdSMTPSettings%3A%20TIdSMTP]\nPort=0\n[dxSkinController1%3A%20TdxSkinController]\nKind=3\n"
             "SkinName=thebezier\nNativeStyle=false\n");
    const kv::SystemIniValues v = read();
    EXPECT_EQ(v.smtp.port, 25);
    EXPECT_EQ(v.look.kind, kv::LookAndFeelKind::Office11) << "an ordinal in range is taken";
    EXPECT_EQ(v.look.skinName, QStringLiteral("TheBezier"));
    EXPECT_FALSE(v.look.nativeStyle);
}

TEST_F(SystemIniTest, storedPasswordsProtectedClearOrGarbled)
{
    // Made with the fixture's own box, so that read() has the matching key.
    const QString good = secrets.protect(QStringLiteral("right"));
    // Has the prefix of a protected value but cannot be decrypted, so the password reads as empty.
    const QString garbled = QStringLiteral("kv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    const struct
    {
        const char *why;
        QString stored;
        QString password;
        // A value that cannot be decrypted is written back as it was, so saving other settings
        // does not destroy it.
        bool keptAsStored;
    } cases[] = {
        {"protected", good, QStringLiteral("right"), false},
        {"clear text of an older version", QStringLiteral("oldclear"), QStringLiteral("oldclear"), false},
        {"garbled", garbled, QString(), true},
        {"empty", QString(), QString(), false},
    };
    for (const auto &c : cases) {
        writeRaw("[IdSMTPSettings%3A%20TIdSMTP]\nHost=h\nPassword=\"" + c.stored.toUtf8() + "\"\n");
        kv::SystemIniValues v = read();
        EXPECT_EQ(v.smtp.password, c.password) << c.why;
        // Reading and then saving without a change is what turns a clear-text password into a
        // protected one.
        ASSERT_TRUE(kv::writeSystemIni(path(), v, secrets));
        const QString rewritten = rawValue(kv::SystemIniKey::SMTPSettings, "Password");
        if (c.keptAsStored) {
            EXPECT_EQ(rewritten, c.stored) << c.why << ": untouched";
        } else if (!c.password.isEmpty()) {
            // Compared after decryption, so the test does not require the protected text to be the
            // same as before.
            EXPECT_EQ(secrets.unprotect(rewritten), c.password) << c.why << ": written protected";
        }
        EXPECT_NE(rewritten, QStringLiteral("oldclear")) << c.why;
    }

    // A new password replaces the unreadable one.
    writeRaw("[IdSMTPSettings%3A%20TIdSMTP]\nPassword=\"" + garbled.toUtf8() + "\"\n");
    kv::SystemIniValues v = read();
    // The values just read still carry the unreadable password; a password that is set must win
    // over it when writing.
    v.smtp.password = QStringLiteral("fresh");
    ASSERT_TRUE(kv::writeSystemIni(path(), v, secrets));
    EXPECT_EQ(read().smtp.password, QStringLiteral("fresh"));
}

// The file asks for less in three ways, and each is ignored in favour of the stricter value.
// Raising the minimum still works, as TLS 1.3 in the round trip shows.
TEST_F(SystemIniTest, storedTlsOptionsCannotTurnVerificationOffOrGoBelowTls12)
{
    writeRaw("[IdSSLIOHandlerSocketOpenSSL1%3A%20TIdSSLIOHandlerSocketOpenSSL]\nSSLOptions.Method=sslvTLSv1\n"
             "SSLOptions.VerifyMode=[]\nSSLOptions.VerifyHostName=False\n");
    const kv::TlsOptions tls = read().tls;
    EXPECT_EQ(tls.minimumVersion, kv::TlsVersion::TLSv1_2);
    EXPECT_TRUE(tls.verifyPeer);
    EXPECT_TRUE(tls.verifyHostName);
}

// Lines as a person edits them: an unquoted comma is part of the text, also
// beside quotes, escapes and a trailing comment.
TEST_F(SystemIniTest, aHandEditedValueWithACommaReadsAsTheTextThatStandsThere)
{
    // QSettings takes an unquoted comma as a list separator, and a list of several parts gives an
    // empty string from toString(), so such lines need care of their own. Blanks around the value
    // go while inner ones stay: "  a,b ,c  " reads as "a,b ,c". Quotes are dropped but the text
    // after them is kept, \t becomes a tab, and a comment goes together with the blank before it.
    const struct
    {
        const char *line;
        const char *text;
    } cases[] = {
        {"From.Text=Doe, John <john@example.com>", "Doe, John <john@example.com>"},
        {"From.Text =  a,b ,c  ", "a,b ,c"},
        {"From.Text=\"Doe, John\" <john@example.com>, x", "Doe, John <john@example.com>, x"},
        {"From.Text=Tab\\t, Line ; a comment", "Tab\t, Line"},
        {"From.Text=Grüße, Jürgen <j@example.com>", "Grüße, Jürgen <j@example.com>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        writeRaw(QByteArray("[Main]\nVersion=2\n\n[IdMessageSettings%3A%20TIdMessage]\n") + c.line + "\n");
        EXPECT_EQ(read().message.fromText, QString::fromUtf8(c.text));
    }
    // The other keys of a section keep reading as before.
    writeRaw("[IdSMTPSettings%3A%20TIdSMTP]\nHost=smtp.example.com, backup.example.com\nPort=587\n");
    const kv::SystemIniValues v = read();
    EXPECT_EQ(v.smtp.host, QStringLiteral("smtp.example.com, backup.example.com"));
    EXPECT_EQ(v.smtp.port, 587);
}

// A write that cannot finish (the file may not grow: as on a full disk)
// leaves the old file, never an empty or half one, and says why.
TEST_F(SystemIniTest, aWriteThatFailsKeepsTheOldFile)
{
    ASSERT_TRUE(kv::writeSystemIni(path(), everythingChanged(), secrets));
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    struct rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Growing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error instead, so this has to happen before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // one again.
    tiny.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &tiny);
    QString error;
    const bool written = kv::writeSystemIni(path(), defaults, secrets, &error);
    // The limit holds for the whole process, also for test output sent to a file, so it is lifted
    // before the first check and before the signal handler returns.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(path())) << qPrintable(error);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Hidden files are listed too, so that a temporary file left by the failed write would show.
    EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("system.ini")});
}
