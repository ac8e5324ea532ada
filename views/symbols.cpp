// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/symbols.h"

#include "views/app_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace views {

namespace {

// All paths are drawn in a unit box; outline symbols are stroked at this width.
constexpr qreal strokeWidth = 0.085;

// Centre and radius are in the caller's units: cloud() passes them 1000 times larger than the unit
// box.
QPainterPath circle(qreal x, qreal y, qreal r) {
    QPainterPath p;
    p.addEllipse(QPointF(x, y), r, r);
    return p;
}

// Uniting paths turns their curves into lines about one unit long, which in a unit
// box makes the cloud a polygon; united at 1000 times its size its arcs stay round
// up to the largest icon.
QPainterPath cloud() {
    constexpr qreal k = 1000;
    QPainterPath base;
    base.addRoundedRect(QRectF(0.08 * k, 0.50 * k, 0.84 * k, 0.30 * k), 0.15 * k, 0.15 * k);
    // The circles end at 0.75, 0.69 and 0.77, above the slab's bottom at 0.80, so the cloud keeps
    // a flat base.
    const QPainterPath united = base.united(circle(0.32 * k, 0.56 * k, 0.19 * k))
                                    .united(circle(0.55 * k, 0.44 * k, 0.25 * k))
                                    .united(circle(0.76 * k, 0.60 * k, 0.17 * k));
    return QTransform::fromScale(1 / k, 1 / k).map(united);
}

// A four-pointed star with concave sides.
QPainterPath star(qreal x, qreal y, qreal r) {
    QPainterPath p(QPointF(x, y - r));
    // Each side's control point lies close to the centre, which pulls the side inwards. With r =
    // 0.36, k is 0.0432; a larger factor makes a fatter star.
    const qreal k = 0.12 * r;
    p.quadTo(QPointF(x + k, y - k), QPointF(x + r, y));
    p.quadTo(QPointF(x + k, y + k), QPointF(x, y + r));
    p.quadTo(QPointF(x - k, y + k), QPointF(x - r, y));
    p.quadTo(QPointF(x - k, y - k), QPointF(x, y - r));
    p.closeSubpath();
    return p;
}

// Three separate open lines, each begun by a moveTo. They have to be stroked: a fill would close
// each one and paint the area inside.
QPainterPath wind() {
    QPainterPath p;
    p.moveTo(0.08, 0.36);
    p.lineTo(0.62, 0.36);
    p.cubicTo(0.80, 0.36, 0.82, 0.12, 0.66, 0.12);
    p.cubicTo(0.58, 0.12, 0.54, 0.18, 0.54, 0.22);
    p.moveTo(0.08, 0.54);
    p.lineTo(0.80, 0.54);
    p.cubicTo(0.98, 0.54, 0.98, 0.30, 0.84, 0.30);
    p.moveTo(0.08, 0.72);
    p.lineTo(0.58, 0.72);
    p.cubicTo(0.76, 0.72, 0.78, 0.94, 0.62, 0.94);
    p.cubicTo(0.56, 0.94, 0.52, 0.90, 0.51, 0.86);
    return p;
}

QPainterPath doc() {
    QPainterPath p(QPointF(0.22, 0.06));
    p.lineTo(0.58, 0.06);
    p.lineTo(0.82, 0.30);
    p.lineTo(0.82, 0.94);
    p.lineTo(0.22, 0.94);
    p.closeSubpath();
    // The page's cut corner runs from (0.58, 0.06) to (0.82, 0.30), and the fold's slanted edge
    // lies 0.02 to its left. Taking the fold out leaves that thin strip as the turned corner's
    // edge.
    QPainterPath fold(QPointF(0.56, 0.06));
    fold.lineTo(0.56, 0.32);
    fold.lineTo(0.82, 0.32);
    fold.closeSubpath();
    return p.subtracted(fold);
}

QPainterPath grid() {
    QPainterPath p;
    // Squares of 0.35 starting at 0.10 and 0.55 leave a gap of 0.10 between them and the same
    // margin around.
    for (qreal x : {0.10, 0.55})
        for (qreal y : {0.10, 0.55}) p.addRoundedRect(QRectF(x, y, 0.35, 0.35), 0.08, 0.08);
    return p;
}

QPainterPath triangle() {
    QPainterPath t(QPointF(0.5, 0.08));
    t.lineTo(0.95, 0.88);
    t.lineTo(0.05, 0.88);
    t.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(0.455, 0.32, 0.09, 0.32), 0.04, 0.04);
    mark.addEllipse(QPointF(0.5, 0.75), 0.055, 0.055);
    // The mark is cut out as a hole, so whatever is behind the symbol shows through it.
    return t.subtracted(mark);
}

QPainterPath pin() {
    QPainterPath p;
    p.addRoundedRect(QRectF(0.32, 0.06, 0.36, 0.14), 0.05, 0.05);
    p.moveTo(0.38, 0.20);
    p.lineTo(0.36, 0.46);
    p.lineTo(0.22, 0.60);
    p.lineTo(0.78, 0.60);
    p.lineTo(0.64, 0.46);
    p.lineTo(0.62, 0.20);
    p.closeSubpath();
    // The needle is a bare line without area and shows only when stroked; pinFilled() needs a bar
    // in its place.
    p.moveTo(0.5, 0.60);
    p.lineTo(0.5, 0.94);
    return p;
}

QPainterPath hand() {
    QPainterPath p;
    p.addRoundedRect(QRectF(0.24, 0.42, 0.54, 0.50), 0.22, 0.22);
    const qreal xs[] = {0.25, 0.38, 0.51, 0.64};
    const qreal tops[] = {0.20, 0.10, 0.12, 0.22};
    // Each finger is 0.50 long and so ends between 0.60 and 0.72, inside the palm that starts at
    // 0.42. The union drops the edges inside the hand, which the stroke would otherwise draw.
    for (int i = 0; i < 4; ++i) {
        QPainterPath f;
        f.addRoundedRect(QRectF(xs[i], tops[i], 0.12, 0.50), 0.06, 0.06);
        p = p.united(f);
    }
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-0.06, -0.06, 0.12, 0.36), 0.06, 0.06);
    // Points are turned first and moved second, so the thumb pivots about its rounded tip at (0.2,
    // 0.56). Its other end, 0.30 away, lands near (0.385, 0.796), inside the palm.
    QTransform t;
    t.translate(0.2, 0.56);
    t.rotate(-38);
    return p.united(t.map(thumb));
}

QPainterPath folder() {
    QPainterPath back;
    // The tab reaches down to 0.36 while the body starts at 0.26, so the tab's lower round corners
    // vanish in the union.
    back.addRoundedRect(QRectF(0.06, 0.16, 0.40, 0.20), 0.06, 0.06);
    QPainterPath body;
    body.addRoundedRect(QRectF(0.06, 0.26, 0.88, 0.60), 0.09, 0.09);
    return back.united(body);
}

// The pin of pin() as one filled shape: the needle is a thin bar.
QPainterPath pinFilled() {
    QPainterPath p;
    p.addRoundedRect(QRectF(0.30, 0.06, 0.40, 0.14), 0.05, 0.05);
    // The parts overlap by 0.02, head over body and body over needle, so that the union is one
    // piece without seams.
    QPainterPath body(QPointF(0.38, 0.18));
    body.lineTo(0.36, 0.44);
    body.lineTo(0.20, 0.62);
    body.lineTo(0.80, 0.62);
    body.lineTo(0.64, 0.44);
    body.lineTo(0.62, 0.18);
    body.closeSubpath();
    QPainterPath needle;
    needle.addRoundedRect(QRectF(0.465, 0.60, 0.07, 0.34), 0.035, 0.035);
    return p.united(body).united(needle);
}

QPainterPath chevron() {
    QPainterPath p(QPointF(0.36, 0.14));
    p.lineTo(0.70, 0.50);
    p.lineTo(0.36, 0.86);
    return p;
}

// Decides between stroke and fill in paintSymbol(). "icloud" and "icloud.fill" share one path and
// differ only here. A new symbol made of open lines must be listed, or it is painted as a filled
// shape.
bool outlined(const QString& name) {
    return name == QLatin1String("icloud") || name == QLatin1String("wind") ||
           name == QLatin1String("pin") || name == QLatin1String("hand.raised") ||
           name == QLatin1String("chevron.right");
}

QPainterPath pathOf(const QString& name) {
    if (name == QLatin1String("icloud") || name == QLatin1String("icloud.fill") ||
        name == QLatin1String("cloud.fill"))
        return cloud();
    if (name == QLatin1String("sparkles"))
        return star(0.40, 0.58, 0.36).united(star(0.78, 0.22, 0.17)).united(star(0.82, 0.80, 0.10));
    if (name == QLatin1String("wind")) return wind();
    if (name == QLatin1String("doc.fill")) return doc();
    if (name == QLatin1String("square.grid.2x2.fill")) return grid();
    if (name == QLatin1String("exclamationmark.triangle.fill")) return triangle();
    if (name == QLatin1String("pin")) return pin();
    if (name == QLatin1String("hand.raised")) return hand();
    if (name == QLatin1String("folder.fill")) return folder();
    if (name == QLatin1String("pin.fill")) return pinFilled();
    if (name == QLatin1String("chevron.right")) return chevron();
    // An empty path marks an unknown name; paintSymbol() then returns before touching the painter.
    return {};
}

} // namespace

// The path does not say whether it is meant to be stroked or filled: both cloud styles return the
// same one.
QPainterPath symbolPath(const QString& name) {
    return pathOf(name);
}

void paintSymbol(QPainter& p, const QString& name, const QRectF& box, const QBrush& brush) {
    const QPainterPath path = pathOf(name);
    if (path.isEmpty()) return;
    const qreal side = std::min(box.width(), box.height());
    QTransform t;
    // Scaling applies to the points before the move. For a 40 x 24 box at the origin, side is 24
    // and the shift (8, 0), so the unit box's centre (0.5, 0.5) lands on (20, 12).
    t.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    t.scale(side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (outlined(name)) {
        // The path is mapped, not the painter, so the pen's width must be scaled by hand: 2.04 at
        // a side of 24. The brush stays in the painter's own coordinates, which matters for
        // gradients.
        QPen pen(brush, strokeWidth * side, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
    }
    p.drawPath(t.map(path));
    p.restore();
}

QPixmap symbolPixmap(const QString& name, int size, const QBrush& brush, qreal dpr) {
    // The pixmap holds physical pixels, 33 x 33 for size 22 at a ratio of 1.5. Setting the ratio
    // before the painter starts lets the drawing below keep using 0 to size.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintSymbol(p, name, QRectF(0, 0, size, size), brush);
    return pm;
}

QIcon appIcon() {
    QIcon icon;
    // The icon is painted anew at each size, not scaled down from one large picture.
    for (int size : {16, 32, 64, 128, 256}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintAppIcon(p, size);
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon trayIcon(const QColor& colour) {
    // A dark rim under the fill keeps the cloud visible on light and dark panels.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        const QRectF box(0, 0, size, size);
        // The stroke straddles the cloud's edge and the fill then covers its inner half. What
        // stays is a rim of 0.0425 of the size, about 0.9 pixels at 22. In the other order the
        // dark line would cut into the coloured cloud.
        paintSymbol(p, QStringLiteral("icloud"), box, QColor(0x20, 0x28, 0x38));
        paintSymbol(p, QStringLiteral("cloud.fill"), box, colour);
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace views
