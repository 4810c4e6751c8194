#pragma once
// Pictures as GIF files (Qt reads GIF but does not write it). The colours are reduced to
// a fixed palette of 256 (a 6 x 6 x 6 colour cube and 40 greys), nearest colour, no
// dithering: right for drawn pages of few colours. Any thread.
#include <QByteArray>
#include <QImage>

namespace console::gui {

// A GIF89a of Image: one frame, LZW-coded with 9-bit codes (the table is cleared before
// it would need wider ones).
QByteArray EncodeGif(const QImage& Image);

}  // namespace console::gui
