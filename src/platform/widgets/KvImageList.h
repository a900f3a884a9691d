#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>

#include <QImage>
#include <QPalette>

#include <functional>

namespace kv {

// Draws one image of an icon for a size and mode from a palette.
using PaletteIconPainter =
    std::function<QImage(const QSize &size, QIcon::Mode mode, const QPalette &palette)>;

// An icon drawn when it is painted, from the application palette in force
// then: a change of look (a skin's palette set after the icon was made)
// shows at the next repaint, also in copies held by actions and buttons.
QIcon paletteIcon(PaletteIconPainter draw);

// The palette group an icon mode is drawn with.
QPalette::ColorGroup paletteGroupFor(QIcon::Mode mode);

// A list of images addressed by index, as actions, buttons and alert windows
// refer to them. Every image is drawn at the list's size (16 x 16 by default).
class ImageList : public QObject
{
    Q_OBJECT
public:
    explicit ImageList(QObject *parent = nullptr, QSize size = QSize(16, 16));

    QSize imageSize() const { return m_size; }
    int count() const { return int(m_icons.size()); }
    bool isValidIndex(int index) const { return index >= 0 && index < count(); }

    // A null icon / pixmap for an index outside the list.
    QIcon icon(int index) const;
    QPixmap pixmap(int index) const;

    int add(const QIcon &icon);
    void clear();

private:
    QSize m_size;
    QList<QIcon> m_icons;
};

} // namespace kv
