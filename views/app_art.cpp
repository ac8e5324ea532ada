// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/app_art.h"

#include "views/symbols.h"

#include <QLinearGradient>
#include <QPainter>

#include <charconv>

namespace views {

// Derives every shape from the one size, so paintAppIcon() and appIconSvg() cannot drift apart. At
// size 100 the tile runs from 1 to 99 and its corner radius is 22. The rim stays one pixel at any
// size, while the rest scales.
AppArt appArt(int size) {
    AppArt art;
    art.size = size;
    // One pixel in from the edge, so that the antialiased rim is not cut off.
    art.tile = QRectF(0, 0, size, size).adjusted(1, 1, -1, -1);
    art.radius = size * 0.22;
    art.fill = {{0, QColor(0x9A, 0xD4, 0xFF)},
                {0.5, QColor(0x3F, 0x78, 0xE8)},
                {1, QColor(0x2A, 0x3F, 0xA8)}};
    const qreal side = size * 0.68;
    QTransform t;
    // QTransform applies the latest call first, so points are scaled and then moved: at size 100,
    // (1, 1) lands on (84, 82). In the other order the offset would be multiplied by side too.
    t.translate(size * 0.16, size * 0.14);
    t.scale(side, side);
    art.cloud = t.map(symbolPath(QStringLiteral("cloud.fill")));
    art.cloudColour = Qt::white;
    return art;
}

void paintAppIcon(QPainter& p, int size) {
    const AppArt art = appArt(size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the whole icon, not the inset tile, to match y2 in the SVG.
    QLinearGradient g(0, 0, 0, size);
    g.setStops(art.fill);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(art.tile, art.radius, art.radius);
    p.setBrush(art.cloudColour);
    p.drawPath(art.cloud);
    p.restore();
}

namespace {

// A coordinate as SVG wants it: C locale, at most three decimals, no trailing zeros.
std::string num(qreal v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::fixed, 3);
    // to_chars() writes no terminating zero, so the end comes from r.ptr.
    std::string s(buf, r.ptr);
    while (s.back() == '0') s.pop_back();
    // The point stops the loop above, so whole numbers keep their zeros: "100.000" becomes "100."
    // and then "100".
    if (s.back() == '.') s.pop_back();
    // A tiny negative such as -0.0001 is rounded to "-0.000" and trimmed to "-0".
    return s == "-0" ? "0" : s;
}

std::string point(const QPainterPath::Element& e) {
    return num(e.x) + ' ' + num(e.y);
}

std::string pathData(const QPainterPath& path) {
    std::string d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            // A new subpath closes the one before it; the last is closed on return.
            if (!d.empty()) d += "Z";
            d += "M" + point(e);
        } else if (e.isLineTo()) {
            d += "L" + point(e);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // A cubic curve is its first control point followed by two data elements.
            d += "C" + point(e) + ' ' + point(path.elementAt(i + 1)) + ' ' +
                 point(path.elementAt(i + 2));
            // Steps over the two data elements just written.
            i += 2;
        }
    }
    return d.empty() ? d : d + "Z";
}

std::string colour(const QColor& c) {
    return c.name(QColor::HexRgb).toStdString();
}

} // namespace

std::string appIconSvg(int size) {
    const AppArt art = appArt(size);
    const std::string s = std::to_string(size);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      s + "\" height=\"" + s + "\" viewBox=\"0 0 " + s + ' ' + s + "\">\n";
    // With userSpaceOnUse the gradient's ends are icon coordinates, not fractions of the
    // rectangle.
    svg += "  <defs>\n    <linearGradient id=\"tile\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
           "y1=\"0\" x2=\"0\" y2=\"" +
           s + "\">\n";
    for (const auto& [at, c] : art.fill)
        svg += "      <stop offset=\"" + num(at) + "\" stop-color=\"" + colour(c) + "\"/>\n";
    svg += "    </linearGradient>\n  </defs>\n";
    svg += "  <rect x=\"" + num(art.tile.x()) + "\" y=\"" + num(art.tile.y()) + "\" width=\"" +
           num(art.tile.width()) + "\" height=\"" + num(art.tile.height()) + "\" rx=\"" +
           num(art.radius) + "\" fill=\"url(#tile)\"/>\n";
    // The rule is written out because QPainterPath defaults to odd-even and SVG to nonzero.
    svg += "  <path fill=\"" + colour(art.cloudColour) + "\" fill-rule=\"" +
           (art.cloud.fillRule() == Qt::WindingFill ? "nonzero" : "evenodd") + "\" d=\"" +
           pathData(art.cloud) + "\"/>\n";
    return svg + "</svg>\n";
}

} // namespace views
