/*
 * Protects short texts with a key kept in a file and checks what comes back under the right key, a
 * foreign key and a damaged key. The tests get a folder of their own, so the key file is absent
 * until a first non-empty text is protected. Objects made on the same path share the key through
 * that file alone, which is how a second run is imitated. Failures are told by an empty text
 * together with a flag set to false, so both are checked.
 */
#include "platform/system/KvSecretBox.h"

#include "KvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class SecretBoxTest : public ::testing::Test
{
protected:
    QTemporaryDir dir{kvtest::sandboxDir() + QStringLiteral("/secret-XXXXXX")};
    // Neither of the two folders in this path exists at first, so protecting a text has to create
    // them as well.
    QString keyPath() const { return dir.path() + QStringLiteral("/cfg/kilvora12/secret.key"); }
};

} // namespace

TEST_F(SecretBoxTest, protectedValueRoundTripsAndHidesTheClearText)
{
    const kv::SecretBox box(keyPath());
    // Holds a blank, a quote, a letter outside ASCII and shell syntax, so a loss in encoding or
    // quoting would show.
    const QString secret = QStringLiteral("pa ss\"wörd;$(x)");
    bool ok = false;
    const QString stored = box.protect(secret, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(kv::SecretBox::isProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("pa ss")));
    EXPECT_NE(box.protect(secret), stored) << "every protection takes a fresh nonce";
    EXPECT_EQ(box.unprotect(stored, &ok), secret);
    EXPECT_TRUE(ok);
    // A second box on the same key file (the next run) opens it too.
    EXPECT_EQ(kv::SecretBox(keyPath()).unprotect(stored), secret);
}

TEST_F(SecretBoxTest, keyFileIsCreatedOnFirstProtectWithOwnerOnlyMode)
{
    const kv::SecretBox box(keyPath());
    EXPECT_EQ(box.protect(QString()), QString()) << "an empty secret needs no key";
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    box.unprotect(QStringLiteral("kv1:AAAA"));
    EXPECT_FALSE(QFileInfo::exists(keyPath())) << "reading never creates a key";

    box.protect(QStringLiteral("x"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &st), 0);
    // The mask drops the file type bits that stat reports along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(SecretBoxTest, valuesThatDoNotUnprotectGiveAnEmptyText)
{
    const kv::SecretBox box(keyPath());
    const QString good = box.protect(QStringLiteral("secret"));
    // A character well inside the text: near the end it may hold only padding bits.
    QString flipped = good;
    // Index 10 lies behind the four characters of "kv1:". An A becomes B and anything else becomes
    // A, so the text differs whatever stood there.
    flipped[10] = flipped[10] == u'A' ? u'B' : u'A';

    const struct
    {
        const char *why;
        QString value;
    } cases[] = {
        {"clear text without prefix", QStringLiteral("secret")},
        {"prefix only", QStringLiteral("kv1:")},
        {"not base64", QStringLiteral("kv1:!!not base64!!")},
        {"too short for nonce and tag", QStringLiteral("kv1:AAAAAAAA")},
        {"cipher text changed", flipped},
        {"unknown version", QStringLiteral("kv2:") + good.mid(4)},
    };
    for (const auto &c : cases) {
        // Starts as true so that a call which forgets to report the failure is noticed.
        bool ok = true;
        EXPECT_EQ(box.unprotect(c.value, &ok), QString()) << c.why;
        EXPECT_FALSE(ok) << c.why;
    }
}

TEST_F(SecretBoxTest, anotherUsersKeyCannotOpenTheValueAndADamagedKeyIsKept)
{
    const QString stored = kv::SecretBox(keyPath()).protect(QStringLiteral("secret"));
    const kv::SecretBox other(dir.path() + QStringLiteral("/other/secret.key"));
    // Makes the second key file. Without it the next call would fail for want of a key, which
    // proves nothing about a wrong one.
    other.protect(QStringLiteral("makes its own key"));
    bool ok = true;
    EXPECT_EQ(other.unprotect(stored, &ok), QString());
    EXPECT_FALSE(ok);

    QFile key(keyPath());
    // Truncating leaves exactly the five bytes written next, where a key has 32.
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("short");
    key.close();
    const kv::SecretBox damaged(keyPath());
    EXPECT_EQ(damaged.protect(QStringLiteral("new"), &ok), QString());
    EXPECT_FALSE(ok) << "a damaged key file is not silently replaced";
    // Still five bytes: the refused call left the file as it was.
    EXPECT_EQ(QFileInfo(keyPath()).size(), 5);
}

TEST(SecretBoxDefaults, keyFileLivesInTheUsersConfigFolder)
{
    // The expected path is built from the environment at run time, so the test follows whatever
    // folder the run has set.
    EXPECT_EQ(kv::SecretBox::defaultKeyFilePath(),
              QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/kilvora12/secret.key"));
}
