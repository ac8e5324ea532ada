// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line and the scratch folder of the benchmark programs. An option a
// program does not know, a missing value or a value that is no number ends it with
// status 2 and its usage, before it writes anything: a benchmark run with --help must
// not make 300,000 files. The scratch folder is used only when it is new, empty or
// marked as a benchmark's own, so a mistaken --dir never has its contents removed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bench {

class Options {
public:
    // "--name value" for each of names, and up to `positionals` plain numbers.
    Options(int argc, char** argv, const std::vector<std::string>& names, std::string usage,
            size_t positionals = 0)
        : program_(argc > 0 ? argv[0] : "bench"), usage_(std::move(usage)) {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a.rfind("--", 0) == 0) {
                bool known = false;
                for (const std::string& n : names) known = known || n == a;
                if (!known) fail("unknown option " + a);
                if (i + 1 == argc) fail(a + " needs a value");
                given_[a] = argv[++i];
            } else if (plain_.size() < positionals) {
                plain_.push_back(a);
            } else {
                fail("unexpected argument " + a);
            }
        }
    }

    std::string text(const std::string& name, std::string fallback) const {
        auto it = given_.find(name);
        return it == given_.end() ? fallback : it->second;
    }
    // The decimal number given for name, no less than minimum; fallback when not given.
    long number(const std::string& name, long fallback, long minimum = 0) const {
        auto it = given_.find(name);
        return it == given_.end() ? fallback : read(name + " " + it->second, it->second, minimum);
    }
    // The index-th plain argument as such a number.
    long number(size_t index, long fallback, long minimum = 0) const {
        return index < plain_.size() ? read(plain_[index], plain_[index], minimum) : fallback;
    }

    [[noreturn]] void fail(const std::string& why) const {
        std::fprintf(stderr, "%s: %s\nusage: %s %s\n", program_.c_str(), why.c_str(),
                     program_.c_str(), usage_.c_str());
        std::exit(2);
    }

private:
    long read(const std::string& shown, const std::string& v, long minimum) const {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || errno != 0 || n < minimum)
            fail("'" + shown + "' is not a number of at least " + std::to_string(minimum));
        return n;
    }

    std::string program_, usage_;
    std::map<std::string, std::string> given_;
    std::vector<std::string> plain_;
};

// Makes dir (and its parents) when missing and marks it as a benchmark's scratch
// folder; a folder that holds anything and has no mark is refused (status 2) unless
// it is `ownDefault`, the program's own default folder under /tmp from before the mark.
inline std::string scratchFolder(const Options& o, const std::string& dir,
                                 const std::string& ownDefault = {}) {
    namespace fs = std::filesystem;
    const std::string mark = dir + "/.roomwell-bench-scratch";
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(dir, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st)) o.fail(dir + " is not a folder");
        const bool marked = fs::is_regular_file(fs::symlink_status(mark, ec));
        if (!marked && dir != ownDefault && !fs::is_empty(dir, ec))
            o.fail(dir +
                   " holds files and is no benchmark scratch folder; give a new or empty one");
    } else if (!fs::create_directories(dir, ec)) {
        o.fail("cannot make " + dir + ": " + ec.message());
    }
    std::ofstream(mark) << "made by the Roomwell benchmarks; the folder may be removed\n";
    return dir;
}

} // namespace bench
