#pragma once

#include <QMap>
#include <QString>
#include <functional>
#include <memory>

// The version block of the running program: its string table (product name,
// product version, file version, ...), generated at build time.
struct VersionInfoBlock
{
    QMap<QString, QString> strings;
};

// A fresh copy of the block, owned by the caller; null when the program has none.
std::unique_ptr<VersionInfoBlock> LoadVersionInfo();

// The value of `key`; empty for an empty key, a null block or a missing value.
QString VersionInfoValue(const VersionInfoBlock *block, const QString &key);

QString GetProductName();
QString GetProductVersion();
// "ProductName ProductVersion"; empty when there is no block.
QString GetProductNameAndVersion();

// Where LoadVersionInfo takes its block from; tests install their own
// (also one that gives none) for the lifetime of the guard.
using VersionInfoSource = std::function<std::unique_ptr<VersionInfoBlock>()>;
class ScopedVersionInfoSource
{
public:
    explicit ScopedVersionInfoSource(VersionInfoSource source);
    ~ScopedVersionInfoSource();
    ScopedVersionInfoSource(const ScopedVersionInfoSource &) = delete;
    ScopedVersionInfoSource &operator=(const ScopedVersionInfoSource &) = delete;

private:
    VersionInfoSource m_previous;
};
