#pragma once
// The modes the entry runs that live in app/ itself.

#include "app/entry.h"

#include <ostream>

namespace platform {
class System;
}

namespace app {
// --plan / --clean: one eviction pass over iCloud Drive and its report.
void evictionCommand(const Args& args, platform::System& sys, std::ostream& out);
// The window and the tray; returns when the application quits.
int runApplication(int argc, char** argv);
} // namespace app
