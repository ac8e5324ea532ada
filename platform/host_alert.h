#pragma once
// The host's modal alert (a message box) for the Desktop seam.

#include "platform/system.h"

namespace platform {

// Runs the alert modally over the active window. Buttons keep the order they were
// added in, left to right; the first is the default (Return). The answer is
// firstButton + index of the chosen button, or 0 when the alert ends another way
// (Escape, the window's close button).
[[nodiscard]] int runHostAlert(const Alert& alert);

} // namespace platform
