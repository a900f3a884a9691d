#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace kv {

// Writes a whole file or nothing: the bytes go to a temporary file in the same
// folder, are flushed to the disk and only then renamed over the old file. On
// failure the old file stays as it was, the temporary file is removed, the
// path and the reason are logged and, when asked for, put into `error`.
bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// How many writes of writeFileWhole and writeIniFile have failed in this
// process: a way out compares it before and after writing its files.
int failedSettingsFileWrites();

// The text of an INI settings file as QSettings (IniFormat) reads it back,
// built in memory so that it can be written whole. Groups and keys keep the
// order in which they were first set. Values: text, numbers, switches and
// text lists.
class IniSettings
{
public:
    void beginGroup(const QString &group);
    void endGroup();
    // A key may hold "/" to name its group ("Group/Key").
    void setValue(const QString &key, const QVariant &value);
    // What was set, for a check; an invalid value when nothing was.
    QVariant value(const QString &key) const;
    // Every key with its group ("Group/Key"), in the order set.
    QStringList allKeys() const;

    QByteArray toBytes() const;

private:
    struct Entry
    {
        QString key;
        QVariant value;
    };
    struct Group
    {
        QString name; // empty: keys outside any group
        std::vector<Entry> entries;
    };
    QString fullKey(const QString &key) const;

    QStringList m_groupStack;
    std::vector<Group> m_groups;
};

// Writes the settings with writeFileWhole, making a missing folder first.
bool writeIniFile(const QString &path, const IniSettings &settings, QString *error = nullptr);

} // namespace kv
