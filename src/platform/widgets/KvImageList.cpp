/*
 * Icons here are painted from the palette at the moment they are shown, and a list hands icons out
 * by index. paletteIcon() wraps a painter function in an icon engine, which renders at the
 * requested size, keeps the result per size and mode, and empties that cache when the application
 * palette changes. ImageList only stores icons and asks them for a pixmap at its own size.
 */
#include "KvImageList.h"

#include <QPixmap>

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

#include <memory>

namespace kv {

namespace {

class PaletteIconEngine : public QIconEngine
{
public:
    explicit PaletteIconEngine(std::shared_ptr<const PaletteIconPainter> draw) : m_draw(std::move(draw)) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(state);
        if (size.isEmpty())
            return QPixmap();
        const QPalette palette = QGuiApplication::palette();
        // A new palette (new look) has a new key, so it is drawn afresh.
        if (palette.cacheKey() != m_paletteKey) {
            m_cache.clear();
            m_paletteKey = palette.cacheKey();
        }
        // Mode fills the low 8 bits, height starts at bit 8 and width at bit 32, so 16 x 16 and 16
        // x 32 differ.
        const quint64 key = (quint64(size.width()) << 32) | (quint64(size.height()) << 8) | quint64(mode);
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        QImage image = (*m_draw)(size, mode, palette);
        if (image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QPixmap pixmap = QPixmap::fromImage(image);
        m_cache.insert(key, pixmap);
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The cache works in device pixels: a 16 x 16 rectangle at ratio 2 asks for 32 x 32, then
        // the ratio is set on this copy.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // A clone shares the painter function but starts with an empty cache.
    QIconEngine *clone() const override { return new PaletteIconEngine(m_draw); }
    QString key() const override { return QStringLiteral("KvPaletteIcon"); }

private:
    std::shared_ptr<const PaletteIconPainter> m_draw;
    QHash<quint64, QPixmap> m_cache;
    qint64 m_paletteKey = -1;
};

} // namespace

QIcon paletteIcon(PaletteIconPainter draw)
{
    return QIcon(new PaletteIconEngine(std::make_shared<const PaletteIconPainter>(std::move(draw))));
}

QPalette::ColorGroup paletteGroupFor(QIcon::Mode mode)
{
    switch (mode) {
    case QIcon::Disabled:
        return QPalette::Disabled;
    case QIcon::Normal:
    case QIcon::Active:
    case QIcon::Selected:
        break;
    }
    return QPalette::Active;
}

ImageList::ImageList(QObject *parent, QSize size) : QObject(parent), m_size(size)
{
}

QIcon ImageList::icon(int index) const
{
    return isValidIndex(index) ? m_icons.at(index) : QIcon();
}

QPixmap ImageList::pixmap(int index) const
{
    return isValidIndex(index) ? m_icons.at(index).pixmap(m_size) : QPixmap();
}

int ImageList::add(const QIcon &icon)
{
    m_icons.append(icon);
    return count() - 1;
}

void ImageList::clear()
{
    m_icons.clear();
}

} // namespace kv
