// The command line as scripts meet it, through the real binary: --help and
// --version, and the exit status when the output cannot be written.
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::runProgram;

namespace {

enum class Output { read, full, closed };

ProgramResult run(const std::vector<std::string>& args, const std::string& language, Output where) {
    testing_support::Scratch home;
    // A catalogue folder, so that --junk has a line to print.
    home.file(".npm/_cacache/index", 1000);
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
    "--plan", "--clean", "--grace N", "--limit N",      "--watch PATH", "--selftest", "--large",
    "--apps", "--info",  "--junk",    "--section NAME", "--help",       "--version"};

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
