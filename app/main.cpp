// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/entry.h"

int main(int argc, char** argv) {
    // Qualified, because a plain main would name this function itself.
    return app::main(argc, argv);
}
