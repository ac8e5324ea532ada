// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The modes the entry runs that live in app/ itself.

#include "app/entry.h"

#include <ostream>

namespace platform {
class System;
}

namespace app {
// --plan / --clean: one eviction pass over iCloud Drive and its report on out, a
// --grace or --limit that does not read told on err. Gives the exit status: 0, or 2
// when --clean was given such a value and so removed nothing.
[[nodiscard]] int evictionCommand(const Args& args, platform::System& sys, std::ostream& out,
                                  std::ostream& err);
// The window and the tray; returns when the application quits.
int runApplication(int argc, char** argv);
} // namespace app
