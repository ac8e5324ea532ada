// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: writes the application's icon into an icon theme folder, as the PNG
// sizes given on the command line and as the scalable SVG, all from the drawing
// the window uses (views/app_art.h).
//
//   roomwell_icons OUT SIZE...   → OUT/hicolor/NxN/apps/<id>.png,
//   OUT/hicolor/scalable/apps/<id>.svg

#include "views/app_art.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr const char* name = "app.roomwell.Roomwell";

bool writeText(const QString& path, const std::string& text) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT SIZE...\n", argv[0]);
        return 2;
    }
    const QString theme = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "roomwell_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = theme + QStringLiteral("%1x%1/apps").arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            views::paintAppIcon(p, size);
        }
        const QString file = folder + '/' + QLatin1String(name) + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "roomwell_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    // Drawn at 512 units, the largest bitmap; as an SVG it scales to any size.
    const QString folder = theme + QStringLiteral("scalable/apps");
    const QString file = folder + '/' + QLatin1String(name) + QStringLiteral(".svg");
    if (!QDir().mkpath(folder) || !writeText(file, views::appIconSvg(512))) {
        std::fprintf(stderr, "roomwell_icons: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
