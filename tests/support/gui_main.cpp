// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a widget test binary: a scratch HOME as in test_main.cpp, Qt's offscreen
// platform unless another is asked for, and one QApplication for all tests.
#include "tests/support/scratch.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing_support::Scratch home;
    testing_support::enterScratchHome(home);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's own screen is 800 x 600, smaller than the window:
    // a desktop's 1920 x 1200 unless ROOMWELL_TEST_SCREEN ("1440x900") asks for another.
    testing_support::Scratch screen;
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        int width = 1920, height = 1200;
        if (const char* s = std::getenv("ROOMWELL_TEST_SCREEN"))
            if (std::sscanf(s, "%dx%d", &width, &height) != 2) width = 1920, height = 1200;
        const std::string config = screen / "screen.json";
        std::ofstream(config) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                              << "\"width\": " << width << ", \"height\": " << height
                              << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
