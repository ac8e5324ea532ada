// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as scripts meet it, through the real binary: --help and
// --version, and the exit status when the output cannot be written.
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"
#include "tests/watch_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>

using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::runProgram;

namespace {

enum class Output { read, full, closed };

// A home with a catalogue folder, so that --junk has a line to print.
struct Home : testing_support::Scratch {
    Home() { file(".npm/_cacache/index", 1000); }
};

ProgramResult run(const std::vector<std::string>& args, const std::string& language, Output where,
                  const Home& home = Home()) {
    ProgramRun r{.args = args,
                 .home = home.path(),
                 // No DISPLAY: nothing here may need a graphical display.
                 .env = {"LANGUAGE=" + language, "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                         "TMPDIR=" + home.path()},
                 .cleanEnvironment = true};
    if (where == Output::full) r.outputFile = "/dev/full";
    if (where == Output::closed) r.closedOutput = true;
    return runProgram(r);
}

// Every option a user can give, as --help must list it.
const char* const options[] = {
    "--plan", "--clean", "--grace N", "--limit N", "--watch PATH",   "--selftest", "--large",
    "--apps", "--info",  "--junk",    "--json",    "--section NAME", "--help",     "--version"};

size_t characters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

TEST(Help, ListsEveryOptionOnALineOfItsOwnInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* first;
    };
    const Case cases[] = {{"en", "Usage: roomwell [OPTION]..."},
                          {"el", "Χρήση: roomwell [ΕΠΙΛΟΓΗ]..."}};
    for (const Case& c : cases) {
        const ProgramResult r = run({"--help"}, c.language, Output::read);
        EXPECT_EQ(r.status, 0) << c.language << r.err;
        EXPECT_EQ(r.err, "");
        std::istringstream lines(r.out);
        std::string line, first;
        std::getline(lines, first);
        EXPECT_EQ(first, c.first);
        std::vector<std::string> listed;
        for (lines.str(r.out); std::getline(lines, line);) {
            EXPECT_LE(characters(line), 80u) << line;
            if (line.rfind("  --", 0) == 0) listed.push_back(line);
        }
        ASSERT_EQ(listed.size(), std::size(options)) << r.out;
        for (size_t i = 0; i < listed.size(); ++i) {
            const std::string name = options[i];
            EXPECT_EQ(listed[i].compare(2, name.size() + 1, name + " "), 0) << listed[i];
            EXPECT_GT(listed[i].size(), 18u) << "no description: " << listed[i];
        }
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST(ExitStatus, ShowsWhetherTheModeAndItsOutputSucceeded) {
    const std::string version = "roomwell " ROOMWELL_VERSION "\n";
    const std::string full = ": No space left on device\n";
    const std::string en = "roomwell: cannot write the output" + full;
    const std::string el = "roomwell: η έξοδος δεν μπορεί να γραφτεί" + full;
    struct Case {
        std::vector<std::string> args;
        const char* language;
        Output where;
        int status; // -1: ended by `signal`
        int signal;
        std::string out; // when read
        std::string err;
    };
    const Case cases[] = {
        {{"--version"}, "en", Output::read, 0, 0, version, ""},
        {{"--version"}, "el", Output::read, 0, 0, version, ""},
        {{"--version", "--section", "apps"}, "en", Output::read, 0, 0, version, ""},
        {{"--info"}, "en", Output::full, 1, 0, "", en},
        {{"--info"}, "el", Output::full, 1, 0, "", el},
        {{"--version"}, "en", Output::full, 1, 0, "", en},
        {{"--help"}, "el", Output::full, 1, 0, "", el},
        {{"--junk"}, "en", Output::full, 1, 0, "", en},
        {{"--plan"}, "en", Output::full, 1, 0, "", en},
        // A reader that went away: silent, as any filter in a pipeline.
        {{"--info"}, "en", Output::closed, -1, SIGPIPE, "", ""},
        {{"--help"}, "el", Output::closed, -1, SIGPIPE, "", ""},
        {{"--junk"}, "en", Output::closed, -1, SIGPIPE, "", ""},
    };
    for (const Case& c : cases) {
        std::string shown = c.language;
        for (const std::string& a : c.args) shown += " " + a;
        shown += c.where == Output::full     ? " >/dev/full"
                 : c.where == Output::closed ? " | closed"
                                             : "";
        const ProgramResult r = run(c.args, c.language, c.where);
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.signal, c.signal) << shown;
        if (c.where == Output::read) {
            EXPECT_EQ(r.out, c.out) << shown;
        }
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

// A mistake on the command line is told on standard error, and standard output is
// exactly that of the same command without it; only --clean refuses to run.
TEST(Mistakes, AreToldOnStandardErrorAndLeaveTheOutputAlone) {
    const std::string unknown = "roomwell: unknown option ";
    const std::string noLimit = " is not a number; no limit applies\n";
    const std::string grace = " is not a number; the grace time of 3600 seconds applies\n";
    const std::string nothing = " is not a number; nothing was removed\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> same; // the command whose output it gives; none: no output
        int status;
        std::string err;
        const char* language = "en";
    };
    const Case cases[] = {
        {{"--info", "--clena"}, {"--info"}, 0, unknown + "'--clena'\n"},
        {{"--info", "--clena"}, {"--info"}, 0, "roomwell: άγνωστη επιλογή '--clena'\n", "el"},
        {{"-x", "--junk", "--JSON", "-"},
         {"--junk"},
         0,
         unknown + "'-x'\n" + unknown + "'--JSON'\n"},
        // The element after an option that takes a value is that value.
        {{"--junk", "--section", "-y", "--grace", "-5"}, {"--junk"}, 0, ""},
        {{"--help", "--bogus=1"}, {"--help"}, 0, unknown + "'--bogus=1'\n"},
        {{"--version", "-v"}, {"--version"}, 0, unknown + "'-v'\n"},
        {{"--plan", "--limit", "1O"}, {"--plan"}, 0, "roomwell: '--limit 1O'" + noLimit},
        {{"--plan", "--grace", "1h"}, {"--plan"}, 0, "roomwell: '--grace 1h'" + grace},
        {{"--plan", "--limit"},
         {"--plan"},
         0,
         "roomwell: '--limit' is not followed by a number; no limit applies\n"},
        {{"--plan", "--grace", "--limit", "5"},
         {"--plan", "--limit", "5"},
         0,
         "roomwell: '--grace --limit'" + grace},
        {{"--plan", "--limit", "+5", "--grace", "-5"}, {"--plan"}, 0, ""},
        {{"--plan", "--limit", "x", "--limit", "5"},
         {"--plan"},
         0,
         "roomwell: '--limit x'" + noLimit},
        // A real removal never runs wider than asked: nothing at all is done.
        {{"--clean", "--limit", "1O"}, {}, 2, "roomwell: '--limit 1O'" + nothing},
        {{"--plan", "--clean", "--limit", "1O"}, {}, 2, "roomwell: '--limit 1O'" + nothing},
        {{"--clean", "--grace", "1h", "--limit", "y"},
         {},
         2,
         "roomwell: '--grace 1h'" + nothing + "roomwell: '--limit y'" + nothing},
        {{"--clean", "--limit"},
         {},
         2,
         "roomwell: '--limit' is not followed by a number; nothing was removed\n"},
        {{"--clean", "--limit", "5", "--clena"},
         {"--clean", "--limit", "5"},
         0,
         unknown + "'--clena'\n"},
        {{"--clean", "--grace", "0", "--limit", "0"}, {"--clean", "--limit", "0"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string shown = c.language;
        for (const std::string& a : c.args) shown += " " + a;
        const Home home;
        const ProgramResult r = run(c.args, c.language, Output::read, home);
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        if (c.same.empty()) {
            EXPECT_EQ(r.out, "") << shown;
            continue;
        }
        const ProgramResult plain = run(c.same, c.language, Output::read, home);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err, "");
        EXPECT_FALSE(plain.out.empty());
        EXPECT_EQ(r.out, plain.out) << shown;
    }
}

// With no mode an unknown option is told and the window starts all the same; Qt's
// own options are Qt's.
TEST(Mistakes, WithoutAModeTheWindowStartsAfterTheWarning) {
    testing_support::Scratch home;
    const std::string runtime = home.dir("runtime");
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    pid_t child = -1;
    std::string err;
    ProgramRun r{
        .args = {"--clena", "-style", "Fusion", "--section", "apps", "-platform", "offscreen"},
        .home = home.path(),
        .env = {"LANGUAGE=en", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
                "XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
        .cleanEnvironment = true,
        .timeout = std::chrono::seconds(60)};
    r.started = [&](pid_t pid) { child = pid; };
    // Ended from here once the warning came, so it shows it was still running then.
    r.errors = [&](std::string_view piece) {
        err.append(piece);
        if (err.find('\n') != std::string::npos) ::kill(child, SIGTERM);
    };
    const ProgramResult result = runProgram(r);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM) << result.status << result.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              "roomwell: unknown option '--clena'\n");
    EXPECT_EQ(result.out, "");
}

// --watch on a folder that is not there says so, then watches for it: a folder made
// afterwards is watched and its departures are told.
TEST(Mistakes, WatchingAMissingFolderSaysSoAndWaitsForIt) {
    using namespace std::chrono_literals;
    testing_support::Scratch home, s;
    const std::string root = s / "later";
    std::string err;
    ProgramRun r{.args = {"--watch", root},
                 .home = home.path(),
                 .env = {"LANGUAGE=en"},
                 .timeout = std::chrono::seconds(60)};
    pid_t child = -1;
    r.started = [&](pid_t pid) { child = pid; };
    // Once it has said so, the folder appears with a document in it, which then goes.
    s.file("made/note.txt", 3);
    r.errors = [&](std::string_view piece) {
        err.append(piece);
        if (err.find('\n') == std::string::npos || err.find('\n') + 1 != err.size()) return;
        ASSERT_EQ(::rename((s / "made").c_str(), root.c_str()), 0);
        ASSERT_TRUE(watch_support::eventually([&] { return watch_support::watched(root, child); }));
        ASSERT_EQ(::unlink((root + "/note.txt").c_str()), 0);
    };
    const ProgramResult result = runProgram(r);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "roomwell: '" + root + "' does not exist; watching for it to appear\n");
    EXPECT_EQ(result.out, "LEFT [\"note.txt\"]\n");
}
