// SPDX-License-Identifier: GPL-3.0-or-later
// What `cmake --install` puts on a desktop, installed into a scratch prefix and
// checked file by file with the desktop's own validators; and the Debian package
// made of the same install.
#include "model/section.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::runProgram;
namespace fs = std::filesystem;

namespace {

const std::string id = "app.roomwell.Roomwell";
const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

std::string env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) ADD_FAILURE() << name << " is not set";
    return v ? v : "/nonexistent";
}

// A program of the system by name, found in /usr/bin or /bin.
std::string tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    ADD_FAILURE() << name << " is not installed (./test.sh installs it)";
    return "/nonexistent/" + name;
}

ProgramResult runTool(const std::string& name, std::vector<std::string> args,
                      std::vector<std::string> extra = {}) {
    ProgramRun run{.args = std::move(args), .program = tool(name), .env = std::move(extra)};
    run.timeout = std::chrono::minutes(3);
    return runProgram(run);
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The options --help lists, by name: "--grace N" gives "--grace".
std::vector<std::string> helpOptions(const std::string& help) {
    std::vector<std::string> out;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  --", 0) == 0) out.push_back(line.substr(2, line.find(' ', 2) - 2));
    return out;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new testing_support::Scratch;
        const ProgramResult r =
            runProgram({.args = {"--install", env("ROOMWELL_BUILD_DIR"), "--prefix", prefix()},
                        .program = env("CMAKE_COMMAND")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    static std::string prefix() { return prefix_->path(); }
    static std::string at(const std::string& rel) { return prefix() + "/" + rel; }
    static std::string icon(int size) {
        return at("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                  "/apps/" + id + ".png");
    }

    // The installed program with an empty environment: no display, no HOME of ours.
    static ProgramResult roomwell(const std::string& option) {
        testing_support::Scratch home;
        return runProgram({.args = {option},
                           .program = at("bin/roomwell"),
                           .home = home.path(),
                           .env = {"LANGUAGE=en", "PATH=/usr/bin:/bin"},
                           .cleanEnvironment = true});
    }

private:
    static testing_support::Scratch* prefix_;
};

testing_support::Scratch* Installed::prefix_ = nullptr;

TEST_F(Installed, EveryFileIsWhereTheDesktopLooksForIt) {
    struct Case {
        std::string path;
        bool executable;
    };
    std::vector<Case> cases = {
        {"bin/roomwell", true},
        {"libexec/roomwell/roomwell-window.so", false},
        {"share/applications/" + id + ".desktop", false},
        {"share/metainfo/" + id + ".metainfo.xml", false},
        {"share/man/man1/roomwell.1.gz", false},
        {"share/doc/roomwell/copyright", false},
        {"share/doc/roomwell/changelog.gz", false},
        {"share/bash-completion/completions/roomwell", false},
        {"share/icons/hicolor/scalable/apps/" + id + ".svg", false},
    };
    for (int size : iconSizes) cases.push_back({icon(size).substr(prefix().size() + 1), false});
    std::set<std::string> expected;
    for (const Case& c : cases) {
        expected.insert(c.path);
        struct stat st {};
        ASSERT_EQ(lstat(at(c.path).c_str(), &st), 0) << c.path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.path;
        EXPECT_EQ((st.st_mode & 0111) != 0, c.executable) << c.path;
        EXPECT_GT(st.st_size, 0) << c.path;
    }
    // Nothing else: no test, benchmark or build tool among them.
    for (const auto& e : fs::recursive_directory_iterator(prefix())) {
        if (e.is_directory()) continue;
        EXPECT_EQ(expected.count(e.path().string().substr(prefix().size() + 1)), 1u) << e.path();
    }
}

TEST_F(Installed, TheProgramRunsFromThePrefixWithoutADisplay) {
    ProgramResult r = roomwell("--version");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "roomwell " ROOMWELL_VERSION "\n");
    r = roomwell("--help");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Usage: roomwell", 0), 0u) << r.out;
    // The window is a part of its own, found where it was installed: the message
    // without a display comes from it.
    r = roomwell("--login-item");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("roomwell: no graphical display", 0), 0u) << r.err;
}

TEST_F(Installed, TheDesktopEntryAndTheMetainfoPassTheirValidators) {
    const std::string desktop = at("share/applications/" + id + ".desktop");
    ProgramResult r = runTool("desktop-file-validate", {desktop});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "") << "not even a hint";
    const std::string entry = read(desktop);
    // It starts the installed program by name and shows the installed icon.
    EXPECT_NE(entry.find("\nExec=roomwell\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + id + "\n"), std::string::npos) << entry;

    const std::string metainfo = at("share/metainfo/" + id + ".metainfo.xml");
    r = runTool("appstreamcli", {"validate", "--no-net", metainfo});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string info = read(metainfo);
    for (const std::string& part :
         {"<id>" + id + "</id>", "<launchable type=\"desktop-id\">" + id + ".desktop</launchable>",
          std::string("<release version=\"" ROOMWELL_VERSION "\""), std::string("<screenshot "),
          std::string("<binary>roomwell</binary>")})
        EXPECT_NE(info.find(part), std::string::npos) << part;
}

// A desktop ties a window to its entry by the window's X11 class: the installed
// program's window, on a virtual X display, has the class the entry names.
TEST_F(Installed, TheWindowsClassIsTheOneTheDesktopEntryNames) {
    const std::string entry = read(at("share/applications/" + id + ".desktop"));
    const size_t key = entry.find("\nStartupWMClass=");
    ASSERT_NE(key, std::string::npos) << entry;
    const size_t start = key + std::strlen("\nStartupWMClass=");
    const std::string wmClass = entry.substr(start, entry.find('\n', start) - start);

    testing_support::Scratch home;
    const std::string runtime = home.dir("runtime");
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    // A virtual X display of its own: the server picks a free number itself and writes
    // it once it takes connections (xvfb-run -a picks one before its server starts,
    // so tests starting displays side by side can pick the same one). Then the
    // program's window as xwininfo lists it: ("instance" "class"), polled for at most
    // 60 seconds; the program and the server are ended once it is seen.
    const std::string script =
        "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>\"$HOME/display\" "
        "2>\"$HOME/xvfb.log\" & x=$!; i=0; "
        "while [ ! -s \"$HOME/display\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; "
        "export DISPLAY=:$(cat \"$HOME/display\"); "
        "\"$0\" & pid=$!; i=0; while [ $i -lt 600 ]; do "
        "w=$(xwininfo -root -tree | grep -o '(\"[^\"]*\" \"[^\"]*\")' | head -n 1); "
        "if [ -n \"$w\" ]; then echo \"$w\"; kill $pid; wait $pid; kill $x; exit 0; fi; "
        "sleep 0.1; i=$((i+1)); done; kill $pid; kill $x; cat \"$HOME/xvfb.log\" >&2; exit 1";
    ProgramRun run{.args = {"-c", script, at("bin/roomwell")},
                   .program = tool("sh"),
                   .home = home.path(),
                   .env = {"LANGUAGE=en", "XDG_RUNTIME_DIR=" + runtime,
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
                   .unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                   .timeout = std::chrono::minutes(2)};
    const ProgramResult r = runProgram(run);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "(\"roomwell\" \"" + wmClass + "\")\n");
}

// Each bitmap is the drawing at its size: a transparent corner, the blue tile below
// the cloud, the white cloud in the middle.
TEST_F(Installed, TheIconHasEverySizeAndTheScalableOneIsTheSameDrawing) {
    for (int size : iconSizes) {
        const QImage image(QString::fromStdString(icon(size)));
        ASSERT_FALSE(image.isNull()) << size;
        EXPECT_EQ(image.width(), size);
        EXPECT_EQ(image.height(), size);
        EXPECT_TRUE(image.hasAlphaChannel()) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        const QRgb tile = image.pixel(size / 2, size * 9 / 10);
        EXPECT_EQ(qAlpha(tile), 255) << size;
        EXPECT_GT(qBlue(tile), qRed(tile) + 60) << size;
        const QRgb cloud = image.pixel(size / 2, size * 58 / 100);
        EXPECT_GT(qRed(cloud) + qGreen(cloud) + qBlue(cloud), 3 * 235) << size;
    }
    // The SVG drawn by another renderer matches the bitmaps: at its own size but for
    // the rounding of edges; smaller, the bitmap keeps its tile a whole pixel in from
    // the edge, so the outer pixels are left out and its corners differ a little. A
    // missing cloud or a wrong colour is ten times the difference allowed.
    struct Case {
        int size, rim;
        double allowed; // mean difference per channel, out of 255
    };
    for (const auto [size, rim, allowed] : {Case{512, 0, 1.0}, Case{64, 2, 4.0}}) {
        testing_support::Scratch out;
        const std::string png = out / "svg.png";
        const ProgramResult r =
            runTool("rsvg-convert", {"-w", std::to_string(size), "-h", std::to_string(size), "-o",
                                     png, at("share/icons/hicolor/scalable/apps/" + id + ".svg")});
        ASSERT_EQ(r.status, 0) << r.err;
        const QImage svg =
            QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32);
        const QImage bitmap =
            QImage(QString::fromStdString(icon(size))).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(svg.size(), bitmap.size());
        double difference = 0;
        for (int y = rim; y < size - rim; ++y)
            for (int x = rim; x < size - rim; ++x) {
                const QRgb a = svg.pixel(x, y), b = bitmap.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            }
        const int side = size - 2 * rim;
        EXPECT_LT(difference / (side * side * 4.0), allowed) << size;
    }
}

TEST_F(Installed, TheManualPageAndTheCompletionKnowEveryOptionOfHelp) {
    const std::vector<std::string> options = helpOptions(roomwell("--help").out);
    ASSERT_FALSE(options.empty());
    const ProgramResult unpacked = runTool("gzip", {"-dc", at("share/man/man1/roomwell.1.gz")});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const std::string page = unpacked.out;
    EXPECT_EQ(page.rfind(".TH ROOMWELL 1 ", 0), 0u);
    EXPECT_NE(page.find("\"roomwell " ROOMWELL_VERSION "\""), std::string::npos);
    for (const char* section : {".SH OPTIONS", ".SH EXIT STATUS", ".SH FILES"})
        EXPECT_NE(page.find(section), std::string::npos) << section;
    for (const std::string& o : options) {
        // In the page's own markup a hyphen is "\-".
        std::string marked;
        for (char c : o) marked += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_TRUE(page.find("\n.B " + marked) != std::string::npos ||
                    page.find("\n.BI " + marked) != std::string::npos)
            << o;
    }

    // What bash offers after "roomwell --" and after "roomwell --section ".
    auto complete = [&](const std::string& words, int current) {
        const ProgramResult r =
            runTool("bash", {"-c",
                             "source \"$0\"; COMP_WORDS=(" + words +
                                 "); COMP_CWORD=" + std::to_string(current) +
                                 "; _roomwell; printf '%s\\n' \"${COMPREPLY[@]}\"",
                             at("share/bash-completion/completions/roomwell")});
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> offered;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) offered.insert(line);
        return offered;
    };
    EXPECT_EQ(complete("roomwell --", 1), std::set<std::string>(options.begin(), options.end()));
    std::set<std::string> sections;
    for (model::Section s : model::allSections) sections.insert(std::string(model::rawValue(s)));
    EXPECT_EQ(complete("roomwell --section ''", 2), sections);
}

// The package holds exactly the install under /usr, and its dependencies (found by
// dpkg-shlibdeps, and those loaded at run time) are met on this Debian system.
TEST(Package, TheDebianPackageInstallsWhatTheInstallInstalls) {
    testing_support::Scratch out;
    ProgramResult r = runProgram({.args = {"-G", "DEB", "-B", out.path(), "--config",
                                           env("ROOMWELL_BUILD_DIR") + "/CPackConfig.cmake"},
                                  .program = env("CPACK_COMMAND"),
                                  .timeout = std::chrono::minutes(3)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string package;
    for (const auto& e : fs::directory_iterator(out.path()))
        if (e.path().extension() == ".deb") package = e.path().string();
    ASSERT_FALSE(package.empty()) << r.out;

    r = runTool("dpkg-deb", {"--field", package, "Package", "Version", "Depends"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Package: roomwell\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Version: " ROOMWELL_VERSION "\n"), std::string::npos) << r.out;
    for (const char* dependency : {"libqt6widgets6", "libqt6dbus6", "libplist", "libglib2.0-0",
                                   "libc6", "qt6-qpa-plugins", "libflatpak0"})
        EXPECT_NE(r.out.find(dependency), std::string::npos) << dependency << "\n" << r.out;

    r = runTool("dpkg-deb", {"--contents", package});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& path :
         {std::string("./usr/bin/roomwell\n"), "./usr/share/applications/" + id + ".desktop\n",
          "./usr/share/metainfo/" + id + ".metainfo.xml\n",
          "./usr/share/icons/hicolor/scalable/apps/" + id + ".svg\n",
          "./usr/share/icons/hicolor/512x512/apps/" + id + ".png\n",
          std::string("./usr/share/man/man1/roomwell.1.gz\n"),
          std::string("./usr/share/doc/roomwell/copyright\n"),
          std::string("./usr/share/doc/roomwell/changelog.gz\n"),
          std::string("./usr/share/bash-completion/completions/roomwell\n")})
        EXPECT_NE(r.out.find(path), std::string::npos) << path;

    // Debian's own checker: no error and no warning (informational tags may stay).
    r = runTool("lintian", {"--no-cfg", "--fail-on", "error,warning", package});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream tags(r.out);
    for (std::string line; std::getline(tags, line);)
        EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;

    // Simulated against a copy of this machine's package state with roomwell left
    // out, so the answer is what installing the package needs whether or not it is
    // installed here already; the machine's own state is only read.
    std::string status;
    {
        const std::string all = read("/var/lib/dpkg/status");
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find("\n\n", at);
            end = end == std::string::npos ? all.size() : end + 2;
            if (all.compare(at, 18, "Package: roomwell\n") != 0) status += all.substr(at, end - at);
            at = end;
        }
    }
    ASSERT_FALSE(status.empty());
    const std::string statusCopy = out / "dpkg-status";
    std::ofstream(statusCopy, std::ios::binary) << status;
    r = runTool("apt-get", {"-o", "Dir::State::status=" + statusCopy, "install", "--simulate",
                            "--no-install-recommends", package});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Inst roomwell "), std::string::npos) << r.out;
}

} // namespace
