#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>

namespace kv {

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
