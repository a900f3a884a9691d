/*
 * Checks that settings are written as INI text that QSettings reads back unchanged, and that a
 * failed write leaves the disk as it was. Values are collected in kv::IniSettings, which keeps
 * keys in the order of first use, and kv::writeIniFile puts them on disk whole or not at all. A
 * failure returns false, fills the error text and raises a counter shared by the process, so the
 * tests compare that counter with its value at their start.
 */
#include "KvTestSupport.h"
#include "platform/base/KvSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // The file is closed when f goes out of scope, so the bytes are on disk before the caller goes
    // on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Files may not grow past `bytes` while it lives: writes beyond fail as on a
// full disk (EFBIG instead of ENOSPC), without needing a small file system.
class FileSizeLimit
{
public:
    // The limit holds for the whole process and each file it writes, so keep the object's scope as
    // short as possible.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead,
        // so this has to come before the limit is lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back first; with the old signal handler restored before it, a write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

TEST(KvSettingsFile, everyKindOfTextReadsBackThroughQSettingsUnchanged)
{
    // Each text holds something the INI format treats specially: a comma makes a list, outer
    // blanks are trimmed, a semicolon starts a comment, a leading @ marks an encoded value. The
    // bell is followed by "1F" and the nul by "7", because a hex or octal escape could swallow
    // digits that follow it. The bell literal is split in two for the same reason in C++.
    const QStringList texts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("Doe, John <john@example.com>"),
        QStringLiteral(" leading and trailing "),
        QStringLiteral("a=b;c"),
        QStringLiteral("quote \" and back\\slash"),
        QStringLiteral("two\nlines\r\nand\ttab"),
        QStringLiteral("bell\x07" "1F then hex"),
        QString(QChar(0)) + QStringLiteral("7 after a nul"),
        QStringLiteral("@Variant(not one)"),
        QStringLiteral("@@"),
        QStringLiteral("Grüße, Ελλάδα, 日本 \U0001F600"),
        QStringLiteral("\"quoted\""),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts.ini"));
    kv::IniSettings out;
    out.setValue(QStringLiteral("Main/Version"), 2);
    // The colon and the blank in the group name have to survive as well, not only the values.
    out.beginGroup(QStringLiteral("IdSMTPSettings: TIdSMTP"));
    for (int i = 0; i < texts.size(); ++i)
        out.setValue(QStringLiteral("Text.%1").arg(i), texts.at(i));
    out.setValue(QStringLiteral("Port"), 587);
    out.setValue(QStringLiteral("Switch"), true);
    out.setValue(QStringLiteral("Sub/Key"), QStringLiteral("below"));
    out.endGroup();
    out.setValue(QStringLiteral("TopLevel"), QStringLiteral("outside a group"));
    // QSettings files keys without a group under [General], so a group really called General has
    // to be written differently, or the two would mix.
    out.setValue(QStringLiteral("General/Key"), QStringLiteral("a group named General"));
    // The comma inside "a, b" must not split it: two items go in and two must come back, not
    // three.
    out.setValue(QStringLiteral("Lists/Two"), QStringList{QStringLiteral("a, b"), QStringLiteral("c")});
    out.setValue(QStringLiteral("Lists/Empty"), QStringList());
    ASSERT_TRUE(kv::writeIniFile(path, out));

    // Reading with QSettings instead of the project's own class makes this a test of the format,
    // not just of a matching pair of functions.
    QSettings in(path, QSettings::IniFormat);
    ASSERT_EQ(in.status(), QSettings::NoError);
    EXPECT_EQ(in.value(QStringLiteral("Main/Version")).toInt(), 2);
    in.beginGroup(QStringLiteral("IdSMTPSettings: TIdSMTP"));
    for (int i = 0; i < texts.size(); ++i) {
        const QVariant v = in.value(QStringLiteral("Text.%1").arg(i));
        // toString alone would not tell enough: the type shows that a text with a comma came back
        // as one string and not as a list.
        EXPECT_EQ(v.metaType().id(), QMetaType::QString) << i;
        EXPECT_EQ(v.toString(), texts.at(i)) << i;
    }
    EXPECT_EQ(in.value(QStringLiteral("Port")).toInt(), 587);
    EXPECT_TRUE(in.value(QStringLiteral("Switch")).toBool());
    EXPECT_EQ(in.value(QStringLiteral("Sub/Key")).toString(), QStringLiteral("below"));
    in.endGroup();
    EXPECT_EQ(in.value(QStringLiteral("TopLevel")).toString(), QStringLiteral("outside a group"));
    EXPECT_EQ(in.value(QStringLiteral("General/Key")).toString(), QStringLiteral("a group named General"));
    EXPECT_EQ(in.value(QStringLiteral("Lists/Two")).toStringList(),
              (QStringList{QStringLiteral("a, b"), QStringLiteral("c")}));
    EXPECT_TRUE(in.value(QStringLiteral("Lists/Empty")).toStringList().isEmpty());
}

TEST(KvSettingsFile, aSecondValueForAKeyReplacesTheFirstInItsPlace)
{
    kv::IniSettings s;
    s.setValue(QStringLiteral("A/x"), 1);
    s.setValue(QStringLiteral("B/y"), 2);
    s.setValue(QStringLiteral("A/x"), 3);
    EXPECT_EQ(s.allKeys(), (QStringList{QStringLiteral("A/x"), QStringLiteral("B/y")}));
    EXPECT_EQ(s.value(QStringLiteral("A/x")).toInt(), 3);
    // x holds the later value 3 but stays in the first section, where the value 1 had put it.
    EXPECT_EQ(s.toBytes(), QByteArray("[A]\nx=3\n\n[B]\ny=2\n"));
}

TEST(KvSettingsFile, aWriteThatRunsOutOfRoomKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("system.ini"));
    const QByteArray old("[Main]\nVersion=2\n");
    writeBytes(path, old);

    kv::IniSettings s;
    // The value alone is 4096 bytes, four times the limit of 1024 set below, so the write must
    // fail partway.
    s.setValue(QStringLiteral("Big/Text"), QString(4096, QLatin1Char('x')));
    QString error;
    // Starts as true so that the false checked below can only come from the call.
    bool written = true;
    const int failed = kv::failedSettingsFileWrites();
    {
        // The inner scope lifts the limit before the checks, which may have to print and which
        // write the file again.
        FileSizeLimit limit(1024);
        written = kv::writeIniFile(path, s, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(kv::failedSettingsFileWrites(), failed + 1);
    EXPECT_EQ(readAll(path), old);
    EXPECT_TRUE(error.contains(path)) << qPrintable(error);
    // This is the system's wording for EFBIG, so the error text carries the real cause and not
    // just the path.
    EXPECT_TRUE(error.contains(QStringLiteral("too large"), Qt::CaseInsensitive)) << qPrintable(error);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("system.ini")});

    // With room again the new text replaces the old whole.
    ASSERT_TRUE(kv::writeIniFile(path, s, &error));
    EXPECT_EQ(readAll(path), s.toBytes());
    // The count is still one above the start: a write that succeeds does not add to it.
    EXPECT_EQ(kv::failedSettingsFileWrites(), failed + 1);
}

TEST(KvSettingsFile, aFolderThatCannotBeMadeIsAFailureWithTheReason)
{
    QTemporaryDir dir;
    // A plain file stands where the folder is needed. Unlike missing permissions, this stops the
    // root user too, so the test does not depend on who runs it.
    const QString blocker = dir.filePath(QStringLiteral("Layout"));
    writeBytes(blocker, "a file where the folder should be");
    QString error;
    kv::IniSettings s;
    s.setValue(QStringLiteral("Font/Name"), QStringLiteral("Tahoma"));
    const int failed = kv::failedSettingsFileWrites();
    EXPECT_FALSE(kv::writeIniFile(blocker + QStringLiteral("/FrameDisplay_ui.ini"), s, &error));
    EXPECT_EQ(kv::failedSettingsFileWrites(), failed + 1);
    EXPECT_TRUE(error.contains(QStringLiteral("FrameDisplay_ui.ini"))) << qPrintable(error);
    // The file in the way must be neither replaced nor removed to make room for the folder.
    EXPECT_EQ(readAll(blocker), QByteArray("a file where the folder should be"));
}
