/*
 * Converts a list of layout records to sectioned UTF-8 text and back. The writer puts out a header
 * section with format, version and element count, then one numbered section per record. The reader
 * first splits the whole text into sections, checks the header against them, and then builds the
 * records through SectionReader, validating names, parents and depth as it goes. Both directions
 * share the enum tables and the escape rules, so a change to one side needs the same change on the
 * other. Damage ends in an exception from damaged(), so a caller gets a complete list or none.
 */
#include "KvLayoutStore.h"

#include "platform/base/KvException.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace kv {

namespace {

const char kHeader[] = "LayoutControl";
const char kFormat[] = "KvLayout";
// The reader accepts exactly this number, so raising it rejects files written before, unless the
// version check is widened too.
const int kVersion = 1;

template <typename E>
struct EnumName
{
    E value;
    const char *name;
};

// These names are part of the file format: renaming one makes stored layouts that use it
// unreadable. The first entry of a table is also what enumToText falls back to.
const EnumName<LayoutDirection> kDirections[] = {
    {LayoutDirection::Horizontal, "Horizontal"},
    {LayoutDirection::Vertical, "Vertical"},
    {LayoutDirection::Tabbed, "Tabbed"},
};
const EnumName<LayoutAlignHorz> kAlignHorz[] = {
    {LayoutAlignHorz::Left, "Left"},     {LayoutAlignHorz::Center, "Center"},
    {LayoutAlignHorz::Right, "Right"},   {LayoutAlignHorz::Client, "Client"},
    {LayoutAlignHorz::Parent, "Parent"},
};
const EnumName<LayoutAlignVert> kAlignVert[] = {
    {LayoutAlignVert::Top, "Top"},       {LayoutAlignVert::Center, "Center"},
    {LayoutAlignVert::Bottom, "Bottom"}, {LayoutAlignVert::Client, "Client"},
    {LayoutAlignVert::Parent, "Parent"},
};
const EnumName<LayoutCaptionLayout> kCaptionLayouts[] = {
    {LayoutCaptionLayout::Left, "Left"},
    {LayoutCaptionLayout::Top, "Top"},
};

template <typename E, size_t N>
QString enumToText(const EnumName<E> (&table)[N], E value)
{
    for (const auto &entry : table)
        if (entry.value == value)
            return QString::fromLatin1(entry.name);
    // A value outside the table is written as the first entry, so the output still holds a name
    // that textToEnum knows.
    return QString::fromLatin1(table[0].name);
}

// The match is exact, including case. On failure *value is left untouched.
template <typename E, size_t N>
bool textToEnum(const EnumName<E> (&table)[N], const QString &text, E *value)
{
    for (const auto &entry : table)
        if (text == QLatin1String(entry.name)) {
            *value = entry.value;
            return true;
        }
    return false;
}

// Captions may hold any character; a line break would end the value.
QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash needs escaping as well: the caption C:\new is stored as C:\\new, otherwise
        // its \n would come back as a line break. A carriage return is escaped because the reader
        // strips one from the end of a line.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// Reverses escape. It returns false for a backslash at the end or before an unknown letter, and
// *out may then hold part of the text.
bool unescape(const QString &text, QString *out)
{
    out->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            *out += c;
            continue;
        }
        // Steps on to the second character of the pair, so the loop does not see it again; in \\n
        // the second backslash is used up and the n stays a plain letter.
        if (++i >= text.size())
            return false;
        const QChar e = text.at(i);
        if (e == QLatin1Char('\\'))
            *out += QLatin1Char('\\');
        else if (e == QLatin1Char('n'))
            *out += QLatin1Char('\n');
        else if (e == QLatin1Char('r'))
            *out += QLatin1Char('\r');
        else
            return false;
    }
    return true;
}

QString boolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// Being noreturn lets callers such as flag() end with this call without returning a value.
[[noreturn]] void damaged(const QString &why)
{
    throw Exception(QStringLiteral("The layout data is damaged: %1.").arg(why));
}

using Section = QHash<QString, QString>;

// Typed access to one section, in which a missing or malformed value throws with the section and
// key named. Keys that are not asked for go unnoticed. The section is held by reference, so it
// must outlive the reader.
class SectionReader
{
public:
    SectionReader(const QString &sectionName, const Section &section)
        : m_sectionName(sectionName), m_section(section)
    {}

    // Values stay escaped in the section and are decoded here, so the other getters work on
    // decoded text too.
    QString text(const char *key) const
    {
        const auto it = m_section.constFind(QLatin1String(key));
        if (it == m_section.constEnd())
            damaged(QStringLiteral("[%1] has no %2").arg(m_sectionName, QLatin1String(key)));
        QString value;
        if (!unescape(it.value(), &value))
            damaged(QStringLiteral("[%1] %2 is not valid text").arg(m_sectionName, QLatin1String(key)));
        return value;
    }

    bool flag(const char *key) const
    {
        const QString value = text(key);
        if (value == QLatin1String("1"))
            return true;
        if (value == QLatin1String("0"))
            return false;
        damaged(QStringLiteral("[%1] %2 is not 0 or 1").arg(m_sectionName, QLatin1String(key)));
    }

    int number(const char *key, int min, int max) const
    {
        bool ok = false;
        const int value = text(key).toInt(&ok);
        // Both bounds are allowed. toInt clears ok for empty text, for non-numbers and for values
        // that overflow an int.
        if (!ok || value < min || value > max)
            damaged(QStringLiteral("[%1] %2 is out of range").arg(m_sectionName, QLatin1String(key)));
        return value;
    }

    template <typename E, size_t N>
    E choice(const char *key, const EnumName<E> (&table)[N]) const
    {
        E value{};
        if (!textToEnum(table, text(key), &value))
            damaged(QStringLiteral("[%1] %2 has an unknown value").arg(m_sectionName, QLatin1String(key)));
        return value;
    }

private:
    QString m_sectionName;
    const Section &m_section;
};

// Turns the zero-based record index into the one-based section name, so index 0 is Element1.
QString elementSection(int index) { return QStringLiteral("Element%1").arg(index + 1); }

} // namespace

// Writes the records in the given order without checking them. To be readable again, the root
// group must come first, each parent before its children, and names must be unique and not empty.
QByteArray writeLayoutRecords(const LayoutRecords &records)
{
    QString out;
    // Passing the value through escape keeps each entry on one line, which the reader's split
    // depends on.
    const auto line = [&out](const char *key, const QString &value) {
        out += QLatin1String(key);
        out += QLatin1Char('=');
        out += escape(value);
        out += QLatin1Char('\n');
    };
    out += QStringLiteral("[%1]\n").arg(QLatin1String(kHeader));
    line("Format", QLatin1String(kFormat));
    line("Version", QString::number(kVersion));
    line("Count", QString::number(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const LayoutRecord &r = records[i];
        out += QStringLiteral("\n[%1]\n").arg(elementSection(int(i)));
        line("Name", r.name);
        line("Type", r.isGroup ? QStringLiteral("Group") : QStringLiteral("Item"));
        line("Parent", r.parent);
        line("Caption", r.caption);
        line("CaptionVisible", boolText(r.captionVisible));
        line("Visible", boolText(r.visible));
        line("AlignHorz", enumToText(kAlignHorz, r.alignHorz));
        line("AlignVert", enumToText(kAlignVert, r.alignVert));
        // The keys written depend on the type; the reader asks for the same set and throws when
        // one is missing.
        if (r.isGroup) {
            line("Direction", enumToText(kDirections, r.direction));
            line("ShowBorder", boolText(r.showBorder));
            line("AllowWrap", boolText(r.allowWrap));
            line("ItemIndex", QString::number(r.itemIndex));
        } else {
            line("CaptionLayout", enumToText(kCaptionLayouts, r.captionLayout));
        }
    }
    return out.toUtf8();
}

// Checks run from cheap to detailed: size, line syntax, header, then each element in order.
LayoutRecords readLayoutRecords(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        damaged(QStringLiteral("it is empty"));
    // Tested before decoding and splitting, so the size of the input bounds the work below.
    if (bytes.size() > kLayoutMaxBytes)
        damaged(QStringLiteral("it is larger than %1 bytes").arg(kLayoutMaxBytes));

    // Split into sections; keys must be unique inside a section.
    QHash<QString, Section> sections;
    QString current;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString text = lines.at(n);
        // Accepts files with CRLF line ends. A carriage return inside a caption is not lost, since
        // it is stored as an escape.
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (text.isEmpty())
            continue;
        if (text.startsWith(QLatin1Char('['))) {
            // The minimum of three characters rejects "[]", so an empty current can only mean that
            // no section has begun.
            if (!text.endsWith(QLatin1Char(']')) || text.size() < 3)
                damaged(QStringLiteral("line %1 is no section header").arg(n + 1));
            current = text.mid(1, text.size() - 2);
            if (sections.contains(current))
                damaged(QStringLiteral("section [%1] appears twice").arg(current));
            sections.insert(current, Section());
            continue;
        }
        // The first equals sign splits the line, so Caption=a=b gives the value a=b. An index of
        // -1 (no sign) or 0 (no key) is refused below.
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (current.isEmpty() || eq <= 0)
            damaged(QStringLiteral("line %1 is not a key and value").arg(n + 1));
        Section &section = sections[current];
        const QString key = text.left(eq);
        if (section.contains(key))
            damaged(QStringLiteral("[%1] %2 appears twice").arg(current, key));
        section.insert(key, text.mid(eq + 1));
    }

    const auto header = sections.constFind(QLatin1String(kHeader));
    if (header == sections.constEnd())
        damaged(QStringLiteral("it has no [%1] section").arg(QLatin1String(kHeader)));
    const SectionReader head(QLatin1String(kHeader), header.value());
    if (head.text("Format") != QLatin1String(kFormat))
        damaged(QStringLiteral("it is not a layout file"));
    // A version such as 2 is well formed but not supported, while 0 already fails the range check
    // in number().
    if (head.number("Version", 1, 1000000) != kVersion)
        damaged(QStringLiteral("its version is not supported"));
    const int count = head.number("Count", 1, kLayoutMaxElements);
    // One more for the header: a count of 3 needs 4 sections. As the loop below also requires each
    // of Element1 to Element3, no stray section can remain.
    if (sections.size() != count + 1)
        damaged(QStringLiteral("it holds %1 elements instead of %2").arg(sections.size() - 1).arg(count));

    LayoutRecords records;
    records.reserve(size_t(count));
    QHash<QString, int> groupDepths; // a group's name: the groups above it
    QSet<QString> names;
    for (int i = 0; i < count; ++i) {
        const QString sectionName = elementSection(i);
        const auto it = sections.constFind(sectionName);
        if (it == sections.constEnd())
            damaged(QStringLiteral("section [%1] is missing").arg(sectionName));
        const SectionReader in(sectionName, it.value());
        LayoutRecord r;
        r.name = in.text("Name");
        const QString type = in.text("Type");
        if (type == QLatin1String("Group"))
            r.isGroup = true;
        else if (type != QLatin1String("Item"))
            damaged(QStringLiteral("[%1] Type is neither Group nor Item").arg(sectionName));
        r.parent = in.text("Parent");
        r.caption = in.text("Caption");
        r.captionVisible = in.flag("CaptionVisible");
        r.visible = in.flag("Visible");
        r.alignHorz = in.choice("AlignHorz", kAlignHorz);
        r.alignVert = in.choice("AlignVert", kAlignVert);
        if (r.isGroup) {
            r.direction = in.choice("Direction", kDirections);
            r.showBorder = in.flag("ShowBorder");
            r.allowWrap = in.flag("AllowWrap");
            // Checked against fixed limits and not against the number of children, which come in
            // later sections and are not known yet.
            r.itemIndex = in.number("ItemIndex", -1, 1000000);
        } else {
            r.captionLayout = in.choice("CaptionLayout", kCaptionLayouts);
        }

        if (r.name.isEmpty())
            damaged(QStringLiteral("[%1] has an empty name").arg(sectionName));
        // Names must be unique because Parent refers to a group by name.
        if (names.contains(r.name))
            damaged(QStringLiteral("the name %1 appears twice").arg(r.name));
        int depth = 0;
        if (i == 0) {
            if (!r.isGroup || !r.parent.isEmpty())
                damaged(QStringLiteral("the first element is not the root group"));
        } else {
            // Only groups read earlier are in the hash, so an item, a later group or the element
            // itself is refused as parent. That rules out cycles.
            const auto parent = groupDepths.constFind(r.parent);
            if (parent == groupDepths.constEnd())
                damaged(QStringLiteral("[%1] names an unknown parent group").arg(sectionName));
            // The root has depth 0, a group in it 1 and an item in that group 2. The limit itself
            // is still allowed, and it applies to items as well as groups.
            depth = parent.value() + 1;
            if (depth > kLayoutMaxDepth)
                damaged(QStringLiteral("[%1] lies deeper than %2 groups").arg(sectionName).arg(kLayoutMaxDepth));
        }
        // Registered after the parent lookup, so a group that names itself as parent is not found.
        names.insert(r.name);
        if (r.isGroup)
            groupDepths.insert(r.name, depth);
        records.push_back(r);
    }
    return records;
}

} // namespace kv
