#pragma once

// What a dial or linear scale draws, read from its drawing: where its numbers
// are, and which pixels under a caption's text are not its face. The numbers
// are read in DarkNight, whose numbers have a colour nothing else there has;
// the face in Retro, whose face is lighter than its bezel.

#include "platform/gauge/KvGaugeQuantitativeScale.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest::gauge {

inline std::string describe(const QRectF &r)
{
    std::ostringstream s;
    s << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return s.str();
}

// The scale drawn alone in a control area of `size`, on a transparent ground,
// in `style` with or without its background; the scale's own look is kept.
inline QImage drawScale(kv::GaugeQuantitativeScale &scale, const QSize &size, const char *style,
                        bool background)
{
    const QString styleBefore = scale.styleName();
    const bool backgroundBefore = scale.showBackground();
    scale.setStyleName(QLatin1String(style));
    scale.setShowBackground(background);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scale.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    scale.setStyleName(styleBefore);
    scale.setShowBackground(backgroundBefore);
    return image;
}

// The colour a pixel of a picture on a transparent ground was drawn with.
inline QRgb unblended(QRgb premultiplied)
{
    const int a = qAlpha(premultiplied);
    if (a == 0)
        return 0;
    return qRgb(qRed(premultiplied) * 255 / a, qGreen(premultiplied) * 255 / a,
                qBlue(premultiplied) * 255 / a);
}

// The marked pixels of a picture in groups, each pixel within `reach` of
// another of its group, as the rectangles around the groups.
inline std::vector<QRect> groups(const std::vector<std::vector<bool>> &marked, int reach)
{
    const int h = int(marked.size()), w = h ? int(marked[0].size()) : 0;
    std::vector<std::vector<bool>> seen(size_t(h), std::vector<bool>(size_t(w), false));
    std::vector<QRect> rects;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (!marked[size_t(y0)][size_t(x0)] || seen[size_t(y0)][size_t(x0)])
                continue;
            QRect rect;
            std::vector<QPoint> todo{QPoint(x0, y0)};
            seen[size_t(y0)][size_t(x0)] = true;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                rect |= QRect(p, QSize(1, 1));
                for (int y = std::max(0, p.y() - reach); y <= std::min(h - 1, p.y() + reach); ++y)
                    for (int x = std::max(0, p.x() - reach); x <= std::min(w - 1, p.x() + reach); ++x)
                        if (marked[size_t(y)][size_t(x)] && !seen[size_t(y)][size_t(x)]) {
                            seen[size_t(y)][size_t(x)] = true;
                            todo.push_back(QPoint(x, y));
                        }
            }
            rects.push_back(rect);
        }
    return rects;
}

// The rectangles of the scale's numbers (each digit or number) in its control.
// The caption's text is left out of the drawing.
inline std::vector<QRect> numberRects(kv::GaugeQuantitativeScale &scale, const QSize &size)
{
    std::vector<bool> shown;
    for (int i = 0; i < scale.captions().count(); ++i) {
        shown.push_back(scale.captions().item(i)->isVisible());
        scale.captions().item(i)->setVisible(false);
    }
    const QImage marks = drawScale(scale, size, "DarkNight", false);
    for (int i = 0; i < scale.captions().count(); ++i)
        scale.captions().item(i)->setVisible(shown[size_t(i)]);
    // DarkNight's numbers; its marks (c8ccd2) and everything else differ more.
    const auto isNumber = [](QRgb p) {
        const QRgb c = unblended(p);
        return qAlpha(p) >= 128 &&
               std::abs(qRed(c) - 0xe0) + std::abs(qGreen(c) - 0xe3) + std::abs(qBlue(c) - 0xe8) <= 12;
    };
    std::vector<std::vector<bool>> pixels(size_t(marks.height()), std::vector<bool>(size_t(marks.width())));
    for (int y = 0; y < marks.height(); ++y)
        for (int x = 0; x < marks.width(); ++x)
            pixels[size_t(y)][size_t(x)] = isNumber(marks.pixel(x, y));
    return groups(pixels, 2);
}

// The pixels of `area` (control coordinates) where neither the face nor a
// mark, number or needle lies: the bezel, or what shows through around the
// scale. Their rectangle, and their count in `count`.
inline QRect offTheFace(kv::GaugeQuantitativeScale &scale, const QSize &size, const QRectF &area, int *count)
{
    std::vector<bool> shown;
    for (int i = 0; i < scale.captions().count(); ++i) {
        shown.push_back(scale.captions().item(i)->isVisible());
        scale.captions().item(i)->setVisible(false);
    }
    const QImage bare = drawScale(scale, size, "Retro", false);
    const QImage whole = drawScale(scale, size, "Retro", true);
    for (int i = 0; i < scale.captions().count(); ++i)
        scale.captions().item(i)->setVisible(shown[size_t(i)]);
    const QRect under = area.toAlignedRect() & whole.rect();
    QRect off;
    *count = 0;
    for (int y = under.top(); y <= under.bottom(); ++y)
        for (int x = under.left(); x <= under.right(); ++x) {
            if (qAlpha(bare.pixel(x, y)) != 0)
                continue;
            // Retro's face runs from f2e4c4 to dcc59a, its bezel from c9a277 to 6b4a2b.
            const QRgb p = whole.pixel(x, y);
            if (qAlpha(p) < 255 || qGreen(p) + qBlue(p) < 316) {
                ++*count;
                off |= QRect(x, y, 1, 1);
            }
        }
    return off;
}

} // namespace kvtest::gauge
