// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/apps/flatpaks.h"

#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

extern char** environ;

namespace fs = std::filesystem;

namespace testing_support {

namespace {

constexpr const char* runtimeID = "org.rwtest.Tiny";

void writeText(const std::string& path, const std::string& text) {
    makeParents(path);
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void copyInto(const std::string& file, const std::string& dir) {
    fs::create_directories(dir);
    fs::copy_file(fs::canonical(file), dir + "/" + fs::path(file).filename().string(),
                  fs::copy_options::overwrite_existing);
}

// A 64x64 PNG of one colour.
void writeIcon(const std::string& path) {
    makeParents(path);
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0xE0, 0x60, 0x20));
    if (!image.save(QString::fromStdString(path), "PNG"))
        throw std::runtime_error("cannot write " + path);
}

} // namespace

std::string flatpakTool() {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string p = std::string(dir) + "/flatpak";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

std::vector<std::string> FlatpakPlaces::env() const {
    return {"HOME=" + home,
            "XDG_DATA_HOME=" + home + "/.local/share",
            "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache",
            "FLATPAK_SYSTEM_DIR=" + system,
            "FLATPAK_CONFIG_DIR=" + system + "-config"};
}

FlatpakPlaces processFlatpakPlaces() {
    const char* system = std::getenv("FLATPAK_SYSTEM_DIR");
    return {scratchHome(), system ? system : ""};
}

FlatpakRepo::FlatpakRepo() {
    if (flatpakTool().empty()) throw std::runtime_error("the flatpak tool is not installed");
    std::string tmpl = (fs::temp_directory_path() / "rw-flatpak-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    work_ = tmpl;
    // The runtime: its metadata names itself as runtime and SDK; its /usr holds a
    // shell and sleep with the libraries they load.
    const std::string rt = work_ + "/runtime";
    writeText(rt + "/metadata", std::string("[Runtime]\nname=") + runtimeID + "\nruntime=" +
                                    runtimeID + "/x86_64/1\nsdk=" + runtimeID + "/x86_64/1\n");
    fs::create_directories(rt + "/files");
    for (const char* tool : {"/bin/sh", "/bin/sleep"}) copyInto(tool, rt + "/usr/bin");
    copyInto("/lib/x86_64-linux-gnu/libc.so.6", rt + "/usr/lib/x86_64-linux-gnu");
    copyInto("/lib64/ld-linux-x86-64.so.2", rt + "/usr/lib64");
    flatpak({work_, work_ + "/none"}, {"build-export", "--runtime", work_ + "/repo", rt, "1"});
    // Apps are built against the runtime installed for the builder (HOME = the work folder).
    install({work_, work_ + "/none"}, "", false);
}

FlatpakRepo::~FlatpakRepo() {
    std::error_code ec;
    fs::remove_all(work_, ec);
}

std::string FlatpakRepo::flatpak(const FlatpakPlaces& places,
                                 const std::vector<std::string>& args) {
    ProgramRun run;
    run.program = flatpakTool();
    run.args = args;
    run.env = places.env();
    // An installing user other than root has Flatpak ask the system bus for parental
    // controls first, which a test machine may not run; this setting of Flatpak's own
    // test suite skips that check (and has no other effect on a user installation).
    run.env.push_back("FLATPAK_SYSTEM_HELPER_ON_SESSION=1");
    run.timeout = std::chrono::seconds(120);
    const ProgramResult r = runProgram(run);
    if (r.status != 0) {
        std::string cmd;
        for (const std::string& a : args) cmd += " " + a;
        throw std::runtime_error("flatpak" + cmd + " failed: " + r.err);
    }
    return r.out;
}

void FlatpakRepo::build(const FlatpakAppBuild& app) {
    const std::string dir = work_ + "/build-" + app.id + "-" + app.branch;
    fs::remove_all(dir);
    const FlatpakPlaces none{work_, work_ + "/none"};
    flatpak(none, {"build-init", dir, app.id, runtimeID, runtimeID, "1"});
    writeText(dir + "/files/bin/rw-sleep", "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(dir + "/files/bin/rw-sleep",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    if (app.payload > 0) writeFile(dir + "/files/share/payload", app.payload);
    if (!app.name.empty()) {
        std::string entry = "[Desktop Entry]\nType=Application\nName=" + app.name + "\n";
        if (!app.greekName.empty()) entry += "Name[el]=" + app.greekName + "\n";
        entry += "Exec=rw-sleep\nIcon=" + app.id + "\n";
        writeText(dir + "/files/share/applications/" + app.id + ".desktop", entry);
    }
    if (app.icon) writeIcon(dir + "/files/share/icons/hicolor/64x64/apps/" + app.id + ".png");
    flatpak(none, {"build-finish", dir, "--command=rw-sleep"});
    flatpak(none, {"build-export", work_ + "/repo", dir, app.branch});
}

void FlatpakRepo::install(const FlatpakPlaces& places, const std::string& id, bool system,
                          const std::string& branch) {
    if (system && geteuid() != 0) {
        // Another user than root installs into a system installation only through
        // Flatpak's system helper on the system bus. An installation's folder holds
        // all of its own, so the app goes into the user installation of a stand-in
        // home, and that folder is copied into the system installation's place.
        const FlatpakPlaces standIn{work_ + "/system-" +
                                        std::to_string(std::hash<std::string>{}(places.system)),
                                    work_ + "/none"};
        install(standIn, id, false, branch);
        fs::remove_all(places.system);
        fs::copy(standIn.home + "/.local/share/flatpak", places.system,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return;
    }
    const std::string scope = system ? "--system" : "--user";
    const std::string key = scope + (system ? places.system : places.home);
    if (std::find(ready_.begin(), ready_.end(), key) == ready_.end()) {
        flatpak(places, {"remote-add", scope, "--if-not-exists", "--no-gpg-verify", "rwtest",
                         work_ + "/repo"});
        flatpak(places, {"install", scope, "-y", "--noninteractive", "rwtest", runtimeID});
        ready_.push_back(key);
    }
    if (!id.empty())
        flatpak(places, {"install", scope, "-y", "--noninteractive", "rwtest",
                         "app/" + id + "/x86_64/" + branch});
}

std::vector<std::string> listedFlatpaks(FlatpakRepo& repo, const FlatpakPlaces& places,
                                        bool system) {
    std::istringstream in(repo.flatpak(
        places, {"list", system ? "--system" : "--user", "--app", "--columns=application"}));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

RunningFlatpak::RunningFlatpak(const FlatpakPlaces& places, const std::string& id) {
    // This process's environment with the places' settings in place of its own.
    const std::vector<std::string> mine = places.env();
    std::vector<std::string> env = mine;
    for (char** e = environ; *e; ++e) {
        const std::string_view setting(*e);
        const std::string_view name = setting.substr(0, setting.find('=') + 1);
        if (std::none_of(mine.begin(), mine.end(),
                         [&](const std::string& m) { return m.starts_with(name); }))
            env.emplace_back(setting);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string tool = flatpakTool();
    std::string arg0 = "flatpak", arg1 = "run", arg2 = id;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A process group of its own: flatpak leaves the sandbox's bwrap running when it
    // ends, and the group reaches them all.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, tool.c_str(), &actions, &attr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

RunningFlatpak::~RunningFlatpak() {
    if (pid_ <= 0) return;
    // bwrap stays in the group; the sandbox inside dies with it.
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

} // namespace testing_support
