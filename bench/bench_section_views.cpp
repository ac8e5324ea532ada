// SPDX-License-Identifier: GPL-3.0-or-later
// The apps and large-files lists with many rows: the time from handing the findings
// to the list to its first picture, and the heap the list adds over the findings
// themselves (per row: the difference between a long and a short list). Also the
// time of one search keystroke and of the 6-month toggle over the long list.
// Prints one "name value unit" line per figure. Runs on Qt's offscreen platform.
//
//   bench_section_views [rows=10000] [runs=15]
#include "bench/options.h"
#include "views/apps_view.h"
#include "views/large_view.h"
#include "views/line_list.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

size_t heapBytes() {
    const struct mallinfo2 i = mallinfo2();
    return i.uordblks + i.hblkhd;
}

std::vector<apps::InstalledApp> appList(int n) {
    std::vector<apps::InstalledApp> out;
    out.reserve(size_t(n));
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < n; ++i) {
        const std::string name = "Application Number " + std::to_string(i);
        out.push_back({"/Applications/" + name + ".app", name,
                       "com.example.app" + std::to_string(i), int64_t(n - i) * 1000000,
                       i % 3 ? std::optional<std::time_t>(now - i * 3600) : std::nullopt});
    }
    return out;
}

std::vector<large::BigFile> fileList(int n) {
    std::vector<large::BigFile> out;
    out.reserve(size_t(n));
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < n; ++i)
        out.push_back({"/home/user/Downloads/folder " + std::to_string(i % 50) + "/recording-" +
                           std::to_string(i) + ".mov",
                       int64_t(n - i) * 1000000 + 100000000, now - std::time_t(i) * 86400,
                       i % 7 == 0});
    return out;
}

struct Shown {
    double millis;
    long heap; // bytes the shown list holds over the findings
    int drawn; // rows painted for the first picture
};

// The list's delegate, counting the rows it paints.
class Counting : public views::LineDelegate {
public:
    using views::LineDelegate::LineDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        ++painted;
        views::LineDelegate::paint(p, o, i);
    }
    mutable int painted = 0;
};

// Makes a list over `source`, gives it the findings (`give`), shows it and waits
// for its first picture.
Shown show(views::LineSource* source, const std::function<void()>& give) {
    QCoreApplication::processEvents();
    const size_t before = heapBytes();
    QElapsedTimer t;
    t.start();
    auto* list = new views::LineList(source);
    auto* counting = new Counting(list->view());
    list->view()->setItemDelegate(counting);
    give();
    list->resize(820, 560);
    list->show();
    list->view()->viewport()->repaint();
    const double millis = double(t.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    const long heap = long(heapBytes()) - long(before);
    const int drawn = counting->painted;
    delete list;
    QCoreApplication::processEvents();
    return {millis, heap, drawn};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class Make> void report(const char* kind, int rows, int runs, Make make) {
    std::vector<double> times;
    Shown large{}, small{};
    make(rows); // warm-up: fonts, styles, caches
    for (int r = 0; r < runs; ++r) {
        large = make(rows);
        times.push_back(large.millis);
    }
    small = make(100);
    std::printf("%s_show_%d_median %.2f ms\n", kind, rows, median(times));
    std::printf("%s_show_%d_max %.2f ms\n", kind, rows,
                *std::max_element(times.begin(), times.end()));
    std::printf("%s_rows_drawn_%d %d rows\n", kind, rows, large.drawn);
    std::printf("%s_heap_%d %ld bytes\n", kind, rows, large.heap);
    std::printf("%s_heap_100 %ld bytes\n", kind, small.heap);
    std::printf("%s_heap_per_row %.1f bytes\n", kind,
                double(large.heap - small.heap) / (rows - 100));
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's notes about window features would drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type >= QtCriticalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const bench::Options given(argc, argv, {}, "[ROWS [RUNS]]", 2);
    const int rows = int(given.number(0, 10000, 200));
    const int runs = int(given.number(1, 15, 1));
    QApplication app(argc, argv);

    const std::vector<apps::InstalledApp> appsLong = appList(rows), appsShort = appList(100);
    report("apps", rows, runs, [&](int n) {
        auto* source = new views::AppRows;
        return show(source, [&] { source->setApps(n == 100 ? &appsShort : &appsLong); });
    });
    const std::vector<large::BigFile> filesLong = fileList(rows), filesShort = fileList(100);
    report("large", rows, runs, [&](int n) {
        auto* source = new views::LargeRows;
        return show(source, [&] {
            source->setFiles(n == 100 ? &filesShort : &filesLong, std::time(nullptr));
        });
    });

    // One keystroke of a search, and the toggle, over the long lists.
    {
        auto* source = new views::AppRows;
        views::LineList list(source);
        source->setApps(&appsLong);
        list.resize(820, 560);
        list.show();
        QElapsedTimer t;
        t.start();
        source->setQuery(QStringLiteral("númber 12"));
        list.view()->viewport()->repaint();
        std::printf("apps_search_%d %.2f ms (%d shown)\n", rows, double(t.nsecsElapsed()) / 1e6,
                    source->count());
    }
    {
        auto* source = new views::LargeRows;
        views::LineList list(source);
        source->setFiles(&filesLong, std::time(nullptr));
        list.resize(820, 560);
        list.show();
        QElapsedTimer t;
        t.start();
        source->setOld(true, std::time(nullptr));
        list.view()->viewport()->repaint();
        std::printf("large_old_toggle_%d %.2f ms (%d shown)\n", rows,
                    double(t.nsecsElapsed()) / 1e6, source->count());
    }
    return 0;
}
