// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/app_icon.h"

#include "platform/plist.h"
#include "views/symbols.h"

#include <QIcon>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include <sys/stat.h>

namespace views {

// Each failed step returns an empty path, which iconFileFor() answers with the generic icon, so
// appIconFor() needs no check of its own.
std::string bundleIconFile(const std::string& bundle) {
    const platform::Plist info = platform::readPlist(bundle + "/Contents/Info.plist");
    std::string name;
    if (!info || !platform::plistText(info.get(), "CFBundleIconFile", name) || name.empty())
        return {};
    // A name that climbs out of Resources or names a folder is not an icon file.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return {};
    // Any dot counts as an extension: "App" becomes "App.icns", while "App.v2" stays as it is.
    if (name.find('.') == std::string::npos) name += ".icns";
    const std::string path = bundle + "/Contents/Resources/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return path;
}

QPixmap appIconFor(const std::string& bundle, int size, qreal dpr) {
    return iconFileFor(bundleIconFile(bundle), size, dpr);
}

QPixmap iconFileFor(const std::string& file, int size, qreal dpr) {
    if (!file.empty()) {
        const QString path = QString::fromStdString(file);
        // Both an unreadable file and a null pixmap fall through to the generic icon.
        if (QImageReader(path).canRead()) {
            // QIcon keeps every image of a multi-size file (icns) and picks the best.
            const QIcon icon(path);
            const QPixmap pm = icon.pixmap(QSize(size, size), dpr);
            if (!pm.isNull()) return pm;
        }
    }
    return genericAppIcon(size, dpr);
}

QPixmap genericAppIcon(int size, qreal dpr) {
    // The pixmap is allocated in device pixels, 56 × 56 for size 28 at dpr 2. Setting the ratio
    // before painting starts lets the code below draw in 28 units.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new QPixmap has undefined contents, and the corners outside the square are never painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, QColor(0x8A, 0x98, 0xB0));
    g.setColorAt(1, QColor(0x4A, 0x56, 0x6E));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // At size 100 the square runs from 4 to 96 and the symbol's box from 26 to 74.
    const QRectF square = box.adjusted(size * 0.04, size * 0.04, -size * 0.04, -size * 0.04);
    p.drawRoundedRect(square, size * 0.22, size * 0.22);
    paintSymbol(p, QStringLiteral("square.grid.2x2.fill"),
                square.adjusted(size * 0.22, size * 0.22, -size * 0.22, -size * 0.22),
                QColor(255, 255, 255, 230));
    return pm;
}

} // namespace views
