// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace testing_support {

// Builds real files under a fresh temporary folder and removes them when the Scratch goes. The
// member functions append their relative path to path_ with a plain "/", so even one with a
// leading slash stays below it, and parents are created on the way. enterScratchHome keeps a
// pointer to one such folder and redirects the environment to it; scratchHome works only after
// that call and while that Scratch lives. Failures to create a file or folder throw, whereas
// cleanup goes on past errors.
Scratch::Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "rw-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

Scratch::~Scratch() {
    std::error_code ec;
    // Restore permissions that a test took away, so everything can go.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The chmod comes before increment opens the folder, so one with mode 000 can still be
        // entered. Links are left out because chmod follows them and could change a folder
        // outside.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    // The top folder is not among the walked entries. If a test closed it, the walk above saw
    // nothing, and the one in the loop below does the work.
    chmod(path_.c_str(), 0700);
    for (int i = 0; i < 3; ++i) {
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
        fs::remove_all(path_, ec);
        if (!ec) break;
    }
}

void makeParents(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
}

std::string Scratch::dir(const std::string& rel) const {
    const std::string p = path_ + "/" + rel;
    fs::create_directories(p);
    return p;
}

void writeFile(const std::string& p, int64_t size) {
    makeParents(p);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    std::vector<char> chunk(1 << 16, 'x');
    int64_t left = size;
    while (left > 0) {
        // Writes go in pieces of at most 64 KiB: a size of 100000 takes 65536 and then 34464
        // bytes, if each write is complete.
        ssize_t n = write(fd, chunk.data(), size_t(std::min<int64_t>(left, int64_t(chunk.size()))));
        if (n <= 0) break;
        left -= n;
    }
    // File systems that delay allocation may count no blocks for new data until it is flushed, so
    // st_blocks could still be too low without this.
    fsync(fd);
    close(fd);
}

std::string Scratch::file(const std::string& rel, int64_t size) const {
    const std::string p = path_ + "/" + rel;
    writeFile(p, size);
    return p;
}

std::string Scratch::sparse(const std::string& rel, int64_t size) const {
    const std::string p = path_ + "/" + rel;
    makeParents(p);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    if (ftruncate(fd, size) != 0) throw std::runtime_error("ftruncate");
    close(fd);
    return p;
}

std::string Scratch::allocated(const std::string& rel, int64_t size) const {
    const std::string p = path_ + "/" + rel;
    allocateFile(p, size);
    return p;
}

void allocateFile(const std::string& p, int64_t size) {
    makeParents(p);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    // Returns the error number instead of setting errno. A size of 0 is refused with EINVAL and so
    // throws.
    const int rc = posix_fallocate(fd, 0, size);
    close(fd);
    if (rc != 0) throw std::runtime_error("fallocate " + p);
}

// The target is stored as given: it may dangle, and a relative one counts from the link's own
// folder. Something already at the path makes symlink fail, and this throws.
std::string Scratch::link(const std::string& rel, const std::string& target) const {
    const std::string p = path_ + "/" + rel;
    makeParents(p);
    if (symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink " + p);
    return p;
}

bool present(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

int64_t realNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

void setTimes(const std::string& path, int64_t atime, int64_t mtime) {
    timespec ts[2] = {{atime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

namespace {
Scratch* homeScratch = nullptr;
}

const std::string& scratchHome() {
    return homeScratch->path();
}

void enterScratchHome(Scratch& home) {
    homeScratch = &home;
    for (const char* d :
         {".cache", ".config", ".local/share", "Library/Mobile Documents/com~apple~CloudDocs",
          "Applications", "Downloads", "Documents"})
        home.dir(d);
    // Every XDG folder of the real user is replaced, so nothing can reach them.
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() + "/.cache").c_str(), 1);
    // Nor the machine's Flatpak system installations: a scratch one, empty until a
    // test installs into it, and no configured installations besides.
    static Scratch flatpak;
    // The static folder is made on the first call and lasts until the process exits; system and
    // system-config inside it are only named here, not created.
    setenv("FLATPAK_SYSTEM_DIR", (flatpak.path() + "/system").c_str(), 1);
    setenv("FLATPAK_CONFIG_DIR", (flatpak.path() + "/system-config").c_str(), 1);
}

} // namespace testing_support
