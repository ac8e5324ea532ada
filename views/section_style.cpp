// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/section_style.h"

#include "core/foundation.h"

#include <QDir>
#include <QPainter>
#include <QRadialGradient>
#include <QSettings>

#include <array>

namespace views {

namespace {

// Gives each section its look from one fixed table and works out whether the desktop wants less
// motion. styleOf() is the only reader of the table; title() and paintBackdrop() go through it.
// The section's numeric value is the index, so the order here must follow model::Section.
// reduceMotion() stands apart and reads the environment, then the desktops' settings files.
const std::array<SectionStyle, 5> styles = {{
    {"Smart scan", "Έξυπνη σάρωση", "sparkles", QColor(0x10, 0x1B, 0x45), QColor(0x4C, 0x7D, 0xF0)},
    {"iCloud Drive", "iCloud Drive", "icloud.fill", QColor(0x08, 0x28, 0x3F),
     QColor(0x2F, 0xA3, 0xD6)},
    {"Temporary files", "Προσωρινά αρχεία", "wind", QColor(0x30, 0x12, 0x38),
     QColor(0xC6, 0x50, 0xA0)},
    {"Large files", "Μεγάλα αρχεία", "doc.fill", QColor(0x37, 0x1A, 0x10),
     QColor(0xE5, 0x82, 0x3A)},
    {"Apps", "Εφαρμογές", "square.grid.2x2.fill", QColor(0x09, 0x30, 0x2E),
     QColor(0x2F, 0xB8, 0x9B)},
}};

// The outer stop keeps the colour and drops only its alpha, so the halo fades without turning
// grey. Past the radius the last stop goes on, which is clear, so filling the whole area is
// harmless.
void glow(QPainter& p, const QRectF& area, QPointF centre, qreal radius, QColor colour,
          qreal strength) {
    QRadialGradient g(centre, radius);
    QColor inner = colour, outer = colour;
    inner.setAlphaF(float(strength));
    outer.setAlphaF(0);
    g.setColorAt(0, inner);
    g.setColorAt(1, outer);
    p.fillRect(area, g);
}

QString configHome() {
    // Only an absolute path counts; unset, empty or relative falls back to ~/.config.
    const QByteArray x = qgetenv("XDG_CONFIG_HOME");
    if (x.startsWith('/')) return QString::fromLocal8Bit(x);
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

// No range check: the section's value must be 0 to 4.
const SectionStyle& styleOf(model::Section s) {
    return styles[size_t(s)];
}

QString title(model::Section s, bool greek) {
    const SectionStyle& st = styleOf(s);
    return QString::fromUtf8(greek ? st.el : st.en);
}

QString title(model::Section s) {
    return title(s, core::greek());
}

void paintBackdrop(QPainter& p, const QRectF& area, model::Section s, qreal opacity) {
    const SectionStyle& st = styleOf(s);
    p.save();
    p.setOpacity(opacity);
    p.fillRect(area, st.base);
    const qreal w = area.width(), h = area.height();
    glow(p, area, area.topLeft() + QPointF(0.85 * w, 0.05 * h), 620, st.glow, 0.55);
    // Centred below the bottom edge, so only its upper part shows. In an area of 1000 x 600 at the
    // origin the centres are (850, 30) and (300, 660); the radii do not scale with the area.
    glow(p, area, area.topLeft() + QPointF(0.30 * w, 1.10 * h), 520, st.glow, 0.28);
    p.restore();
}

bool reduceMotion() {
    const QByteArray forced = qgetenv("ROOMWELL_REDUCE_MOTION");
    if (forced == "1") return true;
    if (forced == "0") return false;
    for (const char* gtk : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"}) {
        QSettings ini(configHome() + QLatin1String(gtk), QSettings::IniFormat);
        const QVariant v = ini.value(QStringLiteral("Settings/gtk-enable-animations"));
        // The first file that has the key decides, even when it allows animations; KDE is then not
        // asked.
        if (v.isValid()) return !v.toBool();
    }
    QSettings kde(configHome() + QStringLiteral("/kdeglobals"), QSettings::IniFormat);
    const QVariant factor = kde.value(QStringLiteral("KDE/AnimationDurationFactor"));
    return factor.isValid() && factor.toDouble() == 0.0;
}

} // namespace views
