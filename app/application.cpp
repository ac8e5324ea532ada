#include "app/modes.h"

#include <iostream>

namespace app {

int runApplication(int, char**) {
    std::cerr << "roomwell: the window is not available in this build yet; "
                 "use a command-line option such as --junk or --plan.\n";
    return 0;
}

} // namespace app
