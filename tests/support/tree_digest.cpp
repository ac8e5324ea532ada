// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tree_digest.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace testing_support {

namespace {

// Gathers the paths under a root with a stack of folders still to be read, sorts them, then runs
// one 64-bit hash over each entry's details in turn. The folder walk only collects names, and all
// hashing waits until the list is complete.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

uint64_t treeDigest(const std::string& root, const std::string& except) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::string_view bytes) {
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
        // An end mark after each piece, so that "ab" then "c" does not hash like "a" then "bc".
        h = (h ^ 0xff) * 1099511628211ull;
    };
    std::vector<std::string> stack{root};
    std::vector<std::string> all;
    while (!stack.empty()) {
        const std::string dir = stack.back();
        stack.pop_back();
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            const std::string p = dir + "/" + n;
            if (p == except) continue;
            all.push_back(p);
            struct stat st {};
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) stack.push_back(p);
        }
        closedir(d);
    }
    // readdir gives entries in no fixed order, so without sorting, the same tree could yield
    // different digests.
    std::sort(all.begin(), all.end());
    for (const std::string& p : all) {
        struct stat st {};
        lstat(p.c_str(), &st);
        // The root is cut off, so equal trees in different places match.
        mix(p.substr(root.size()));
        mix(std::to_string(st.st_mode) + ":" + std::to_string(st.st_size));
        if (S_ISREG(st.st_mode)) mix(contentOf(p));
        if (S_ISLNK(st.st_mode)) mix(std::filesystem::read_symlink(p).string());
    }
    return h;
}

} // namespace testing_support
