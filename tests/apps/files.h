/*
 * Adds a plain directory listing and a simple Trash to whichever system class it is given as Base.
 * Moving an item renames it into the Trash folder under XDG_DATA_HOME, and no record of its origin
 * is written.
 */
#pragma once
// Listing and the Trash for tests while the host's own are not there yet.

#include "platform/system.h"

#include <cstdlib>
#include <filesystem>

namespace testing_support {

template <class Base> class WithFiles : public Base {
  public:
    std::vector<platform::DirEntry> contents(const std::string& dir) override {
        std::vector<platform::DirEntry> out;
        std::error_code ec;
        // The type is read without following links, so a link to a folder is not reported as a
        // folder.
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            out.push_back({e.path().string(),
                           e.symlink_status(ec).type() == std::filesystem::file_type::directory});
        return out;
    }
    platform::Result<std::string> trash(const std::string& path) override {
        std::filesystem::create_directories(trashFolder());
        std::string to = trashFolder() + "/" + std::filesystem::path(path).filename().string();
        // A dangling link counts as a taken name too. A second "a" becomes "a 2", then "a 3".
        for (int i = 2; std::filesystem::exists(std::filesystem::symlink_status(to)); ++i)
            to = trashFolder() + "/" + std::filesystem::path(path).filename().string() + " " +
                 std::to_string(i);
        std::error_code ec;
        std::filesystem::rename(path, to, ec);
        if (ec)
            return {std::nullopt,
                    platform::Error{"NSPOSIXErrorDomain", ec.value(), ec.message(), nullptr}};
        return {to, std::nullopt};
    }
    std::string trashFolder() override {
        // XDG_DATA_HOME must be set, since a string cannot be built from null.
        return std::string(getenv("XDG_DATA_HOME")) + "/Trash/files";
    }
};

} // namespace testing_support
