// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host's modal alert (a message box) for the Desktop seam.

#include "platform/system.h"

class QMessageBox;

namespace platform {

// Runs the alert modally over the active window. Buttons keep the order they were
// added in, left to right; the first is the default (Return). The answer is
// firstButton + index of the chosen button, or 0 when the alert ends another way
// (Escape, the window's close button). Sizes in its texts never part from their
// units.
[[nodiscard]] int runHostAlert(const Alert& alert);

// Gives a message box the window's dark look and a width that fits its texts (set
// them first): the alerts above and the About box.
void styleHostAlert(QMessageBox& box);

} // namespace platform
