// SPDX-License-Identifier: GPL-3.0-or-later
// The host's Trash on hostile names and places: every move either lands the very
// item in the Trash with a record that gives back its path byte for byte, or is a
// clear error with nothing moved; nothing beside the item changes.
#include "platform/host.h"
#include "tests/support/scratch.h"
#include "tests/support/tree_digest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::HostSystem;
using testing_support::present;
using testing_support::Scratch;
using testing_support::treeDigest;
namespace fs = std::filesystem;

namespace {

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The freedesktop.org rule for a record's Path: every byte but the unreserved
// characters of a URI and "/" written as %XX.
std::string percentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string infoFolder(platform::System& sys) {
    return fs::path(sys.trashFolder()).parent_path().string() + "/info";
}

// The Path= value of the record of the trashed item, as written.
std::string pathLine(platform::System& sys, const std::string& trashed) {
    const std::string text =
        read(infoFolder(sys) + "/" + fs::path(trashed).filename().string() + ".trashinfo");
    const size_t at = text.find("\nPath=");
    if (at == std::string::npos) return {};
    return text.substr(at + 6, text.find('\n', at + 6) - at - 6);
}

// What the desktop's own tool writes for the same path, when it is installed: the
// Path= value of the record `gio trash` made for a fresh item at `origin`.
std::optional<std::string> gioPathLine(platform::System& sys, const std::string& origin,
                                       const std::string& except) {
    if (access("/usr/bin/gio", X_OK) != 0) return std::nullopt;
    testing_support::writeFile(origin, 3);
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/gio", "gio", "trash", origin.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("gio failed");
    const std::string stem = fs::path(origin).filename().string().substr(
        0, fs::path(origin).filename().string().find('.'));
    for (const auto& e : fs::directory_iterator(sys.trashFolder())) {
        const std::string p = e.path().string();
        if (p != except && e.path().filename().string().rfind(stem, 0) == 0 &&
            sys.trashOrigin(p) == origin) {
            return pathLine(sys, p);
        }
    }
    return std::string("no record");
}

// Runs body in a child process and gives back what it reports ("" when every check
// held); a child that does not end by itself reports that.
std::string inChild(const std::function<std::string()>& body) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        const std::string report = body();
        (void)!write(pipefd[1], report.data(), report.size());
        _exit(0);
    }
    close(pipefd[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "the child ended abnormally";
    return out;
}

TEST(HostTrash, EveryRecordGivesBackTheItemsOwnPath) {
    const auto file = [](const std::string& p, const std::string&) {
        testing_support::writeFile(p, 1234);
    };
    struct Case {
        std::string name;
        std::function<void(const std::string& path, const std::string& outside)> make;
        std::string lookalike; // a neighbour that a lossy conversion would pick instead
    };
    const Case cases[] = {
        {"report.pdf", file, {}},
        {"a%20b.txt", file, "a b.txt"},
        {"100% done.txt", file, {}},
        {"line\nbreak.txt", file, "line"},
        {"v\xe9"
         "deo.mkv",
         file,
         "v\xef\xbf\xbd"
         "deo.mkv"},
        {"σημείωση #1?.txt", file, {}},
        {"Folder.app",
         [](const std::string& p, const std::string&) {
             testing_support::writeFile(p + "/Contents/Info.plist", 10);
         },
         {}},
        {"shortcut",
         [](const std::string& p, const std::string& outside) { fs::create_symlink(outside, p); },
         {}},
    };
    HostSystem sys;
    for (const Case& c : cases) {
        Scratch s, outside;
        outside.file("keep/data.bin", 500);
        const std::string origin = s / ("Downloads/" + c.name);
        testing_support::makeParents(origin);
        c.make(origin, outside / "keep");
        s.file("Downloads/neighbour.txt", 10);
        if (!c.lookalike.empty()) s.file("Downloads/" + c.lookalike, 20);
        const uint64_t around = treeDigest(s.path(), origin);
        const uint64_t far = treeDigest(outside.path());
        const uint64_t itself = treeDigest(origin);

        const auto r = sys.trash(origin);
        ASSERT_TRUE(r) << c.name << ": " << r.error().description;
        ASSERT_FALSE(r.value().empty()) << c.name;
        EXPECT_FALSE(present(origin)) << c.name;
        EXPECT_EQ(fs::path(r.value()).parent_path(), sys.trashFolder()) << c.name;
        // The very item, of its kind, under its Trash name.
        EXPECT_EQ(sys.isSymbolicLink(r.value()), std::optional<bool>(c.name == "shortcut"))
            << c.name;
        EXPECT_EQ(treeDigest(r.value()), itself) << c.name;
        EXPECT_EQ(sys.trashOrigin(r.value()), std::optional<std::string>(origin)) << c.name;
        EXPECT_EQ(pathLine(sys, r.value()), percentEncoded(origin)) << c.name;
        EXPECT_EQ(treeDigest(s.path()), around) << c.name << ": something beside it changed";
        EXPECT_EQ(treeDigest(outside.path()), far) << c.name << ": something outside changed";
        if (const auto gio = gioPathLine(sys, origin, r.value()))
            EXPECT_EQ(*gio, pathLine(sys, r.value())) << c.name << ": not what gio trash writes";
        else
            std::cout << "[ note ] gio is not installed; records checked against the rule only\n";
    }
}

TEST(HostTrash, NamesTooLongForTheTrashAreRefusedWithNothingMoved) {
    struct Case {
        const char* why;
        std::string name;
        bool sameNameInTheTrash;
        // Refused before anything moves. A second copy's name in the Trash is
        // chosen by GIO as it moves the item, so that item goes there and is moved
        // back when its record cannot be written.
        bool refusedUpFront;
    };
    const Case cases[] = {
        {"its record's name exceeds a file name", std::string(250, 'n'), false, true},
        {"GIO's temporary record name exceeds a file name", std::string(239, 'm'), false, true},
        {"a second copy gets a longer name in the Trash", std::string(234, 'k') + ".bin", true,
         false},
    };
    HostSystem sys;
    const std::string home = fs::path(sys.trashFolder()).parent_path().string();
    fs::create_directories(home + "/files");
    fs::create_directories(home + "/info");
    for (const Case& c : cases) {
        Scratch s;
        const std::string origin = s.file(c.name, 777);
        if (c.sameNameInTheTrash) {
            const auto first = sys.trash(origin);
            ASSERT_TRUE(first) << c.why << ": " << first.error().description;
            s.file(c.name, 777);
        }
        const uint64_t trash = treeDigest(home);
        const uint64_t here = treeDigest(s.path());
        // An item moved there and back, or a record written and taken away, leaves
        // the same trees but not these events.
        const int events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(events, 0);
        for (const std::string& dir : {s.path(), home + "/files", home + "/info"})
            ASSERT_GE(inotify_add_watch(events, dir.c_str(),
                                        IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE),
                      0);
        const auto r = sys.trash(origin);
        char buf[4096];
        const ssize_t got = ::read(events, buf, sizeof buf);
        if (c.refusedUpFront) {
            EXPECT_LE(got, 0) << c.why << ": something moved or was made";
        }
        close(events);
        ASSERT_FALSE(r) << c.why;
        EXPECT_NE(r.error().description.find("couldn’t be moved to the Trash"), std::string::npos)
            << r.error().description;
        EXPECT_EQ(treeDigest(s.path()), here) << c.why << ": the item did not stay as it was";
        EXPECT_EQ(treeDigest(fs::path(sys.trashFolder()).parent_path().string()), trash)
            << c.why << ": the Trash changed";
    }
}

TEST(HostTrash, LandsInTheHomeTrashWithItsRecord) {
    Scratch s;
    const std::string f = s.file("docs/report.pdf", 1234);
    HostSystem sys;
    EXPECT_EQ(sys.trashFolder(), testing_support::scratchHome() + "/.local/share/Trash/files");
    auto r = sys.trash(f);
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_EQ(fs::path(r.value()).parent_path(), sys.trashFolder());
    EXPECT_FALSE(present(f));
    struct stat st {};
    ASSERT_EQ(lstat(r.value().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1234);
    const std::string info =
        read(infoFolder(sys) + "/" + fs::path(r.value()).filename().string() + ".trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + percentEncoded(f) + "\nDeletionDate=", 0), 0u)
        << info;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_FALSE(present(std::string(cwd) + "/files/report.pdf"));
}

TEST(HostTrash, ALinkGoesAsALinkAndAMissingItemFails) {
    Scratch s;
    Scratch outside;
    const std::string target = outside.file("big/target.bin", 500);
    const std::string link = s.link("shortcut", outside / "big");
    HostSystem sys;
    auto r = sys.trash(link);
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_TRUE(present(target));
    EXPECT_EQ(sys.isSymbolicLink(r.value()), std::optional<bool>(true));

    auto gone = sys.trash(s / "no-such-file");
    ASSERT_FALSE(gone);
    EXPECT_FALSE(gone.error().description.empty());
}

// Items on a file system of their own, mounted in a private mount namespace so
// nothing stays mounted: a tmpfs (a volume GIO keeps no trash on) and a bind mount
// of a folder of the home's file system (where the rename into the home trash
// crosses mounts). Each is refused with a clear error; the item stays, and neither
// the volume nor the home trash keeps anything of the attempt.
TEST(HostTrash, AVolumeWithoutATrashRefusesWithNothingMoved) {
    Scratch s;
    const std::string tmpfs = s.dir("volume");
    const std::string bind = s.dir("bound");
    const std::string source = s.dir("source");
    const std::string out = inChild([&] {
        std::string report;
        auto say = [&](const std::string& text) { report += text + "\n"; };
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", tmpfs.c_str(), "tmpfs", 0, "size=16m") != 0 ||
            mount(source.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            report = std::string("skip: ") + std::strerror(errno);
        } else {
            HostSystem sys;
            const std::string home = fs::path(sys.trashFolder()).parent_path().string();
            // The home trash exists already, as on any used desktop.
            fs::create_directories(home + "/files");
            fs::create_directories(home + "/info");
            for (const std::string& top : {tmpfs, bind}) {
                const std::string item = top + "/films/v\xe9"
                                               "deo 100%.mkv";
                testing_support::writeFile(item, 4096);
                const uint64_t volume = treeDigest(top), trash = treeDigest(home);
                const auto r = sys.trash(item);
                if (r)
                    say(top + ": moved to " + r.value());
                else if (r.error().description.find("couldn’t be moved to the Trash") ==
                         std::string::npos)
                    say(top + ": unclear error " + r.error().description);
                if (treeDigest(top) != volume) say(top + ": the volume changed");
                if (treeDigest(home) != trash) say(top + ": the home trash changed");
            }
        }
        return report;
    });
    if (out.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << "no private mount namespace here (" << out << ")";
    EXPECT_EQ(out, "");
}

// Items already in a trash, each with the record the Trash keeps for it: the home
// trash, whose records hold absolute paths only, and a volume's two trash forms,
// whose relative records start from the volume's top. Each item's origin is read
// from its own record, and the record goes when the item is deleted from there;
// a record beside a folder that is no trash stays. The volume is a tmpfs of its
// own where a private mount namespace can be made, else a scratch folder.
TEST(HostTrash, EachTrashReadsAndDropsTheRecordsOfItsItems) {
    Scratch s;
    EXPECT_EQ(inChild([&] {
                  std::string report;
                  const std::string top = s.dir("volume");
                  if (unshare(CLONE_NEWNS) == 0 &&
                      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
                      (void)mount("tmpfs", top.c_str(), "tmpfs", 0, "size=4m");
                  HostSystem sys;
                  const std::string home = fs::path(sys.trashFolder()).parent_path().string();
                  const std::string uid = std::to_string(geteuid());
                  // A volume's shared trash is a sticky folder everyone may write to.
                  fs::create_directories(top + "/.Trash");
                  chmod((top + "/.Trash").c_str(), 01777);
                  struct Case {
                      const char* what;
                      std::string trash; // holds files/ and info/
                      std::string path;  // the record's Path= value
                      std::optional<std::string> origin;
                      bool recordGoes;
                  };
                  const Case cases[] = {
                      {"home trash", home, "/data/report.pdf", "/data/report.pdf", true},
                      {"home trash, relative record", home, "data/report.pdf", std::nullopt, true},
                      {"volume's .Trash/$uid", top + "/.Trash/" + uid, "data/r%C3%A9sum%C3%A9.pdf",
                       top + "/data/résumé.pdf", true},
                      {"volume's .Trash/$uid, absolute record", top + "/.Trash/" + uid,
                       "/elsewhere/x.pdf", "/elsewhere/x.pdf", true},
                      {"volume's .Trash-$uid", top + "/.Trash-" + uid, "data/report.pdf",
                       top + "/data/report.pdf", true},
                      {"another user's .Trash/$uid", top + "/.Trash/" + uid + "0",
                       "data/report.pdf", std::nullopt, false},
                      {"a files folder of no trash", top + "/box", "data/report.pdf", std::nullopt,
                       false},
                  };
                  int n = 0;
                  for (const Case& c : cases) {
                      const std::string name = "item" + std::to_string(n++) + ".pdf";
                      const std::string item = c.trash + "/files/" + name;
                      const std::string record = c.trash + "/info/" + name + ".trashinfo";
                      testing_support::writeFile(item, 100);
                      testing_support::makeParents(record);
                      std::ofstream(record) << "[Trash Info]\nPath=" << c.path
                                            << "\nDeletionDate=2024-05-06T07:08:09\n";
                      const auto origin = sys.trashOrigin(item);
                      if (origin != c.origin)
                          report +=
                              std::string(c.what) + ": origin " + origin.value_or("none") + "\n";
                      if (const auto e = sys.removeFromTrash(item))
                          report += std::string(c.what) + ": " + e->description + "\n";
                      if (present(item)) report += std::string(c.what) + ": the item stayed\n";
                      if (present(record) == c.recordGoes)
                          report += std::string(c.what) + (c.recordGoes ? ": the record stayed\n"
                                                                        : ": the record went\n");
                  }
                  return report;
              }),
              "");
}

// Three items of the same name: the Trash keeps them side by side under the names
// "dup.txt", "dup.2.txt", "dup.3.txt", each with its own record, and deleting the
// middle one from there leaves the other two and their records.
TEST(HostTrash, ItemsOfTheSameNameLandSideBySide) {
    HostSystem sys;
    Scratch s;
    std::vector<std::string> origins, trashed;
    for (const char* dir : {"a", "b", "c"}) {
        origins.push_back(s.file(std::string(dir) + "/dup.txt", 10 + dir[0]));
        const auto r = sys.trash(origins.back());
        ASSERT_TRUE(r) << r.error().description;
        trashed.push_back(r.value());
    }
    std::vector<std::string> names;
    for (const std::string& t : trashed) names.push_back(fs::path(t).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"dup.txt", "dup.2.txt", "dup.3.txt"}));
    for (size_t i = 0; i < trashed.size(); ++i) {
        EXPECT_EQ(sys.trashOrigin(trashed[i]), std::optional<std::string>(origins[i])) << i;
        EXPECT_EQ(fs::file_size(trashed[i]), uintmax_t(10 + "abc"[i])) << i;
    }
    EXPECT_EQ(sys.removeFromTrash(trashed[1]), std::nullopt);
    EXPECT_FALSE(present(trashed[1]));
    EXPECT_FALSE(present(infoFolder(sys) + "/dup.2.txt.trashinfo"));
    for (size_t i : {0u, 2u})
        EXPECT_EQ(sys.trashOrigin(trashed[i]), std::optional<std::string>(origins[i])) << i;
    for (size_t i : {0u, 2u}) EXPECT_EQ(sys.removeFromTrash(trashed[i]), std::nullopt);
}

} // namespace
