// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How each section looks: title in both languages, symbol, background tint and accent.

#include "model/section.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace views {

struct SectionStyle {
    const char* en;   // title in English
    const char* el;   // title in Greek
    const char* icon; // symbol name (symbols.h)
    QColor base;      // dark background tint
    QColor glow;      // accent: sidebar icon, halos, orbs
};

const SectionStyle& styleOf(model::Section s);
// The title in the interface language.
QString title(model::Section s);
QString title(model::Section s, bool greek);

// The section's background over `area`: the base colour with two radial glows of the
// accent that fade to clear, at `opacity` (for blending one section into the next).
void paintBackdrop(QPainter& p, const QRectF& area, model::Section s, qreal opacity = 1.0);

// True when the desktop asks for reduced motion: ROOMWELL_REDUCE_MOTION=1 (or 0 to
// force motion), else gtk-enable-animations=false in GTK's settings.ini or
// AnimationDurationFactor=0 in KDE's kdeglobals. Read at each call.
bool reduceMotion();

} // namespace views
