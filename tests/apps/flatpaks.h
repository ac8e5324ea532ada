// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real Flatpak installations made offline for tests, with the flatpak tool: a tiny
// runtime made from scratch (a shell, sleep and the C library), apps built against
// it into a local repository, installed into a home's user installation or into a
// system installation (FLATPAK_SYSTEM_DIR).

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct FlatpakAppBuild {
    std::string id;
    std::string name{};      // the desktop entry's Name; no entry when empty
    std::string greekName{}; // its Name[el], when not empty
    int64_t payload = 0;     // bytes of a data file inside the app
    bool icon = false;       // exports a 64x64 PNG icon named after the ID
    std::string branch = "stable";
};

// Where apps get installed: a home (its user installation in .local/share/flatpak)
// and a system installation's folder.
struct FlatpakPlaces {
    std::string home;
    std::string system;
    // The settings a program needs to see these installations ("NAME=value").
    std::vector<std::string> env() const;
};

// The places the test process itself sees: its scratch HOME and FLATPAK_SYSTEM_DIR.
FlatpakPlaces processFlatpakPlaces();

class FlatpakRepo {
public:
    // Makes the runtime and a repository holding it in a scratch folder.
    FlatpakRepo();
    ~FlatpakRepo();
    FlatpakRepo(const FlatpakRepo&) = delete;
    FlatpakRepo& operator=(const FlatpakRepo&) = delete;

    // Builds the app and exports it into the repository.
    void build(const FlatpakAppBuild& app);
    // Installs a built app (with the runtime, the first time) into the user
    // installation of places.home, or into places.system; an empty ID installs the
    // runtime alone. Another user than root gets a copy of a user installation in
    // the system installation's place.
    void install(const FlatpakPlaces& places, const std::string& id, bool system,
                 const std::string& branch = "stable");
    // The flatpak tool's standard output for these arguments under these places;
    // a failure throws with its error output.
    std::string flatpak(const FlatpakPlaces& places, const std::vector<std::string>& args);

private:
    std::string work_;
    std::vector<std::string> ready_; // installations that have the remote and the runtime
};

// The app IDs `flatpak list --app` shows for the user or the system installation.
std::vector<std::string> listedFlatpaks(FlatpakRepo& repo, const FlatpakPlaces& places,
                                        bool system);

// `flatpak run` of an app whose command sleeps, until destroyed; started() is false
// where this host cannot run a sandbox (no user namespaces for bwrap).
class RunningFlatpak {
public:
    RunningFlatpak(const FlatpakPlaces& places, const std::string& id);
    ~RunningFlatpak();
    RunningFlatpak(const RunningFlatpak&) = delete;
    RunningFlatpak& operator=(const RunningFlatpak&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The flatpak tool's path; empty when it is not installed.
std::string flatpakTool();

} // namespace testing_support
