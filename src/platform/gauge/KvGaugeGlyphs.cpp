/*
 * Turns one character into the bit mask of the segments or dots that show it, for seven-segment,
 * fourteen-segment, 5x8 and 8x14 cells. The segment codes and the small font come from fixed
 * tables, while the large font is rendered with QPainter, sampled down to dots and cached by
 * character. In the matrix masks each array element is one row, top row first, with the leftmost
 * dot in the highest bit used. A character that a table lacks gives an empty mask, so it looks the
 * same as a space. Points and the choice of overflow are not handled here; the overflow functions
 * only supply the pattern.
 */
#include "KvGaugeGlyphs.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>

namespace kv::glyphs {

namespace {

// Folds to upper case for tables that hold capitals only, or as a second try after the exact
// character was not found.
QChar folded(QChar c)
{
    return c.toUpper();
}

} // namespace

// Bits 0 to 6 stand for the segments a to g, numbered as in segs(): '7' gives 0x07, which is a, b
// and c. The case is not folded, because several letters have two shapes: 'C' is 0x39 but 'c' is
// 0x58, and 'H' is 0x76 but 'h' is 0x74. Letters without a second shape list both cases on one
// result.
quint16 sevenSegment(QChar c)
{
    switch (c.unicode()) {
    // Digits and letters can share a code, so '0' and 'O' cannot be told apart here, nor can '5'
    // and 'S' or '2' and 'Z'.
    case '0':
    case 'O':
        return 0x3F;
    case '1':
        return 0x06;
    case '2':
    case 'Z':
    case 'z':
        return 0x5B;
    case '3':
        return 0x4F;
    case '4':
        return 0x66;
    case '5':
    case 'S':
    case 's':
        return 0x6D;
    case '6':
        return 0x7D;
    case '7':
        return 0x07;
    case '8':
        return 0x7F;
    case '9':
    case 'g':
        return 0x6F;
    case '-':
        return 0x40;
    case '_':
        return 0x08;
    case '=':
        return 0x48;
    case ' ':
        return 0x00;
    case 'A':
    case 'a':
        return 0x77;
    case 'B':
    case 'b':
        return 0x7C;
    case 'C':
        return 0x39;
    case 'c':
        return 0x58;
    case 'D':
    case 'd':
        return 0x5E;
    case 'E':
    case 'e':
        return 0x79;
    case 'F':
    case 'f':
        return 0x71;
    case 'G':
        return 0x3D;
    case 'H':
        return 0x76;
    case 'h':
    case 'k':
    case 'K':
        return 0x74;
    case 'I':
    case 'l':
        return 0x30;
    case 'i':
        return 0x10;
    case 'J':
    case 'j':
        return 0x1E;
    case 'L':
        return 0x38;
    case 'N':
    case 'n':
    case 'M':
    case 'm':
        return 0x54;
    case 'o':
        return 0x5C;
    case 'P':
    case 'p':
        return 0x73;
    case 'Q':
    case 'q':
        return 0x67;
    case 'R':
    case 'r':
        return 0x50;
    case 'T':
    case 't':
        return 0x78;
    case 'U':
    case 'W':
    case 'w':
        return 0x3E;
    case 'u':
    case 'v':
    case 'V':
        return 0x1C;
    case 'Y':
    case 'y':
        return 0x6E;
    // An unlisted character lights nothing, exactly like ' ', so the caller cannot tell the two
    // apart from the result.
    default:
        return 0x00;
    }
}

namespace {

// Builds a mask from segment letters, setting one bit for each; "bcj" gives 0x02 | 0x04 | 0x400 =
// 0x406. The order of the letters and repeats make no difference. The highest bit is 13, so the
// mask fits in 16 bits.
quint16 segs(const char *names)
{
    quint16 mask = 0;
    for (const char *p = names; *p; ++p) {
        switch (*p) {
        case 'a':
            mask |= 1u << 0;
            break;
        case 'b':
            mask |= 1u << 1;
            break;
        case 'c':
            mask |= 1u << 2;
            break;
        case 'd':
            mask |= 1u << 3;
            break;
        case 'e':
            mask |= 1u << 4;
            break;
        case 'f':
            mask |= 1u << 5;
            break;
        case 'g':
            mask |= 1u << 6;
            break;
        // Case matters: 'g' and 'G' are two separate segments, and a full middle bar needs both,
        // as in the "gG" of '-'.
        case 'G':
            mask |= 1u << 7;
            break;
        case 'h':
            mask |= 1u << 8;
            break;
        case 'i':
            mask |= 1u << 9;
            break;
        case 'j':
            mask |= 1u << 10;
            break;
        case 'k':
            mask |= 1u << 11;
            break;
        case 'l':
            mask |= 1u << 12;
            break;
        case 'm':
            mask |= 1u << 13;
            break;
        default:
            break;
        }
    }
    return mask;
}

} // namespace

// Looks up the upper-case form, so 'a' and 'A' give the same mask. The table is built once, at the
// first call, and is only read afterwards.
quint16 fourteenSegment(QChar c)
{
    static const QHash<char16_t, quint16> table = [] {
        // Keys must be capitals or characters without case, since the lookup folds first and would
        // never reach a lower-case key. '0' carries the diagonals j and k to set it apart from
        // 'O'; some pairs still share a mask, such as '(' and '<' with "jm".
        const std::pair<char, const char *> rows[] = {
            {'0', "abcdefjk"}, {'1', "bcj"},     {'2', "abdegG"},  {'3', "abcdG"},    {'4', "bcfgG"},
            {'5', "acdfgG"},   {'6', "acdefgG"}, {'7', "abc"},     {'8', "abcdefgG"}, {'9', "abcdfgG"},
            {'A', "abcefgG"},  {'B', "abcdGil"}, {'C', "adef"},    {'D', "abcdil"},   {'E', "adefg"},
            {'F', "aefg"},     {'G', "acdefG"},  {'H', "bcefgG"},  {'I', "adil"},     {'J', "bcde"},
            {'K', "efgjm"},    {'L', "def"},     {'M', "bcefhj"},  {'N', "bcefhm"},   {'O', "abcdef"},
            {'P', "abefgG"},   {'Q', "abcdefm"}, {'R', "abefgGm"}, {'S', "acdfgG"},   {'T', "ail"},
            {'U', "bcdef"},    {'V', "efjk"},    {'W', "bcefkm"},  {'X', "hjkm"},     {'Y', "hjl"},
            {'Z', "adjk"},     {'-', "gG"},      {'+', "gGil"},    {'/', "jk"},       {'\\', "hm"},
            {'*', "gGhijklm"}, {'_', "d"},       {'=', "dgG"},     {'(', "jm"},       {')', "hk"},
            {'<', "jm"},       {'>', "hk"},      {'\'', "i"},      {'"', "bi"},       {' ', ""},
        };
        QHash<char16_t, quint16> map;
        for (const auto &[ch, names] : rows)
            map.insert(char16_t(ch), segs(names));
        return map;
    }();
    // The default of 0 makes an unknown character blank.
    return table.value(folded(c).unicode(), 0);
}

namespace {

// Packs seven text rows into masks, with '#' as a lit dot and column 0 in bit 4: "#..##" gives 16
// + 2 + 1 = 0x13. Every row needs five characters, and all seven rows must be given, because a
// shorter list still compiles and leaves null pointers that the loop would read through.
Matrix5x8 rows5(const char *const (&rows)[7])
{
    // The zero fill matters because the loop writes only the first seven rows.
    Matrix5x8 m{};
    for (int y = 0; y < 7; ++y) {
        quint8 bits = 0;
        for (int x = 0; x < 5; ++x)
            if (rows[y][x] == '#')
                bits |= quint8(1u << (4 - x));
        m[size_t(y)] = bits;
    }
    return m;
}

// Built at the first call and shared by reference from then on, so later lookups do no packing.
const QHash<char16_t, Matrix5x8> &font5x8()
{
    static const QHash<char16_t, Matrix5x8> table = [] {
        QHash<char16_t, Matrix5x8> t;
        auto add = [&t](char ch, const char *const(&rows)[7]) { t.insert(char16_t(ch), rows5(rows)); };
        add('0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."});
        add('1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."});
        add('2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"});
        add('3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."});
        add('4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."});
        add('5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."});
        add('6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."});
        add('7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."});
        add('8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."});
        add('9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."});
        add('-', {".....", ".....", ".....", "#####", ".....", ".....", "....."});
        add('+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."});
        add('/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."});
        add(':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."});
        add('*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."});
        add('=', {".....", ".....", "#####", ".....", "#####", ".....", "....."});
        add('_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"});
        add(' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."});
        add('A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"});
        add('B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."});
        add('C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."});
        add('D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."});
        add('E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"});
        add('F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."});
        add('G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"});
        add('H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"});
        add('I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."});
        add('J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."});
        add('K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"});
        add('L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"});
        add('M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"});
        add('N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"});
        add('O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."});
        add('P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."});
        add('Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"});
        add('R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"});
        add('S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."});
        add('T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."});
        add('U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."});
        add('V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."});
        add('W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."});
        add('X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"});
        add('Y', {"#...#", "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#.."});
        add('Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"});
        // Lower-case letters with a shape of their own. The others have no entry and are shown as
        // capitals through the second lookup in matrix5x8().
        add('b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."});
        add('g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."});
        add('k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."});
        add('l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."});
        add('o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."});
        add('t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."});
        add('z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"});
        return t;
    }();
    return table;
}

// The large matrix is sampled from a bold monospace face: each dot is the
// coverage of its cell in a high-resolution rendering.
Matrix8x14 render8x14(QChar c)
{
    constexpr int kOver = 8;
    QImage img(8 * kOver, 14 * kOver, QImage::Format_Grayscale8);
    // A new QImage has undefined contents, so it must be cleared before its brightness can be read
    // as coverage.
    img.fill(0);
    {
        // The inner block destroys the painter, which ends the drawing before the pixels are read
        // below.
        QPainter p(&img);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        // Guides Qt to another fixed-width face when the named one is not installed; the dots then
        // follow that face.
        font.setStyleHint(QFont::Monospace);
        font.setBold(true);
        font.setPixelSize(13 * kOver);
        p.setFont(font);
        p.setPen(Qt::white);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The rectangle starts 8 pixels above the image and is 120 high, so its bottom still meets
        // the image's at 112. The text is aligned to that bottom edge, and the extra dot row of
        // room lies at the top.
        p.drawText(QRect(0, -kOver, img.width(), img.height() + kOver), Qt::AlignHCenter | Qt::AlignBottom,
                   QString(c));
    }
    Matrix8x14 m{};
    for (int y = 0; y < 14; ++y) {
        quint8 bits = 0;
        for (int x = 0; x < 8; ++x) {
            int sum = 0;
            for (int yy = 0; yy < kOver; ++yy) {
                const uchar *line = img.constScanLine(y * kOver + yy);
                for (int xx = 0; xx < kOver; ++xx)
                    sum += line[x * kOver + xx];
            }
            // A dot is lit when more than two fifths of its block is covered. A full block sums to
            // 255 * 64 = 16320, so the sum must exceed 6528.
            if (sum > 255 * kOver * kOver * 2 / 5)
                bits |= quint8(1u << (7 - x));
        }
        m[size_t(y)] = bits;
    }
    return m;
}

} // namespace

// The exact character is tried before its capital; the other way round, the lower-case shapes
// could never be found. So 'b' gets its own shape, while 'a' falls back to 'A'.
Matrix5x8 matrix5x8(QChar c)
{
    const auto &t = font5x8();
    auto it = t.constFind(c.unicode());
    if (it == t.constEnd())
        it = t.constFind(folded(c).unicode());
    return it == t.constEnd() ? Matrix5x8{} : *it;
}

// Case is kept, so 'a' and 'A' are rendered and cached separately.
Matrix8x14 matrix8x14(QChar c)
{
    static QHash<char16_t, Matrix8x14> cache;
    // White space is blank by definition, so it is answered without a rendering or a cache entry.
    if (c.isSpace())
        return Matrix8x14{};
    auto it = cache.constFind(c.unicode());
    if (it != cache.constEnd())
        return *it;
    const Matrix8x14 m = render8x14(c);
    // Entries are never dropped, so the cache grows by one mask for each distinct character shown.
    cache.insert(c.unicode(), m);
    return m;
}

// Lights the top row only: 0x1F sets all five columns, bits 4 to 0.
Matrix5x8 overflow5x8()
{
    Matrix5x8 m{};
    m[0] = 0x1F;
    return m;
}

// The same top bar for the wide cell, where 0xFF sets all eight columns.
Matrix8x14 overflow8x14()
{
    Matrix8x14 m{};
    m[0] = 0xFF;
    return m;
}

} // namespace kv::glyphs
