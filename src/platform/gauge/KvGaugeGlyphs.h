#pragma once

#include <QChar>
#include <QtGlobal>

#include <array>

namespace kv::glyphs {

// Seven segments: bit 0 a (top), 1 b (upper right), 2 c (lower right),
// 3 d (bottom), 4 e (lower left), 5 f (upper left), 6 g (middle).
quint16 sevenSegment(QChar c);
// Fourteen segments: bits 0-5 as seven segments, 6 g1 (middle left),
// 7 g2 (middle right), 8 h (upper left diagonal), 9 i (upper centre),
// 10 j (upper right diagonal), 11 k (lower left diagonal), 12 l (lower
// centre), 13 m (lower right diagonal).
quint16 fourteenSegment(QChar c);

// A dot-matrix glyph: one row per entry, bit (columns-1-x) set for column x.
using Matrix5x8 = std::array<quint8, 8>;
using Matrix8x14 = std::array<quint8, 14>;
Matrix5x8 matrix5x8(QChar c);
Matrix8x14 matrix8x14(QChar c);

// The pattern a cell shows when the value does not fit: only the top bar.
inline constexpr quint16 kOverflowSevenSegment = 0x01;
inline constexpr quint16 kOverflowFourteenSegment = 0x01;
Matrix5x8 overflow5x8();
Matrix8x14 overflow8x14();

} // namespace kv::glyphs
