// SPDX-License-Identifier: GPL-3.0-or-later
// The iCloud Drive view over one very large folder: the time from asking for the
// folder to the end of the list's first paint, and the memory the view adds, against
// a folder of 1,000 items so that the view's fixed cost and its cost per row come
// apart. The tree is measured with core::scan over a scratch home made under /tmp.
// Runs on Qt's offscreen platform; prints one "name value unit" line per figure.
//
//   bench_cloud_view [files=100000]
#include "bench/options.h"
#include "bench/rss.h"
#include "core/foundation.h"
#include "model/model.h"
#include "platform/fake.h"
#include "views/cloud_view.h"
#include "views/line_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using bench::rssBytes;

// Resident bytes once freed memory has gone back to the system.
long settledRss() {
    QCoreApplication::processEvents();
    malloc_trim(0);
    return rssBytes();
}

// Files of one block each, so every one of them is listed.
void fill(const std::string& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        const std::string p = dir + "/item " + std::to_string(i) + ".txt";
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        const char byte = 'x';
        if (write(fd, &byte, 1) != 1) std::perror(p.c_str());
        close(fd);
    }
}

// Counts paints of the list; a paint seen by the filter is over when the event loop
// call that delivered it returns.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Runs the event loop until the list has painted once more; milliseconds taken
// since `clock` started.
double untilPainted(PaintCounter& counter, QElapsedTimer& clock) {
    const int before = counter.paints;
    while (counter.paints == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(clock.nsecsElapsed()) / 1e6;
}

void line(const char* name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

struct Shown {
    double firstPaintMs;
    long addedBytes;    // resident bytes the view added, after its first paint
    long scrolledBytes; // and after scrolling to the end
    int rows;
};

// Opens the view on `folder` and takes the figures.
Shown show(model::Model& m, const std::string& folder) {
    m.setPath({folder});
    const long before = settledRss();
    PaintCounter counter;
    QElapsedTimer clock;
    clock.start();
    auto* view = new views::CloudView(m);
    views::UniformList* list = view->list()->view();
    list->viewport()->installEventFilter(&counter);
    view->resize(830, 644);
    view->show();
    Shown s{};
    s.firstPaintMs = untilPainted(counter, clock);
    s.rows = view->rows()->rowCount();
    s.addedBytes = settledRss() - before;
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    untilPainted(counter, clock);
    s.scrolledBytes = settledRss() - before;
    delete view;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const int files = int(bench::Options(argc, argv, {}, "[FILES]", 1).number(0, 100000, 1000));
    char tmpl[] = "/tmp/rw-bench-cloud-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string top = tmpl;
    // A home laid out as this host lays one out, before anything reads HOME; none of
    // the user's own XDG folders is reached.
    setenv("HOME", top.c_str(), 1);
    setenv("XDG_DATA_HOME", (top + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (top + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (top + "/.cache").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* d : {".config", ".cache"}) fs::create_directories(top + "/" + d);
    fill(core::cloudRoot() + "/Big", files);
    fill(core::cloudRoot() + "/Small", 1000);

    QApplication app(argc, argv);
    platform::FakeSystem sys;
    platform::FakeDesktop desktop;
    sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(true));
    model::Model m(sys, desktop);

    const long beforeTree = settledRss();
    QElapsedTimer clock;
    clock.start();
    m.rescan();
    while (m.measuring()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    line("scan_ms", double(clock.nsecsElapsed()) / 1e6, "ms");
    const long treeBytes = settledRss() - beforeTree;
    line("tree_bytes_per_item", double(treeBytes) / (files + 1000), "B");

    // Once for the fixed costs that come with the first view (fonts, styles).
    show(m, "Small");
    const Shown small = show(m, "Small");
    const Shown big = show(m, "Big");
    line("small_rows", small.rows, "rows");
    line("small_first_paint_ms", small.firstPaintMs, "ms");
    line("small_view_added_kb", small.addedBytes / 1024.0, "KiB");
    line("big_rows", big.rows, "rows");
    line("big_first_paint_ms", big.firstPaintMs, "ms");
    line("big_view_added_kb", big.addedBytes / 1024.0, "KiB");
    line("big_view_added_after_scroll_kb", big.scrolledBytes / 1024.0, "KiB");
    line("view_bytes_per_row", double(big.addedBytes - small.addedBytes) / (big.rows - small.rows),
         "B");

    // Entering the folder from the top of the tree, with the view already up.
    {
        m.setPath({});
        auto* view = new views::CloudView(m);
        PaintCounter counter;
        view->list()->view()->viewport()->installEventFilter(&counter);
        view->resize(830, 644);
        view->show();
        QElapsedTimer none;
        none.start();
        untilPainted(counter, none);
        QElapsedTimer enter;
        enter.start();
        m.setPath({"Big"});
        line("big_enter_first_paint_ms", untilPainted(counter, enter), "ms");
        delete view;
    }

    std::error_code ec;
    fs::remove_all(top, ec);
    return 0;
}
