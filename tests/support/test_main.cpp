// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a test binary with HOME pointing at a scratch folder laid out like a Mac
// home, so nothing a test does can reach the real user's files.
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing_support::Scratch home;
    testing_support::enterScratchHome(home);
    return RUN_ALL_TESTS();
}
