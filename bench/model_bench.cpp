// SPDX-License-Identifier: GPL-3.0-or-later
// The application model over a large iCloud Drive: how long the main thread's event
// loop stalls while the model measures the tree, measures it again (the held tree is
// replaced) and runs a real removal pass over it, and what the held tree costs.
//
//   bench_model [--files N] [--folders N] [--home DIR] [--uploaded-every K] [--measures N]
//               [--open-check host]
//
// The tree lives under DIR's iCloud Drive folder and is reused when it is there;
// local copies that an earlier pass removed get their blocks back first. Every K-th
// file is marked uploaded for the simulated provider (1: all of them). The tree is
// measured N times (default 5): the first fills an empty model, each later one replaces
// the held tree; their figures are pooled. The pass asks only the simulated table
// whether a file is open, so it measures the pass without an open check;
// --open-check host adds the host's check (bench/open.sh compares the two).
#include "bench/options.h"
#include "bench/rss.h"
#include "core/foundation.h"
#include "model/model.h"
#include "platform/fake.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using model::Model;
using Field = Model::Field;

struct Options {
    long files = 300000;
    long folders = 15000;
    long uploadedEvery = 1;
    long measures = 5;
    bool hostOpenCheck = false;
    std::string home = "/tmp/roomwell-model-bench";
};

Options parse(int argc, char** argv) {
    Options o;
    const bench::Options given(
        argc, argv,
        {"--files", "--folders", "--uploaded-every", "--home", "--measures", "--open-check"},
        "[--files N] [--folders N] [--uploaded-every K] [--home DIR] "
        "[--measures N] [--open-check host|table]");
    o.files = given.number("--files", o.files, 1);
    o.folders = given.number("--folders", o.folders, 1);
    o.uploadedEvery = given.number("--uploaded-every", o.uploadedEvery, 1);
    o.measures = given.number("--measures", o.measures, 2);
    const std::string check = given.text("--open-check", "table");
    if (check != "host" && check != "table") given.fail("--open-check is host or table");
    o.hostOpenCheck = check == "host";
    // Everything it makes, its settings and temporary files too, stays in the home.
    o.home = bench::scratchFolder(given, given.text("--home", o.home), o.home);
    return o;
}

// Folders in groups of 100 under the iCloud Drive folder, files spread evenly.
constexpr long group = 100;
constexpr size_t fileBytes = 1000; // one block on the usual file systems

std::string folderPath(const std::string& cloud, long f) {
    return cloud + "/g" + std::to_string(f / group) + "/d" + std::to_string(f);
}

bool makeDir(const std::string& p) {
    return mkdir(p.c_str(), 0755) == 0 || errno == EEXIST;
}

// Builds the tree, or brings a present one back to downloaded: a file without blocks
// (its local copy removed) is written again. Its attributes stay.
void prepare(const Options& o, const std::string& cloud) {
    const std::string stamp = o.home + "/tree-" + std::to_string(o.files) + "-" +
                              std::to_string(o.folders) + "-" + std::to_string(o.uploadedEvery);
    const bool present = access(stamp.c_str(), F_OK) == 0;
    if (!present) {
        std::fprintf(stderr, "bench_model: building %ld files in %ld folders under %s\n", o.files,
                     o.folders, cloud.c_str());
        if (std::system(("rm -rf '" + o.home + "'").c_str()) != 0) std::exit(1);
        std::string p;
        for (const char* part : {"", "/Library", "/Library/Mobile Documents",
                                 "/Library/Mobile Documents/com~apple~CloudDocs", "/.config",
                                 "/.local", "/.local/share"})
            makeDir(o.home + part);
    }
    const std::string data(fileBytes, 'x');
    const auto t0 = Clock::now();
    long restored = 0;
    for (long f = 0; f < o.folders; ++f) {
        const std::string dir = folderPath(cloud, f);
        if (!present) {
            if (f % group == 0) makeDir(cloud + "/g" + std::to_string(f / group));
            makeDir(dir);
        }
        const long first = f * o.files / o.folders, end = (f + 1) * o.files / o.folders;
        for (long i = first; i < end; ++i) {
            const std::string file = dir + "/f" + std::to_string(i) + ".txt";
            struct stat st {};
            if (present && stat(file.c_str(), &st) == 0 && st.st_blocks > 0) continue;
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || pwrite(fd, data.data(), data.size(), 0) != ssize_t(data.size())) {
                std::perror(file.c_str());
                std::exit(1);
            }
            close(fd);
            if (!present) platform::FakeSystem::setUploaded(file, i % o.uploadedEvery == 0);
            ++restored;
        }
    }
    if (!present) std::ofstream(stamp) << "complete\n";
    // On disk, as a real tree is, so every run's pass starts from the same state.
    sync();
    std::fprintf(stderr, "bench_model: %s %ld files in %.1f s\n", present ? "restored" : "wrote",
                 restored, std::chrono::duration<double>(Clock::now() - t0).count());
}

// The simulated provider, optionally without the host's per-file walk of open files.
class BenchSystem : public platform::FakeSystem {
public:
    explicit BenchSystem(bool hostOpenCheck) : host_(hostOpenCheck) {}
    int openCount(const std::string& path) override {
        if (host_) return FakeSystem::openCount(path);
        std::lock_guard lock(mutex);
        return openPaths.count(path) ? 1 : 0;
    }

private:
    bool host_;
};

// Times every event the main thread handles; nested deliveries count in their outer one.
class TimedApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool r = QCoreApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        const Clock::time_point t0 = Clock::now();
        const bool r = QCoreApplication::notify(receiver, event);
        longest =
            std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        --depth_;
        return r;
    }
    double longest = 0; // ms, since the last reset

private:
    int depth_ = 0;
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The tick gaps and timings of one or more runs of a phase.
struct Stalls {
    std::vector<double> gaps; // ms beyond the interval, one per tick after the first
    double seconds = 0;       // the longest run
    double longestEventMs = 0;
    double mainCpuSeconds = 0; // the main thread's processor time, summed
    long progressLines = 0;
    int runs = 0;
    double worstGapMs = 0;    // the longest gap
    double worstGapCpuMs = 0; // of which the main thread was running

    void add(const Stalls& o) {
        gaps.insert(gaps.end(), o.gaps.begin(), o.gaps.end());
        seconds = std::max(seconds, o.seconds);
        longestEventMs = std::max(longestEventMs, o.longestEventMs);
        mainCpuSeconds += o.mainCpuSeconds;
        progressLines += o.progressLines;
        runs += o.runs;
        if (o.worstGapMs >= worstGapMs) {
            worstGapMs = o.worstGapMs;
            worstGapCpuMs = o.worstGapCpuMs;
        }
    }
    double quantile(double q) const {
        if (gaps.empty()) return 0;
        std::vector<double> g = gaps;
        const size_t i = std::min(g.size() - 1, size_t(double(g.size()) * q));
        std::nth_element(g.begin(), g.begin() + long(i), g.end());
        return std::max(0.0, g[i]);
    }
    double max() const {
        return gaps.empty() ? 0 : std::max(0.0, *std::max_element(gaps.begin(), gaps.end()));
    }
};

// Runs `action`, then the event loop until `done` holds, with a 1 ms timer on the main
// thread; a stall is the gap between two ticks minus the interval.
Stalls measure(TimedApp& app, Model& m, const std::function<void()>& action,
               const std::function<bool()>& done) {
    Stalls s;
    s.runs = 1;
    s.gaps.reserve(1 << 20);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    Clock::time_point prev;
    double prevCpu = 0;
    bool first = true;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double cpu = threadCpuSeconds();
        if (!first) {
            const double gap = std::chrono::duration<double, std::milli>(now - prev).count() - 1.0;
            s.gaps.push_back(gap);
            if (gap >= s.worstGapMs) {
                s.worstGapMs = gap;
                s.worstGapCpuMs = (cpu - prevCpu) * 1000.0;
            }
        }
        first = false;
        prev = now;
        prevCpu = cpu;
    });
    QEventLoop loop;
    auto c = QObject::connect(&m, &Model::changed, [&](Field f) {
        if (f == Field::progress) ++s.progressLines;
        if (done()) loop.quit();
    });
    tick.start();
    app.longest = 0;
    const double cpu0 = threadCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    action();
    if (!done()) loop.exec();
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.mainCpuSeconds = threadCpuSeconds() - cpu0;
    s.longestEventMs = app.longest;
    tick.stop();
    QObject::disconnect(c);
    return s;
}

// One phase in two lines: the stalls, then what the main thread did meanwhile.
void print(const char* what, const Stalls& s) {
    const double worst = s.max();
    std::printf("%-13s x%d  max stall %6.2f ms%s  p99 %5.2f ms  duration %7.2f s\n", what, s.runs,
                worst, worst < 20.0 ? "" : " (over 20 ms)", s.quantile(0.99), s.seconds);
    std::printf("%-17s main thread ran %.2f ms of the longest stall; longest event %.2f ms; "
                "busy %.2f s in all\n",
                "", s.worstGapCpuMs, s.longestEventMs, s.mainCpuSeconds);
}

void countNodes(const core::Node& n, long& nodes, long& names) {
    ++nodes;
    names += long(n.name().size()) + 1;
    for (const core::Node& c : n.children()) countNodes(c, nodes, names);
}

// Quiets the model's work until nothing is left running or queued.
void settle(Model& m) {
    for (int i = 0; i < 5; ++i) {
        m.waitForBackground();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    // The scratch home comes first: the home folder is read once, on first use.
    setenv("HOME", o.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (o.home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (o.home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (o.home + "/.cache").c_str(), 1);
    setenv("TMPDIR", o.home.c_str(), 1);
    const std::string cloud = o.home + "/Library/Mobile Documents/com~apple~CloudDocs";
    prepare(o, cloud);
    if (core::cloudRoot() != cloud) {
        std::fprintf(stderr, "bench_model: iCloud Drive is %s, not %s\n", core::cloudRoot().c_str(),
                     cloud.c_str());
        return 1;
    }

    TimedApp app(argc, argv);
    BenchSystem sys(o.hostOpenCheck);
    platform::FakeDesktop desk;
    Model m(sys, desk);
    std::printf("files %ld in %ld folders, 1 in %ld uploaded, open check %s, processors %ld\n",
                o.files, o.folders, o.uploadedEvery, o.hostOpenCheck ? "host" : "table",
                sysconf(_SC_NPROCESSORS_ONLN) > 0 ? long(sysconf(_SC_NPROCESSORS_ONLN)) : 0L);
    {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            std::printf("usable processors %d\n", CPU_COUNT(&set));
    }

    // The machine's own noise: the timer alone, nothing running.
    Stalls idle;
    {
        bool over = false;
        idle = measure(
            app, m,
            [&] {
                QTimer::singleShot(2000, [&] {
                    over = true;
                    m.setGone("");
                });
            },
            [&] { return over; });
    }

    const long before = bench::rssBytes();
    const Stalls first = measure(
        app, m, [&] { m.rescan(); }, [&] { return m.root() != nullptr && !m.measuring(); });
    settle(m);
    const long held = bench::rssBytes() - before;
    long nodes = 0, names = 0;
    countNodes(m.root()->root(), nodes, names);

    Stalls again;
    for (long i = 1; i < o.measures; ++i) {
        again.add(measure(
            app, m, [&] { m.rescan(); }, [&] { return !m.measuring(); }));
        settle(m);
    }

    // What freeing a whole tree costs wherever it happens.
    double freeMs = 0;
    {
        core::TreePtr tree = core::scan(cloud);
        const Clock::time_point t0 = Clock::now();
        tree.reset();
        freeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }

    const Stalls pass = measure(
        app, m, [&] { m.clean(0); }, [&] { return m.last().has_value() && !m.working(); });
    const core::Outcome outcome = *m.last();
    settle(m);

    print("idle", idle);
    print("measure", first);
    print("measure again", again);
    print("removal pass", pass);
    std::printf("pass removed %ld freed %lld waiting %ld refused %ld, %ld progress lines shown\n",
                long(outcome.removed), (long long)outcome.freed, long(outcome.notUploaded),
                long(outcome.refused), pass.progressLines);
    std::printf("freeing a tree of that size takes %.2f ms\n", freeMs);
    std::printf("tree held: %ld nodes, RSS delta %.1f bytes/node, tree %.1f bytes/node "
                "(%zu per node + names)\n",
                nodes, double(held) / double(nodes),
                double(nodes * long(sizeof(core::Node)) + names) / double(nodes),
                sizeof(core::Node));
    return 0;
}
