#include "KvImageList.h"

#include <QPixmap>

namespace kv {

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
