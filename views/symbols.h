// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few symbols the window shows, drawn as paths so that no image files are
// needed: "sparkles", "icloud", "icloud.fill", "cloud.fill", "wind", "doc.fill",
// "square.grid.2x2.fill", "exclamationmark.triangle.fill", "pin", "hand.raised",
// "folder.fill", "pin.fill", "chevron.right".

#include <QBrush>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace views {

// Paints the symbol into `box` (kept square, centred) with `brush`; an unknown name
// paints nothing.
void paintSymbol(QPainter& p, const QString& name, const QRectF& box, const QBrush& brush);

// The symbol's outline in the unit box (0..1 on both axes); empty for an unknown name.
QPainterPath symbolPath(const QString& name);

// The symbol as a transparent square pixmap of `size` device-independent pixels.
QPixmap symbolPixmap(const QString& name, int size, const QBrush& brush, qreal dpr = 1.0);

// The application's icon (views/app_art.h) at the sizes a window and a tray use.
QIcon appIcon();
// The tray's icon: a cloud in the given colour on transparent ground.
QIcon trayIcon(const QColor& colour = Qt::white);

} // namespace views
