// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uuid.h"

#include <QUuid>

namespace platform {

// Formats a fresh QUuid without braces, upper-casing it because Qt writes lower-case hex.
std::string newUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace platform
