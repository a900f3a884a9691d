/*
 * Holds settings in memory as groups of entries and writes them as INI text in the form QSettings
 * reads. IniSettings joins the open groups and the key into one path, and toBytes turns the stored
 * entries into escaped bytes. writeIniFile makes the folder if needed and hands those bytes to
 * writeFileWhole, which replaces the target only after a complete write. The failures of both
 * functions go through one helper that counts, logs and reports them.
 */
#include "KvSettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <cstring>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettingsFile, "kv.settingsfile")

namespace kv {

namespace {

// Counts failures over the whole process; atomic, so that writers on several threads lose none.
std::atomic<int> g_failedWrites = 0;

bool fail(const QString &path, const QString &reason, QString *error)
{
    ++g_failedWrites;
    const QString message = QStringLiteral("Cannot write the settings file %1: %2").arg(path, reason);
    qCWarning(lcSettingsFile).noquote() << message;
    // The caller may pass null when the log entry and the false result are enough.
    if (error)
        *error = message;
    return false;
}

QString reasonOf(const QSaveFile &file)
{
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("the write was cut short") : text;
}

} // namespace

bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file and renames it over the target in commit(), so a
    // failure before that leaves the old file as it was.
    QSaveFile file(path);
    // Unbuffered: a full disk shows in the write itself, not in a flush that
    // a commit would not look at.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(path, file.errorString(), error);
    qint64 written = 0;
    // One write may take only part of the bytes, so the loop goes on from where it stopped. Empty
    // input skips it and still commits an empty file.
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        // Zero counts as failure too, otherwise a write without progress would loop forever.
        if (n <= 0) {
            // Taken before cancelWriting, which sets an error of its own on the file.
            const QString reason = reasonOf(file);
            file.cancelWriting();
            return fail(path, reason, error);
        }
        written += n;
    }
    // File systems that allocate late report a full disk only here.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        // errno must be read before cancelWriting, whose system calls may change it. EINVAL and
        // EROFS are let through, since they mean that the target does not support syncing.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return fail(path, reason, error);
    }
    if (!file.commit())
        return fail(path, reasonOf(file), error);
    return true;
}

// ---------------------------------------------------------------- INI text

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// As QSettings escapes group and key names: letters, digits and "_-." stay,
// everything else is %XX or %UXXXX; "/" inside a key becomes "\".
void appendEscapedKey(const QString &key, QByteArray &out)
{
    for (const QChar c : key) {
        const uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            // Two digits suffice up to 0xFF: a space (0x20) becomes "%20", and 0xE9 gives 14 and
            // 9, so "%E9".
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            // Takes four bits at a time from the top, so U+0105 becomes "%U0105".
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHexDigits[(ch >> shift) & 0xF];
        }
    }
}

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// As QSettings writes a text value: escapes for control characters, quotes
// and backslashes, UTF-8 for the rest, in quotes when the reader would
// otherwise split it or trim it.
void appendEscapedText(const QString &text, QByteArray &out)
{
    // The buffer already holds earlier output; the quotes at the end must enclose only what this
    // call adds.
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uint ch = text.at(i).unicode();
        // Separators stay unescaped, so the value needs quotes to be read back as one piece.
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // A hex digit right after a numeric escape would be read as part of it, so it is escaped
        // as well. The flag stays set for the next character: NUL followed by "A1" becomes
        // "\0\x41\x31".
        if (escapeNextIfHex && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (ch) {
        case 0:
            out += "\\0";
            escapeNextIfHex = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHex = true;
            } else if (ch < 0x80) {
                out += char(ch);
            } else {
                // The whole run of non-ASCII characters, so surrogate pairs stay whole.
                qsizetype j = i + 1;
                while (j < text.size() && text.at(j).unicode() >= 0x80)
                    ++j;
                out += QStringView(text).mid(i, j - i).toUtf8();
                // Stops on the last character of the run, because the loop's own increment moves
                // past it.
                i = j - 1;
            }
        }
    }
    // The reader trims unquoted blanks at either end, so " x" is written in quotes.
    if (needsQuotes || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendTextValue(const QString &text, QByteArray &out)
{
    // A leading "@" marks the reader's special values; "@@" stands for "@".
    appendEscapedText(text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text, out);
}

void appendValue(const QVariant &value, QByteArray &out)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        // An invalid variant and an empty list share this mark; writing nothing for the list would
        // read back as an empty text.
        out += "@Invalid()";
        return;
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        if (list.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        // Each element is escaped and quoted by itself, so a comma inside one stays apart from the
        // commas between them: "a,b" and "c" give "a,b" in quotes, then a comma and c.
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ", ";
            appendTextValue(list.at(i), out);
        }
        return;
    }
    default:
        // Other types are stored as their text, so true becomes "true" and the type itself is not
        // kept.
        appendTextValue(value.toString(), out);
    }
}

} // namespace

QString IniSettings::fullKey(const QString &key) const
{
    QStringList parts = m_groupStack;
    parts.append(key);
    // Empty parts would leave doubled or leading slashes: groups "A" and "" with key "k" give
    // "A/k".
    parts.removeAll(QString());
    return parts.join(QLatin1Char('/'));
}

void IniSettings::beginGroup(const QString &group) { m_groupStack.append(group); }

void IniSettings::endGroup()
{
    // A surplus endGroup is ignored, as removeLast needs a non-empty list.
    if (!m_groupStack.isEmpty())
        m_groupStack.removeLast();
}

void IniSettings::setValue(const QString &key, const QVariant &value)
{
    const QString full = fullKey(key);
    // Only the first slash separates group from name: "Window/Main/Left" is stored as "Main/Left"
    // in group "Window", and its remaining slash is written as a backslash.
    const qsizetype slash = full.indexOf(QLatin1Char('/'));
    const QString group = slash < 0 ? QString() : full.left(slash);
    const QString name = slash < 0 ? full : full.mid(slash + 1);
    auto g = std::find_if(m_groups.begin(), m_groups.end(), [&group](const Group &x) { return x.name == group; });
    if (g == m_groups.end()) {
        m_groups.push_back(Group{group, {}});
        // push_back may move the vector's storage, so the iterator is taken anew.
        g = m_groups.end() - 1;
    }
    // An existing key is overwritten in place, which keeps its position in the file and leaves one
    // entry per key.
    for (Entry &e : g->entries)
        if (e.key == name) {
            e.value = value;
            return;
        }
    g->entries.push_back(Entry{name, value});
}

QVariant IniSettings::value(const QString &key) const
{
    const QString full = fullKey(key);
    // Rebuilds each stored path the way allKeys does and compares it with the full key,
    // case-sensitively; an unknown key gives an invalid QVariant.
    for (const Group &g : m_groups)
        for (const Entry &e : g.entries)
            if ((g.name.isEmpty() ? e.key : g.name + QLatin1Char('/') + e.key) == full)
                return e.value;
    return QVariant();
}

QStringList IniSettings::allKeys() const
{
    QStringList keys;
    for (const Group &g : m_groups)
        for (const Entry &e : g.entries)
            keys.append(g.name.isEmpty() ? e.key : g.name + QLatin1Char('/') + e.key);
    return keys;
}

QByteArray IniSettings::toBytes() const
{
    QByteArray out;
    // Keys outside a group live in [General]; a group of that name is escaped.
    std::vector<const Group *> order;
    // Two passes put the nameless group first and keep the others in the order in which they were
    // added; the pointers stay valid because m_groups does not change here.
    for (const Group &g : m_groups)
        if (g.name.isEmpty())
            order.push_back(&g);
    for (const Group &g : m_groups)
        if (!g.name.isEmpty())
            order.push_back(&g);
    for (const Group *g : order) {
        if (g->entries.empty())
            continue;
        // A blank line separates sections but does not open the file.
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        // The "%" keeps a real group named "general" apart from the nameless one: it is written as
        // "[%general]".
        if (g->name.isEmpty())
            out += "General";
        else if (g->name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
            out += '%' + g->name.toUtf8();
        else
            appendEscapedKey(g->name, out);
        out += "]\n";
        for (const Entry &e : g->entries) {
            appendEscapedKey(e.key, out);
            out += '=';
            appendValue(e.value, out);
            out += '\n';
        }
    }
    return out;
}

// Counts since the process started; nothing here resets it.
int failedSettingsFileWrites() { return g_failedWrites.load(); }

bool writeIniFile(const QString &path, const IniSettings &settings, QString *error)
{
    // As QSettings did: a folder that went missing is made again.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return fail(path, QStringLiteral("its folder cannot be created"), error);
    // Settings without entries give empty bytes, so the file is then replaced by an empty one.
    return writeFileWhole(path, settings.toBytes(), error);
}

} // namespace kv
