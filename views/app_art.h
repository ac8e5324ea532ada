// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's own icon, drawn once: a white cloud on a blue rounded square.
// The window paints it with QPainter; the build writes it from the same shapes as
// the icon theme's PNG files and as its scalable SVG.

#include <QColor>
#include <QGradient>
#include <QPainterPath>
#include <QRectF>

#include <string>

class QPainter;

namespace views {

// The icon's shapes at `size` pixels, in the icon's own coordinates.
struct AppArt {
    int size = 0;
    QRectF tile;         // the rounded square
    qreal radius = 0;    // of the tile's corners
    QGradientStops fill; // the tile's colours from the icon's top (0) to its bottom (1)
    QPainterPath cloud;
    QColor cloudColour;
};

[[nodiscard]] AppArt appArt(int size);

// Paints the icon into (0, 0, size, size).
void paintAppIcon(QPainter& p, int size);

// The same drawing as an SVG document of size × size user units.
[[nodiscard]] std::string appIconSvg(int size);

} // namespace views
