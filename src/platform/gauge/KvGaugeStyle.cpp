/*
 * Supplies the colours scales are drawn with, from a fixed table of named schemes, and decides
 * which names each scale type accepts. A lookup checks the requested name against the type's list,
 * falls back to the type's default, and then finds the entry by lower-case name. The lists and the
 * table are separate, yet the lookup relies on them agreeing: each listed or default name must
 * have a table entry. The table is built on first use and not altered afterwards, so the
 * references handed out stay valid and callers may keep them.
 */
#include "KvGaugeStyle.h"

#include <QHash>

namespace kv {

namespace {

// Built once, on the first call, and shared by reference. The spelling here is what callers of
// gaugePredefinedStyleNames() receive; matching ignores case, so "istyle" finds iStyle.
const QStringList &standardNames()
{
    static const QStringList names = {
        QStringLiteral("AfricaSunset"),    QStringLiteral("Classic"),     QStringLiteral("CleanWhite"),
        QStringLiteral("Clever"),          QStringLiteral("Cosmic"),      QStringLiteral("DarkNight"),
        QStringLiteral("DeepFire"),        QStringLiteral("Disco"),       QStringLiteral("Eco"),
        QStringLiteral("Future"),          QStringLiteral("IceColdZone"), QStringLiteral("iStyle"),
        QStringLiteral("Mechanical"),      QStringLiteral("Military"),    QStringLiteral("Red"),
        QStringLiteral("Retro"),           QStringLiteral("ShiningDark"), QStringLiteral("SilverBlur"),
        QStringLiteral("Smart"),           QStringLiteral("SportCar"),    QStringLiteral("White"),
        QStringLiteral("YellowSubmarine"),
    };
    return names;
}

// Swaps one name and keeps its place in the list. The list comes in by value, so writing to it
// detaches a copy and leaves the shared static list as it was.
QStringList replaced(QStringList names, const QString &from, const QString &to)
{
    // `from` must be in the list: indexOf() gives -1 for a missing name, which is no valid index.
    names[names.indexOf(from)] = to;
    return names;
}

// Sixteen colours of the same type follow the name, so two swapped arguments still compile and
// merely show up as wrong colours. QColor ignores the alpha byte of a QRgb, which is why plain
// 0xRRGGBB values come out opaque.
GaugeStyleColors scheme(const char *name, QRgb bezel, QRgb bezelLight, QRgb face, QRgb faceEdge, QRgb tick,
                        QRgb label, QRgb needle, QRgb hub, QRgb band, QRgb bar, QRgb track, QRgb caption,
                        QRgb digitalBack, QRgb digitalFrame, QRgb segmentOn, QRgb segmentOff)
{
    // Aggregate initialisation fills the members by position, so this order, the parameters and
    // the declaration of GaugeStyleColors have to change together.
    return GaugeStyleColors{QString::fromLatin1(name),
                            QColor(bezel),
                            QColor(bezelLight),
                            QColor(face),
                            QColor(faceEdge),
                            QColor(tick),
                            QColor(label),
                            QColor(needle),
                            QColor(hub),
                            QColor(band),
                            QColor(bar),
                            QColor(track),
                            QColor(caption),
                            QColor(digitalBack),
                            QColor(digitalFrame),
                            QColor(segmentOn),
                            QColor(segmentOff)};
}

// Our own looks under the catalogue's names, keyed by lower-case name.
const QHash<QString, GaugeStyleColors> &schemes()
{
    // The lambda runs once, and initialising a local static is thread-safe. Nothing may be
    // inserted later: a growing QHash can move its entries and leave the references already handed
    // out dangling.
    static const QHash<QString, GaugeStyleColors> table = [] {
        // Order matters here, because the variants below copy their base scheme by index. A new
        // scheme belongs at the end of this list, or those indices must be adjusted.
        QList<GaugeStyleColors> all = {
            // Colours in the order of GaugeStyleColors' members.
            //      band      bar       track     caption   digBack   digFrame  segOn     segOff
            scheme("AfricaSunset", 0x5a2d0c, 0xc2702a, 0xffcf73, 0xe8792b, 0x4a1e05, 0x3b1804, 0x8b1a00,
                   0x3b1804, 0xb3240b, 0xe8792b, 0x6b3a14, 0x3b1804, 0x2b1405, 0x7a3d12, 0xffa030, 0x4a260c),
            scheme("Classic", 0x6f7378, 0xe6e8eb, 0xffffff, 0xdfe2e6, 0x202020, 0x202020, 0xd01c1c, 0x303030,
                   0xd01c1c, 0x2a7de1, 0xcfd3d8, 0x202020, 0x1c1f22, 0x8a8f96, 0x3cff5a, 0x163a1c),
            scheme("CleanWhite", 0xd9dde2, 0xffffff, 0xffffff, 0xf3f5f7, 0x8a939c, 0x5b646d, 0x2f80ed,
                   0x5b646d, 0xeb5757, 0x2f80ed, 0xe6e9ed, 0x3c444c, 0xf7f8fa, 0xd9dde2, 0x2a3138, 0xe3e6ea),
            scheme("Clever", 0x1f3b44, 0x4d7d8a, 0x2c5563, 0x183039, 0xd6f3f7, 0xbfe9ef, 0x3ee6d0, 0xd6f3f7,
                   0xff8a5c, 0x3ee6d0, 0x183039, 0xe6fbfd, 0x10262d, 0x4d7d8a, 0x3ee6d0, 0x1b3f45),
            scheme("Cosmic", 0x1a0b3d, 0x6a3fc9, 0x2b1666, 0x0b0422, 0xc9b8ff, 0xe4dbff, 0xff4fd8, 0xc9b8ff,
                   0xff4fd8, 0x8c5cff, 0x1a0b3d, 0xf0eaff, 0x0b0422, 0x6a3fc9, 0xff6fe0, 0x2e1440),
            scheme("DarkNight", 0x111214, 0x3a3d42, 0x1c1e22, 0x08090a, 0xc8ccd2, 0xe0e3e8, 0xff8c1a,
                   0x5a5e64, 0xff3b30, 0xff8c1a, 0x2a2d32, 0xe0e3e8, 0x050607, 0x3a3d42, 0x45d9ff, 0x0e2a33),
            scheme("DeepFire", 0x2a0000, 0x8c1a00, 0x3a0600, 0x120000, 0xff7a1a, 0xffb36b, 0xffe14d, 0xff7a1a,
                   0xff2a00, 0xff5a00, 0x2a0000, 0xffd2a6, 0x140000, 0x8c1a00, 0xff5a1a, 0x3a0a00),
            scheme("Disco", 0x7a0f6b, 0xff5cd6, 0xc2259e, 0x5a0a4f, 0xffffff, 0xffffff, 0xfff23d, 0xffffff,
                   0x3dfff2, 0xfff23d, 0x5a0a4f, 0xffffff, 0x3d0736, 0xff5cd6, 0xfff23d, 0x5a1a4a),
            scheme("Eco", 0x2f5d1f, 0x8cc152, 0xe9f5d8, 0xb7dc8f, 0x2f5d1f, 0x2f5d1f, 0x4a8a2a, 0x2f5d1f,
                   0xd9822b, 0x6ab04c, 0xd4e8bd, 0x24461a, 0x1c3314, 0x4a8a2a, 0x9be15d, 0x24401a),
            scheme("Future", 0x0a1a33, 0x2a6fdb, 0x0f2447, 0x050d1c, 0x6fe3ff, 0x9bf0ff, 0x00e5ff, 0x6fe3ff,
                   0xff3d7f, 0x00b3ff, 0x0a1a33, 0xbff6ff, 0x040a16, 0x2a6fdb, 0x00e5ff, 0x0a2638),
            scheme("IceColdZone", 0x7fb3d9, 0xeaf6ff, 0xf4fbff, 0xcbe6f7, 0x1b4f7a, 0x1b4f7a, 0x1f6fd1,
                   0x1b4f7a, 0x8a2be2, 0x4aa3f0, 0xdcecf7, 0x123a5c, 0xe6f4fd, 0x7fb3d9, 0x1f6fd1, 0xcfe3f2),
            scheme("iStyle", 0xbfc4ca, 0xffffff, 0xfdfdfd, 0xe9ebee, 0x1c1c1e, 0x1c1c1e, 0xff9500, 0x1c1c1e,
                   0xff3b30, 0x007aff, 0xe5e5ea, 0x1c1c1e, 0xfdfdfd, 0xbfc4ca, 0x1c1c1e, 0xe5e5ea),
            scheme("Mechanical", 0x8a6a2a, 0xe9cf87, 0xf5ecd3, 0xd9c79a, 0x1a1a1a, 0x1a1a1a, 0x1a1a1a,
                   0x8a6a2a, 0xa01818, 0x8a6a2a, 0xe2d6b3, 0x2a2418, 0x2a2418, 0x8a6a2a, 0xf5d36b, 0x3a3220),
            scheme("Military", 0x3b4226, 0x7d8650, 0x4b5530, 0x2a301b, 0xe3dcb4, 0xe3dcb4, 0xff8c1a, 0xe3dcb4,
                   0xd13a1a, 0xa8b060, 0x2a301b, 0xefe8c2, 0x1f2414, 0x7d8650, 0xc8e06a, 0x2c3319),
            scheme("Red", 0x9b0d0d, 0xff5a5a, 0xffffff, 0xf3dede, 0x9b0d0d, 0x5a0808, 0xd81111, 0x5a0808,
                   0x9b0d0d, 0xd81111, 0xf0d6d6, 0x5a0808, 0x2a0303, 0x9b0d0d, 0xff3030, 0x3f0808),
            scheme("Retro", 0x6b4a2b, 0xc9a277, 0xf2e4c4, 0xdcc59a, 0x4a3018, 0x4a3018, 0x8b1e1e, 0x4a3018,
                   0x8b1e1e, 0xb07a3c, 0xe6d3ad, 0x3a2612, 0x2e2216, 0x6b4a2b, 0xffb347, 0x3e2f1c),
            scheme("ShiningDark", 0x0d0d0f, 0x8e949c, 0x202226, 0x050506, 0xd9dde2, 0xf2f4f7, 0xe53935,
                   0xb0b6be, 0xe53935, 0xb0b6be, 0x1a1c1f, 0xf2f4f7, 0x050506, 0x8e949c, 0xf2f4f7, 0x1e2024),
            scheme("SilverBlur", 0x8d959e, 0xf4f6f8, 0xe8ecf0, 0xb9c1c9, 0x2b3139, 0x2b3139, 0x375a7f,
                   0x2b3139, 0xc0392b, 0x6f8fb0, 0xcfd6dd, 0x22282f, 0x2b3139, 0xb9c1c9, 0xe8ecf0, 0x3c434b),
            scheme("Smart", 0x2b2f33, 0x5d646b, 0x363b40, 0x1e2124, 0x9fe870, 0xd8f5c4, 0x7ed957, 0xd8f5c4,
                   0xffc23d, 0x7ed957, 0x1e2124, 0xd8f5c4, 0x15181a, 0x5d646b, 0x7ed957, 0x24301e),
            scheme("SportCar", 0x161616, 0x5c5c5c, 0x1f1f1f, 0x0a0a0a, 0xffffff, 0xffffff, 0xff1f1f, 0x5c5c5c,
                   0xff1f1f, 0xff1f1f, 0x2b2b2b, 0xffffff, 0x0a0a0a, 0x5c5c5c, 0xff2a2a, 0x2e0c0c),
            scheme("White", 0xc8c8c8, 0xffffff, 0xffffff, 0xf7f7f7, 0x000000, 0x000000, 0x000000, 0x000000,
                   0x7f7f7f, 0x404040, 0xe8e8e8, 0x000000, 0xffffff, 0xc8c8c8, 0x000000, 0xececec),
            scheme("YellowSubmarine", 0x1d3557, 0xffe14d, 0xffd60a, 0xf0b400, 0x1d3557, 0x1d3557, 0x111111,
                   0x1d3557, 0xe63946, 0x1d3557, 0xf7e08a, 0x1d3557, 0x1d3557, 0xffd60a, 0xffd60a, 0x2a3f5c),
        };
        // Variants some types use under their own names.
        GaugeStyleColors silverBlue = all[17];
        // The copy came from index 17, counted from zero, which is SilverBlur. It needs its own
        // name before it is added, or it would replace SilverBlur in the map. Members not set here
        // keep SilverBlur's colours.
        silverBlue.name = QStringLiteral("SilverBlue");
        silverBlue.faceEdge = QColor(0xa9bdd6);
        silverBlue.needle = QColor(0x1f5fb4);
        silverBlue.bar = QColor(0x1f5fb4);
        // Appending leaves the earlier positions alone, so index 19 below is still SportCar.
        all.append(silverBlue);
        GaugeStyleColors linearSportCar = all[19];
        // Only the name differs from SportCar; the colours are the same. The entry exists because
        // linear scales list the scheme under this name.
        linearSportCar.name = QStringLiteral("LinearSportCar");
        all.append(linearSportCar);

        QHash<QString, GaugeStyleColors> map;
        // The 22 schemes and 2 variants give 24 keys. Two names differing only in case would share
        // a key, and the later one would win. The name inside each entry keeps its original
        // spelling.
        for (const GaugeStyleColors &s : all)
            map.insert(s.name.toLower(), s);
        return map;
    }();
    return table;
}

} // namespace

QStringList gaugePredefinedStyleNames(GaugeScaleType type)
{
    // There is no default label, so a compiler can warn when a new scale type is added without a
    // case here.
    switch (type) {
    case GaugeScaleType::Circular:
        // The swap removes the old name for this type. A circular scale asked for "SilverBlur"
        // therefore gets its default style, although the table holds that scheme.
        return replaced(standardNames(), QStringLiteral("SilverBlur"), QStringLiteral("SilverBlue"));
    case GaugeScaleType::Linear:
        // Likewise, "SportCar" on a linear scale isn't recognised and leads to the default; the
        // listed name is "LinearSportCar".
        return replaced(standardNames(), QStringLiteral("SportCar"), QStringLiteral("LinearSportCar"));
    case GaugeScaleType::Digital:
    case GaugeScaleType::CircularHalf:
    case GaugeScaleType::CircularQuarterLeft:
    case GaugeScaleType::CircularQuarterRight:
    case GaugeScaleType::CircularThreeFourth:
        return standardNames();
    case GaugeScaleType::CircularWide:
        // A shorter list of 13 names. Classic is not among them, so this type needs a default of
        // its own.
        return {QStringLiteral("AfricaSunset"), QStringLiteral("CleanWhite"), QStringLiteral("DarkNight"),
                QStringLiteral("DeepFire"),     QStringLiteral("Disco"),      QStringLiteral("IceColdZone"),
                QStringLiteral("Mechanical"),   QStringLiteral("Military"),   QStringLiteral("Retro"),
                QStringLiteral("ShiningDark"),  QStringLiteral("SilverBlur"), QStringLiteral("SportCar"),
                QStringLiteral("White")};
    case GaugeScaleType::Container:
        // A container has no styles to choose from. With an empty list no name is ever known, so
        // gaugeStyleColors() gives it the Classic colours.
        break;
    }
    return {};
}

QString gaugeDefaultStyleName(GaugeScaleType type)
{
    // Whatever is returned here must exist in schemes(), since gaugeStyleColors() uses it without
    // checking it against the type's list. It should also be one of the type's own names where it
    // has any: White is on the wide dial's list, Classic on the other dials' lists.
    return type == GaugeScaleType::CircularWide ? QStringLiteral("White") : QStringLiteral("Classic");
}

const GaugeStyleColors &gaugeStyleColors(GaugeScaleType type, const QString &styleName)
{
    // The list is put together anew on each call for some types, so this is not meant for every
    // paint; GaugeScale::style() keeps the result until the style name changes.
    const QStringList names = gaugePredefinedStyleNames(type);
    const bool known = names.contains(styleName, Qt::CaseInsensitive);
    // Lower-casing comes after the choice, so requested and default names both match the table's
    // keys. For a wide dial, "SPORTCAR" is on the list and becomes "sportcar", while "Eco" is not
    // and becomes "white".
    const QString key = (known ? styleName : gaugeDefaultStyleName(type)).toLower();
    // The iterator is used without a test for end(), which holds as long as the key comes from a
    // listed or default name with an entry in the table.
    return *schemes().find(key);
}

} // namespace kv
