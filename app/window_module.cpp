// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the tray as a loadable part of the program: the entry loads it only to
// run the application, so a command-line run never loads the widget libraries.
#include "app/modes.h"

extern "C" __attribute__((visibility("default"))) int roomwell_window_main(int argc, char** argv) {
    return app::runApplication(argc, argv);
}
