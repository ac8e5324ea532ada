// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Application icons: the bundle's own icon file when it can be read, else a generic
// application icon.

#include <QPixmap>
#include <QString>

#include <string>

namespace views {

// The icon file a bundle declares ("CFBundleIconFile" in Contents/Info.plist, found
// in Contents/Resources, ".icns" added when it has no extension); empty when there
// is none or it is not a plain file inside the bundle.
std::string bundleIconFile(const std::string& bundle);

// The bundle's icon at `size` device-independent pixels (drawn at `dpr`), or the
// generic application icon when its file is missing or unreadable.
QPixmap appIconFor(const std::string& bundle, int size, qreal dpr);

// The icon in an image file an app exports (a PNG, or an SVG where Qt reads one),
// or the generic application icon when it cannot be read.
QPixmap iconFileFor(const std::string& file, int size, qreal dpr);

// A blue-grey rounded square with the four-square grid: any application.
QPixmap genericAppIcon(int size, qreal dpr);

} // namespace views
