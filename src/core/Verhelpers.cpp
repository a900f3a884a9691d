/*
 * Answers product name and version queries from a string table that a replaceable source function
 * supplies. GetProductName, GetProductVersion and GetProductNameAndVersion each load a fresh
 * block, so a source swapped in by ScopedVersionInfoSource counts from the next call on. That
 * source is one unlocked static shared by the process.
 */
#include "Verhelpers.h"

#include "KvVersion.h"

namespace {

std::unique_ptr<VersionInfoBlock> builtInBlock()
{
    auto block = std::make_unique<VersionInfoBlock>();
    for (const kvversion::Entry &e : kvversion::kStrings)
        block->strings.insert(QString::fromUtf8(e.key), QString::fromUtf8(e.value));
    return block;
}

VersionInfoSource &currentSource()
{
    // Built on first use, so a caller that runs during static initialisation already finds the
    // built-in source.
    static VersionInfoSource source = builtInBlock;
    return source;
}

QString readValue(const QString &key)
{
    const std::unique_ptr<VersionInfoBlock> block = LoadVersionInfo();
    return VersionInfoValue(block.get(), key);
}

} // namespace

ScopedVersionInfoSource::ScopedVersionInfoSource(VersionInfoSource source)
    : m_previous(std::move(currentSource()))
{
    // Guards must end in reverse order of their creation, or an outdated source is put back.
    currentSource() = std::move(source);
}

ScopedVersionInfoSource::~ScopedVersionInfoSource()
{
    currentSource() = std::move(m_previous);
}

std::unique_ptr<VersionInfoBlock> LoadVersionInfo()
{
    const VersionInfoSource &source = currentSource();
    // Calling an empty std::function would throw, so an empty source counts as no block.
    return source ? source() : nullptr;
}

QString VersionInfoValue(const VersionInfoBlock *block, const QString &key)
{
    if (key.isEmpty() || !block)
        return QString();
    return block->strings.value(key);
}

QString GetProductName()
{
    return readValue(QStringLiteral("ProductName"));
}

QString GetProductVersion()
{
    return readValue(QStringLiteral("ProductVersion"));
}

QString GetProductNameAndVersion()
{
    const std::unique_ptr<VersionInfoBlock> block = LoadVersionInfo();
    if (!block)
        return QString();
    return VersionInfoValue(block.get(), QStringLiteral("ProductName")) + QLatin1Char(' ') +
           VersionInfoValue(block.get(), QStringLiteral("ProductVersion"));
}
