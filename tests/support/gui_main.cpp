// Runs a widget test binary: a scratch HOME as in test_main.cpp, Qt's offscreen
// platform unless another is asked for, and one QApplication for all tests.
#include "tests/support/scratch.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing_support::Scratch home;
    testing_support::enterScratchHome(home);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
