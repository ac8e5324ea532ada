// SPDX-License-Identifier: GPL-3.0-or-later
// The departure watcher over real file-system events, its event and settle steps
// over scripted events, and the host's serial queue.
#include "platform/fake.h"
#include "tests/support/scratch.h"
#include "tests/watch_support.h"
#include "watch/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using testing_support::Scratch;
using watch::Watcher;
using namespace watch_support;
using namespace std::chrono_literals;

namespace {

// One scenario over a real tree: root is <scratch>/root, with <scratch>/outside
// beside it as the place things are moved out to.
struct Scenario {
    const char* name;
    std::vector<std::string> files; // made under root before the watcher starts
    std::function<void(const std::string& root, const std::string& outside, Reports&)> act;
    std::vector<std::vector<std::string>> expected; // reports, paths relative to root
    // Runs after the files are made, before the watcher starts.
    std::function<void(const std::string& root, const std::string& outside)> before = {};
};

void unlinkOrFail(const std::string& p) {
    if (::unlink(p.c_str()) != 0) ADD_FAILURE() << "cannot delete " << p;
}

void waitWatched(const std::string& dir) {
    if (!eventually([&] { return watched(dir); })) ADD_FAILURE() << dir << " not watched";
}

// Moves a folder and a document, 20 times in a row, each time into a folder made a
// moment before: under the same name every other time, under another name otherwise.
void moveIntoNewFolders(const std::string& r) {
    std::string folder = r + "/Report.pages", doc = r + "/Essay.docx";
    for (int i = 0; i < 20; ++i) {
        const std::string made = r + "/new" + std::to_string(i);
        fs::create_directory(made);
        const std::string tag = i % 2 ? "" : "-" + std::to_string(i);
        const std::string f = made + "/Report" + tag + ".pages";
        const std::string d = made + "/Essay" + tag + ".docx";
        fs::rename(folder, f);
        fs::rename(doc, d);
        folder = f;
        doc = d;
    }
    unlinkOrFail(r + "/zz.txt");
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> list = {
        {"deleted document",
         {"a/report.pdf"},
         [](auto& r, auto&, auto&) { unlinkOrFail(r + "/a/report.pdf"); },
         {{"a/report.pdf"}}},
        {"moved to the Trash outside",
         {"b.docx"},
         [](auto& r, auto& o, auto&) { fs::rename(r + "/b.docx", o + "/Trash/b.docx"); },
         {{"b.docx"}}},
        {"renames and moves inside are not departures",
         {"c.txt", "sub/e.txt", "Folder/f.key", "zz.txt"},
         [](auto& r, auto&, auto&) {
             fs::rename(r + "/c.txt", r + "/d.txt");
             fs::rename(r + "/sub/e.txt", r + "/e.txt");
             fs::rename(r + "/Folder", r + "/sub/Renamed");
             unlinkOrFail(r + "/zz.txt");
         },
         {{"zz.txt"}}},
        {"a folder of 200 files is one path",
         [] {
             std::vector<std::string> f;
             for (int i = 0; i < 200; ++i) f.push_back("Photos/img" + std::to_string(i) + ".jpg");
             f.push_back("Photos/inner/deep.png");
             return f;
         }(),
         [](auto& r, auto&, auto&) { fs::remove_all(r + "/Photos"); },
         {{"Photos"}}},
        {"a safe save is not a departure",
         {"essay.docx", "zz.txt"},
         [](auto& r, auto&, auto&) {
             unlinkOrFail(r + "/essay.docx");
             std::ofstream(r + "/essay.docx") << "new text";
             unlinkOrFail(r + "/zz.txt");
         },
         {{"zz.txt"}}},
        {"hidden, temporary and other files are not documents",
         {"~$Report.docx", ".DS_Store", ".git/objects/ab/x.txt", ".git/HEAD.txt", ".cache/a.pdf",
          "notes.tmp", "notes.TXT", "Makefile"},
         [](auto& r, auto&, auto&) {
             for (const char* n :
                  {"~$Report.docx", ".DS_Store", ".git/objects/ab/x.txt", "notes.tmp", "Makefile"})
                 unlinkOrFail(r + "/" + n);
             fs::remove_all(r + "/.git");
             fs::remove_all(r + "/.cache");
             unlinkOrFail(r + "/notes.TXT");
         },
         {{"notes.TXT"}}},
        {"the watched folder itself is not a departure",
         {"x.txt"},
         [](auto& r, auto&, auto&) { fs::remove_all(r); },
         {{"x.txt"}}},
        {"two within the settle delay give one sorted report",
         {"b.md", "a.md"},
         [](auto& r, auto&, auto&) {
             unlinkOrFail(r + "/b.md");
             unlinkOrFail(r + "/a.md");
         },
         {{"a.md", "b.md"}}},
        {"two ten seconds apart give two reports",
         {"p.pdf", "q.pdf"},
         [](auto& r, auto&, Reports& reports) {
             const auto start = Clock::now();
             unlinkOrFail(r + "/p.pdf");
             reports.waitFor(1);
             std::this_thread::sleep_until(start + 10s);
             unlinkOrFail(r + "/q.pdf");
         },
         {{"p.pdf"}, {"q.pdf"}}},
        {"a renamed folder is watched under its new name",
         {"old/f.txt"},
         [](auto& r, auto&, auto&) {
             fs::rename(r + "/old", r + "/new");
             unlinkOrFail(r + "/new/f.txt");
         },
         {{"new/f.txt"}}},
        {"a folder moved out is no longer watched",
         {"proj/g.txt", "proj/h.txt", "zz.txt"},
         [](auto& r, auto& o, Reports& reports) {
             fs::rename(r + "/proj", o + "/proj");
             reports.waitFor(1);
             unlinkOrFail(o + "/proj/h.txt");
             unlinkOrFail(r + "/zz.txt");
         },
         {{"proj"}, {"zz.txt"}}},
        {"folders made or moved in are watched",
         {},
         [](auto& r, auto& o, auto&) {
             fs::create_directories(r + "/made/deep");
             std::ofstream(r + "/made/deep/k.txt") << "k";
             fs::create_directories(o + "/ext/inner");
             std::ofstream(o + "/ext/inner/m.csv") << "m";
             fs::rename(o + "/ext", r + "/ext");
             if (!eventually(
                     [&] { return watched(r + "/made/deep") && watched(r + "/ext/inner"); }))
                 ADD_FAILURE() << "new folders not watched";
             unlinkOrFail(r + "/made/deep/k.txt");
             unlinkOrFail(r + "/ext/inner/m.csv");
         },
         {{"ext/inner/m.csv", "made/deep/k.txt"}}},
        {"moves into folders made a moment before are renames",
         {"Report.pages/Data/a.txt", "Report.pages/b.png", "Essay.docx", "zz.txt"},
         [](auto& r, auto&, auto&) { moveIntoNewFolders(r); },
         {{"zz.txt"}}},
        {"a subtree moved into a new folder stays watched",
         {"proj/x.pdf", "proj/sub/y.pdf", "proj/keep.pdf", "zz1.txt", "zz2.txt"},
         [](auto& r, auto&, Reports& reports) {
             fs::create_directory(r + "/new");
             fs::rename(r + "/proj", r + "/new/proj");
             unlinkOrFail(r + "/zz1.txt");
             reports.waitFor(1);
             unlinkOrFail(r + "/new/proj/x.pdf");
             unlinkOrFail(r + "/new/proj/sub/y.pdf");
             reports.waitFor(2);
             unlinkOrFail(r + "/zz2.txt");
         },
         {{"zz1.txt"}, {"new/proj/sub/y.pdf", "new/proj/x.pdf"}, {"zz2.txt"}}},
        {"a folder moved in, moved with the folder holding it and out, that folder back",
         {"x.pdf", "A/S/s.pdf", "B/b.pdf", "C/c.pdf"},
         [](auto& r, auto& o, auto&) {
             fs::rename(r + "/x.pdf", r + "/A/S/x.pdf");
             fs::rename(r + "/A/S", r + "/B/S");
             fs::rename(r + "/B", r + "/C/B");
             fs::rename(r + "/C/B/S", o + "/S");
             fs::rename(r + "/C/B", r + "/B");
         },
         {{"C/B/S"}}},
        {"moved into a folder whose folder above moved away, and back once it left",
         {"x.pdf", "A/S/s.pdf", "B/b.pdf"},
         [](auto& r, auto& o, auto&) {
             fs::rename(r + "/x.pdf", r + "/A/S/x.pdf");
             fs::rename(r + "/A", r + "/B/A");
             fs::rename(r + "/B/A/S", o + "/S");
             fs::rename(r + "/B/A", r + "/A");
         },
         {{"B/A/S"}}},
        {"a root made 2 s after the start is watched",
         {},
         [](auto& r, auto&, auto&) {
             std::this_thread::sleep_for(2s); // the scenario itself: the root comes later
             fs::create_directories(r + "/sub");
             std::ofstream(r + "/sub/doc.pdf") << "d";
             waitWatched(r + "/sub");
             unlinkOrFail(r + "/sub/doc.pdf");
         },
         {{"sub/doc.pdf"}},
         [](auto& r, auto&) { fs::remove_all(r); }},
        {"a root that is a link is watched where it leads",
         {"a.pdf", "in/b.key"},
         [](auto& r, auto&, auto&) {
             unlinkOrFail(r + "/a.pdf");
             unlinkOrFail(r + "/in/b.key");
         },
         {{"a.pdf", "in/b.key"}},
         [](auto& r, auto& o) {
             fs::rename(r, o + "/real");
             fs::create_directory_symlink(o + "/real", r);
         }},
        {"a root linked to a folder not there yet is watched once it is",
         {},
         [](auto& r, auto& o, auto&) {
             fs::create_directories(o + "/later/sub");
             std::ofstream(o + "/later/sub/c.pdf") << "c";
             waitWatched(r + "/sub");
             unlinkOrFail(r + "/sub/c.pdf");
         },
         {{"sub/c.pdf"}},
         [](auto& r, auto& o) {
             fs::remove_all(r);
             fs::create_directory_symlink(o + "/later", r);
         }},
        {"a root deleted and made again is watched again",
         {"old.tmp"},
         [](auto& r, auto&, auto&) {
             fs::remove_all(r);
             fs::create_directory(r);
             std::ofstream(r + "/again.pdf") << "a";
             waitWatched(r);
             unlinkOrFail(r + "/again.pdf");
         },
         {{"again.pdf"}}},
    };
    return list;
}

struct Outcome {
    std::vector<Report> reports;
    // When the scenario began its last part: its start, or the end of its last wait
    // for a report. The last report's first departure comes after it.
    Clock::time_point lastPart;
};

} // namespace

// Every scenario runs at once, each with its own watcher and tree, so the whole set
// takes about as long as the longest one.
TEST(Watcher, RealEventsOfEveryScenario) {
    platform::HostSystem sys;
    const auto& list = scenarios();
    std::vector<std::future<Outcome>> running;
    std::vector<std::unique_ptr<Scratch>> trees;
    for (const Scenario& sc : list) {
        trees.push_back(std::make_unique<Scratch>());
        Scratch& s = *trees.back();
        s.dir("root");
        s.dir("outside/Trash");
        for (const std::string& f : sc.files) s.file("root/" + f, 10);
        if (sc.before) sc.before(s / "root", s / "outside");
        running.push_back(std::async(std::launch::async, [&sys, &sc, &s] {
            Reports reports;
            const std::string root = s / "root";
            Outcome out;
            {
                Watcher watcher(sys, root, reports.sink());
                watcher.start();
                const Clock::time_point began = Clock::now();
                sc.act(root, s / "outside", reports);
                out.lastPart = std::max(began, reports.waited());
                out.reports = reports.waitFor(sc.expected.size());
            }
            return out;
        }));
    }
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        const Outcome out = running[i].get();
        const std::string root = *trees[i] / "root";
        std::vector<std::vector<std::string>> got;
        for (const Report& r : out.reports) {
            got.emplace_back();
            for (const std::string& p : r.paths)
                got.back().push_back(p.rfind(root + "/", 0) == 0 ? p.substr(root.size() + 1) : p);
        }
        EXPECT_EQ(got, list[i].expected);
        // Not before the settle delay has passed since the first departure it holds,
        // which the scenario made after its last part began (a long act, such as
        // deleting a folder of 200 files, can end less than the delay before it).
        if (!out.reports.empty()) {
            EXPECT_GE(out.reports.back().at - out.lastPart, 2900ms);
        }
    }
}

namespace {

// One scenario whose operations run while the watcher's process is stopped, so
// its stream reads them all at once, each after the tree has moved on past it.
// Then the watcher runs again; once it has reported the sentinel zz1.pdf
// (deleted last while it was stopped), the stream has read everything, and the
// operations of afterwards run, followed by the sentinel zz2.pdf.
struct Lagging {
    const char* name;
    std::vector<std::string> files;   // made under root before the watcher starts
    std::vector<std::string> outside; // made under outside
    std::function<void(const std::string& root, const std::string& outside)> whileStopped;
    std::function<void(const std::string& root, const std::string& outside)> afterwards;
    // The two reports, paths relative to root, without the sentinels.
    std::vector<std::string> first, second;
};

void rename(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) ADD_FAILURE() << "cannot rename " << from << " to " << to;
}

void makeAndDelete(const std::string& p) {
    std::ofstream(p) << "x";
    unlinkOrFail(p);
}

const std::vector<Lagging>& laggingCases() {
    static const std::vector<Lagging> list = {
        {"a folder renamed, then the folder holding it, three rounds",
         {"A/B/doc.pdf", "A/B/keep.pdf"},
         {},
         [](auto& r, auto&) {
             rename(r + "/A/B", r + "/A/C");
             rename(r + "/A", r + "/Z");
             rename(r + "/Z/C", r + "/Z/D");
             rename(r + "/Z", r + "/Y");
             rename(r + "/Y/D", r + "/Y/E");
             rename(r + "/Y", r + "/X");
         },
         [](auto& r, auto&) {
             unlinkOrFail(r + "/X/E/doc.pdf");
             makeAndDelete(r + "/X/E/new.pdf");
         },
         {},
         {"X/E/doc.pdf", "X/E/new.pdf"}},
        {"a folder moved in, then the folder holding it renamed",
         {"A/a.pdf"},
         {"In/doc.pdf", "In/Deep/d.pdf"},
         [](auto& r, auto& o) {
             rename(o + "/In", r + "/A/In");
             rename(r + "/A", r + "/Z");
         },
         [](auto& r, auto&) {
             unlinkOrFail(r + "/Z/In/doc.pdf");
             unlinkOrFail(r + "/Z/In/Deep/d.pdf");
             makeAndDelete(r + "/Z/In/new.pdf");
         },
         {},
         {"Z/In/Deep/d.pdf", "Z/In/doc.pdf", "Z/In/new.pdf"}},
        {"a folder made, then the folder holding it renamed",
         {"A/a.pdf"},
         {},
         [](auto& r, auto&) {
             fs::create_directories(r + "/A/N/Deep");
             rename(r + "/A", r + "/Z");
         },
         [](auto& r, auto&) {
             makeAndDelete(r + "/Z/N/new.pdf");
             makeAndDelete(r + "/Z/N/Deep/deep.pdf");
         },
         {},
         {"Z/N/Deep/deep.pdf", "Z/N/new.pdf"}},
        {"a folder moved into a folder made before, then their parent renamed",
         {"A/F/doc.pdf", "A/F/Sub/s.pdf"},
         {},
         [](auto& r, auto&) {
             fs::create_directory(r + "/A/N");
             rename(r + "/A/F", r + "/A/N/F");
             rename(r + "/A", r + "/Z");
         },
         [](auto& r, auto&) {
             unlinkOrFail(r + "/Z/N/F/doc.pdf");
             unlinkOrFail(r + "/Z/N/F/Sub/s.pdf");
         },
         {},
         {"Z/N/F/Sub/s.pdf", "Z/N/F/doc.pdf"}},
        // S's move is read before A's rename, and where it went only once N, whose
        // walk failed on the stale path, is listed where it is.
        {"a folder moved into one moved in a moment before, then the folder above renamed",
         {"A/B/S/T/doc.pdf", "A/C/c.pdf"},
         {"N/M/m.pdf"},
         [](auto& r, auto& o) {
             rename(o + "/N", r + "/A/C/N");
             rename(r + "/A/B/S", r + "/A/C/N/M/S");
             rename(r + "/A", r + "/Z");
             rename(r + "/Z/C/N/M/S/T/doc.pdf", r + "/Z/C/N/M/S/T/doc2.pdf");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/Z/C/N/M/S/T/doc2.pdf"); },
         {},
         {"Z/C/N/M/S/T/doc2.pdf"}},
        {"a document deleted, then another saved over by a rename: a reused inode",
         {"gone.pdf", "other.pdf"},
         {},
         [](auto& r, auto&) {
             unlinkOrFail(r + "/gone.pdf");
             std::ofstream(r + "/.other.pdf.sb-tmp") << "saved";
             rename(r + "/.other.pdf.sb-tmp", r + "/other.pdf");
         },
         [](auto&, auto&) {},
         {"gone.pdf"},
         {}},
        {"renamed, or moved in, then deleted",
         {"a.pdf"},
         {"in.pdf"},
         [](auto& r, auto& o) {
             rename(r + "/a.pdf", r + "/b.pdf");
             unlinkOrFail(r + "/b.pdf");
             rename(o + "/in.pdf", r + "/in.pdf");
             rename(r + "/in.pdf", r + "/in2.pdf");
             unlinkOrFail(r + "/in2.pdf");
         },
         [](auto&, auto&) {},
         {"b.pdf", "in2.pdf"},
         {}},
        {"moved into a folder, then the folder renamed",
         {"x.pdf", "B/b.pdf"},
         {},
         [](auto& r, auto&) {
             rename(r + "/x.pdf", r + "/B/x.pdf");
             rename(r + "/B", r + "/C");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/C/x.pdf"); },
         {},
         {"C/x.pdf"}},
        {"a folder moved out and straight back, then the folder holding it renamed",
         {"P/F/doc.pdf"},
         {},
         [](auto& r, auto& o) {
             rename(r + "/P/F", o + "/F");
             rename(o + "/F", r + "/P/F");
             rename(r + "/P", r + "/Q");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/Q/F/doc.pdf"); },
         {},
         {"Q/F/doc.pdf"}},
        {"a folder moved away, back and away again, a folder in it moved on between",
         {"x.pdf", "P/S/s.pdf", "Q/q.pdf", "R/r.pdf", "T/t.pdf"},
         {},
         [](auto& r, auto&) {
             rename(r + "/x.pdf", r + "/P/S/x.pdf");
             rename(r + "/P", r + "/Q/P");
             rename(r + "/Q/P/S", r + "/T/S");
             rename(r + "/Q/P", r + "/P");
             rename(r + "/P", r + "/R/P");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/T/S/x.pdf"); },
         {},
         {"T/S/x.pdf"}},
        {"moved into a folder that moved away and back, then the folder holding it renamed",
         {"x.pdf", "P/S/s.pdf", "Q/q.pdf"},
         {},
         [](auto& r, auto&) {
             rename(r + "/x.pdf", r + "/P/S/x.pdf");
             rename(r + "/P/S", r + "/Q/S");
             rename(r + "/Q/S", r + "/P/S");
             rename(r + "/P", r + "/R");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/R/S/x.pdf"); },
         {},
         {"R/S/x.pdf"}},
        {"renamed, then moved out",
         {"a.pdf", "F/in.pdf"},
         {},
         [](auto& r, auto& o) {
             rename(r + "/a.pdf", r + "/b.pdf");
             rename(r + "/b.pdf", o + "/b.pdf");
             rename(r + "/F", r + "/G");
             rename(r + "/G", o + "/G");
         },
         [](auto&, auto&) {},
         {"G", "b.pdf"},
         {}},
        {"deleted in a folder, then the folder moved into a folder made before",
         {"A/F/del.pdf", "A/F/keep.pdf"},
         {},
         [](auto& r, auto&) {
             fs::create_directory(r + "/N");
             unlinkOrFail(r + "/A/F/del.pdf");
             rename(r + "/A/F", r + "/N/F");
             fs::create_directory(r + "/A/F"); // another folder in its place
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/N/F/keep.pdf"); },
         {"A/F/del.pdf"},
         {"N/F/keep.pdf"}},
        {"a folder renamed twice, a document moved in and renamed in between",
         {"A/B/keep.pdf", "doc.pdf"},
         {},
         [](auto& r, auto&) {
             rename(r + "/A", r + "/Z");
             rename(r + "/doc.pdf", r + "/Z/B/doc.pdf");
             rename(r + "/Z/B/doc.pdf", r + "/Z/B/d2.pdf");
             rename(r + "/Z", r + "/Y");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/Y/B/d2.pdf"); },
         {},
         {"Y/B/d2.pdf"}},
        {"a folder renamed, then moved into a folder made a moment before",
         {"A/B/doc.pdf", "A/B/keep.pdf"},
         {},
         [](auto& r, auto&) {
             fs::create_directory(r + "/N");
             rename(r + "/A/B", r + "/A/C");
             rename(r + "/A/C", r + "/N/C");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/N/C/doc.pdf"); },
         {},
         {"N/C/doc.pdf"}},
        {"made, moved, then moved into a folder made after the first move",
         {"P/keep.pdf", "Q/keep.pdf"},
         {},
         [](auto& r, auto&) {
             std::ofstream(r + "/P/x.pdf") << "x";
             rename(r + "/P/x.pdf", r + "/Q/x.pdf");
             fs::create_directory(r + "/N");
             rename(r + "/Q/x.pdf", r + "/N/x.pdf");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/N/x.pdf"); },
         {},
         {"N/x.pdf"}},
        {"made, moved into a folder made a moment before, then on into a watched folder",
         {"A/keep.pdf"},
         {},
         [](auto& r, auto&) {
             std::ofstream(r + "/x.pdf") << "x";
             fs::create_directory(r + "/N");
             rename(r + "/x.pdf", r + "/N/x.pdf");
             rename(r + "/N/x.pdf", r + "/A/x.pdf");
         },
         [](auto& r, auto&) { unlinkOrFail(r + "/A/x.pdf"); },
         {},
         {"A/x.pdf"}},
    };
    return list;
}

// Every folder below root, and root.
std::vector<std::string> foldersOf(const std::string& root) {
    std::vector<std::string> out{root};
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) out.push_back(e.path().string());
    return out;
}

std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& p : paths)
        out.push_back(p.rfind(root + "/", 0) == 0 ? p.substr(root.size() + 1) : p);
    return out;
}

} // namespace

// The stream reads the events after the tree has moved on: every folder still in
// the tree stays watched under its present path, nothing that stayed is told, and
// each item that left is told once, under its last path in the tree.
TEST(Watcher, TellsWhatLeftWhenItReadsBehindTheTree) {
    const auto& list = laggingCases();
    std::vector<std::unique_ptr<Scratch>> trees;
    // Every child is forked here, before any thread of this test runs: a child
    // forked beside running threads could inherit a lock one of them held.
    std::vector<std::unique_ptr<WatcherChild>> children;
    for (const Lagging& c : list) {
        trees.push_back(std::make_unique<Scratch>());
        Scratch& s = *trees.back();
        s.dir("outside");
        for (const std::string& f : c.files) s.file("root/" + f, 3);
        for (const std::string& f : c.outside) s.file("outside/" + f, 3);
        s.file("root/zz1.pdf");
        s.file("root/zz2.pdf");
        children.push_back(std::make_unique<WatcherChild>(s / "root", 0.3));
    }
    std::vector<std::future<std::vector<std::vector<std::string>>>> running;
    for (size_t i = 0; i < list.size(); ++i) {
        running.push_back(
            std::async(std::launch::async, [&c = list[i], &s = *trees[i], &child = *children[i]] {
                const std::string r = s / "root", o = s / "outside";
                if (!child.ready(foldersOf(r))) {
                    ADD_FAILURE() << "the watcher did not start";
                    return std::vector<std::vector<std::string>>{};
                }
                EXPECT_TRUE(child.stop());
                c.whileStopped(r, o);
                unlinkOrFail(r + "/zz1.pdf");
                EXPECT_TRUE(child.resume());
                if (child.reports(1).size() == 1) {
                    c.afterwards(r, o);
                    unlinkOrFail(r + "/zz2.pdf");
                }
                // Every report up to the one with the second sentinel.
                auto got = child.reports(2);
                for (auto& report : got) report = relative(report, r);
                return got;
            }));
    }
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        auto first = list[i].first, second = list[i].second;
        first.push_back("zz1.pdf");
        second.push_back("zz2.pdf");
        std::sort(first.begin(), first.end());
        std::sort(second.begin(), second.end());
        EXPECT_EQ(running[i].get(), (std::vector<std::vector<std::string>>{first, second}));
    }
}

// The stream reads a first batch of operations, then the watcher's process is
// stopped at once, before that batch goes out, while a second batch runs. Nothing
// of it left the tree: nothing is told until the document really leaves.
struct TwoStops {
    const char* name;
    std::vector<std::string> files; // made under root before the watcher starts
    std::function<void(const std::string&)> first, second;
    const char* watchedAfterFirst; // a folder the first batch makes, watched once it is read
    const char* stays;             // where the document is at the end, deleted then
};

const std::vector<TwoStops>& twoStopCases() {
    static const std::vector<TwoStops> list = {
        // Made and renamed before the stream looked at it, so its first name has
        // a stand-in, but still at its second name when the stream reads that
        // rename; then moved into a folder made meanwhile and renamed there.
        {"made and renamed, then moved into a folder made later and renamed there",
         {"P/keep.pdf"},
         [](auto& r) {
             std::ofstream(r + "/a.pdf") << "x";
             rename(r + "/a.pdf", r + "/b.pdf");
             fs::create_directory(r + "/X");
         },
         [](auto& r) {
             fs::create_directory(r + "/N");
             rename(r + "/b.pdf", r + "/N/b.pdf");
             rename(r + "/N/b.pdf", r + "/N/c.pdf");
         },
         "X",
         "N/c.pdf"},
    };
    return list;
}

TEST(Watcher, FollowsADocumentTheStreamCouldNotLookAtWhereItWent) {
    for (const TwoStops& c : twoStopCases()) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (const std::string& f : c.files) s.file("root/" + f);
        const std::string r = s / "root", sentinel = s.file("root/zz1.pdf"),
                          sentinel2 = s.file("root/zz2.pdf");
        WatcherChild child(r, 0.3);
        ASSERT_TRUE(child.ready(foldersOf(r)));
        ASSERT_TRUE(child.stop());
        c.first(r);
        ASSERT_TRUE(child.resume());
        // The batch goes out a second after its first event: the child is stopped
        // before that.
        const std::string marker = r + "/" + c.watchedAfterFirst;
        ASSERT_TRUE(eventually([&] { return watched(marker, child.pid()); }));
        ASSERT_TRUE(child.stop());
        c.second(r);
        unlinkOrFail(sentinel);
        ASSERT_TRUE(child.resume());
        EXPECT_EQ(child.reports(1), (std::vector<std::vector<std::string>>{{sentinel}}));
        const std::string stays = r + "/" + c.stays;
        unlinkOrFail(stays);
        unlinkOrFail(sentinel2);
        EXPECT_EQ(child.reports(2),
                  (std::vector<std::vector<std::string>>{{sentinel}, {stays, sentinel2}}));
    }
}

// A folder moved into the tree is watched and listed by a walk; a folder above
// it renamed at a step of that walk makes its path lead nowhere. The folders
// below still get their watches, where the rename put them, so what leaves them
// is told.
TEST(Watcher, WatchesTheFoldersOfAWalkWhoseFolderAboveWasRenamed) {
    using platform::ListingStep;
    const struct {
        const char* name;
        ListingStep step;  // of the walk at the folder moved in
        bool subfolderOut; // the subfolder moved out of the tree, else a document deleted
    } cases[] = {
        {"renamed between the folder's watch and its listing", ListingStep::watched, false},
        {"renamed once the folder is listed, before its subfolder's watch", ListingStep::listed,
         false},
        {"renamed once the folder is listed, then the subfolder moved out and the folder "
         "above renamed again",
         ListingStep::listed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.file("root/A/keep.pdf");
        s.file("outside/N/S/doc.pdf");
        s.file("outside/N/S/keep.pdf");
        const std::string r = s / "root";
        platform::HostSystem sys;
        std::atomic<bool> renamed{false};
        sys.listingSteps = [&](ListingStep step, const std::string& path) {
            if (step == c.step && path == r + "/A/N" && !renamed.exchange(true))
                fs::rename(r + "/A", r + "/B");
        };
        Departures departures;
        Watcher w(sys, r, departures.sink(), 0.3);
        w.start();
        ASSERT_TRUE(eventually([&] { return watched(r + "/A"); }));
        fs::rename(s / "outside/N", r + "/A/N");
        EXPECT_TRUE(eventually([&] { return watched(r + "/B/N/S"); }, 10s));
        const std::string gone = r + (c.subfolderOut ? "/B/N/S" : "/B/N/S/doc.pdf");
        if (c.subfolderOut) {
            rename(gone, s / "outside/S");
            rename(r + "/B", r + "/C");
        } else
            unlinkOrFail(gone);
        const auto [seen, came] = departures.waitFor(gone, 10s);
        EXPECT_TRUE(came);
        EXPECT_EQ(seen, (std::map<std::string, int>{{gone, 1}}));
    }
}

// A folder the walk of another finds where a move put it, before the stream read
// that move, and renamed again before the stream read either: it is followed to
// its last name, not put back where the walk found it.
TEST(Watcher, FollowsAFolderRenamedAfterAWalkFoundItWhereItsMoveWent) {
    using platform::ListingStep;
    Scratch s;
    s.file("root/A/keep.pdf");
    s.file("root/W/doc.pdf");
    s.file("root/W/keep.pdf");
    s.file("outside/N/S/keep.pdf");
    const std::string r = s / "root";
    platform::HostSystem sys;
    std::atomic<int> done{0};
    sys.listingSteps = [&](ListingStep step, const std::string& path) {
        // N listed, its subfolder S not watched yet: the rename of A makes that
        // watch fail, so N is listed again where the rename puts it, and that
        // listing finds W, moved in meanwhile.
        if (step == ListingStep::listed && path == r + "/A/N" && done == 0) {
            rename(r + "/A", r + "/B");
            rename(r + "/W", r + "/B/N/W");
            done = 1;
        } else if (step == ListingStep::watched && path == r + "/B/N/W" && done == 1) {
            rename(r + "/B/N/W", r + "/B/N/W2");
            done = 2;
        }
    };
    Departures departures;
    Watcher w(sys, r, departures.sink(), 0.3);
    w.start();
    ASSERT_TRUE(eventually([&] { return watched(r + "/A") && watched(r + "/W"); }));
    fs::rename(s / "outside/N", r + "/A/N");
    ASSERT_TRUE(eventually([&] { return done == 2 && watched(r + "/B/N/S"); }, 10s));
    unlinkOrFail(r + "/B/N/W2/doc.pdf");
    const auto [seen, came] = departures.waitFor(r + "/B/N/W2/doc.pdf", 10s);
    EXPECT_TRUE(came);
    EXPECT_EQ(seen, (std::map<std::string, int>{{r + "/B/N/W2/doc.pdf", 1}}));
}

// Deletes the sentinel and waits for it and each of told (paths relative to root)
// to be told: each of them once, and nothing else. A departure whose folder is
// missing too is judged once more, so it can come in a report after the sentinel.
void expectToldBySentinel(Departures& departures, const std::string& root,
                          const std::string& sentinel, const std::vector<std::string>& told) {
    unlinkOrFail(sentinel);
    std::map<std::string, int> want{{sentinel, 1}};
    for (const std::string& t : told) want[root + "/" + t] = 1;
    std::map<std::string, int> seen;
    for (const auto& [path, times] : want) {
        const auto [now, came] = departures.waitFor(path, 10s);
        EXPECT_TRUE(came) << path;
        seen = now;
    }
    EXPECT_EQ(seen, want);
}

// A watched folder moves into a folder made a moment before, whose walk lists it
// there but finds it gone before it can watch it: moved on, or deleted. The
// stream reads the folder's move away, and what happened in it since, after the
// walk, or before it when the new folder was renamed too, so that its walk came
// later: either way the folder is followed to where the listing found it, so a
// document that leaves it is told under that path, not under the one it left.
TEST(Watcher, FollowsAFolderAWalkListedButCouldNotWatch) {
    using platform::ListingStep;
    const struct {
        const char* name;
        bool newFolderRenamed; // N renamed N2 once W is in it, before its walk
        bool deleted;          // W deleted, else renamed, before the walk watches it
        std::vector<std::string> told;
    } cases[] = {
        {"renamed in its new folder", false, false, {"B/N/W/doc.docx"}},
        // The document left from inside the folder, which is told alone.
        {"deleted in its new folder", false, true, {"B/N/W"}},
        {"renamed in its new folder, which was renamed before its walk",
         true,
         false,
         {"B/N2/W/doc.docx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.file("root/A/W/keep.tmp");
        s.file("root/B/keep.pdf");
        s.dir("outside");
        const std::string r = s / "root", o = s / "outside", sentinel = s.file("root/zz.pdf");
        const std::string in = r + (c.newFolderRenamed ? "/B/N2" : "/B/N");
        platform::HostSystem sys;
        std::atomic<int> done{0};
        sys.listingSteps = [&](ListingStep step, const std::string& path) {
            // M's walk holds the stream up while N is made and W moved into it, so
            // the stream reads N's making before W's move.
            if (step == ListingStep::watched && path == r + "/B/M" && done == 0) {
                fs::create_directory(r + "/B/N");
                rename(r + "/A/W", r + "/B/N/W");
                if (c.newFolderRenamed) rename(r + "/B/N", in);
                done = 1;
            } else if (step == ListingStep::listed && path == in && done == 1) {
                std::ofstream(in + "/W/doc.docx") << "x";
                rename(in + "/W/doc.docx", o + "/doc.docx");
                if (c.deleted)
                    fs::remove_all(in + "/W");
                else
                    rename(in + "/W", in + "/W2");
                done = 2;
            }
        };
        Departures departures;
        Watcher w(sys, r, departures.sink(), 0.3);
        w.start();
        ASSERT_TRUE(eventually([&] { return watched(r + "/A/W") && watched(r + "/B"); }));
        fs::create_directory(r + "/B/M");
        ASSERT_TRUE(eventually([&] { return done == 2; }, 10s));
        expectToldBySentinel(departures, r, sentinel, c.told);
    }
}

// A folder moved into the tree is watched and listed by a walk; an item in its
// subfolder moves on between that subfolder's watch and its listing, so the
// stream reads a first half of a name it never listed. The item left from there
// when it left the tree, and stayed when it went anywhere else in it.
TEST(Watcher, TellsWhatMovedOnFromAFolderBeforeItsListing) {
    using platform::ListingStep;
    const struct {
        const char* name;
        // Run at the walk's steps: N listed (S not watched yet), S watched, and M
        // watched (a folder the case made).
        std::function<void(const std::string&r, const std::string&o)> nListed, sWatched;
        const char* deleteAfter; // where the item stays, deleted once the walk is over
        std::vector<std::string> told;
        std::function<void(const std::string& r, const std::string& o)> mWatched = nullptr;
    } cases[] = {
        {"came with the folder, moved out of the tree",
         nullptr,
         [](auto& r, auto& o) { rename(r + "/N/S/doc.pdf", o + "/doc.pdf"); },
         nullptr,
         {"N/S/doc.pdf"}},
        {"came with the folder, moved to a watched folder",
         nullptr,
         [](auto& r, auto&) { rename(r + "/N/S/doc.pdf", r + "/A/doc.pdf"); },
         "A/doc.pdf",
         {"A/doc.pdf"}},
        {"came with the folder, moved into a folder made a moment before",
         nullptr,
         [](auto& r, auto&) {
             fs::create_directory(r + "/G");
             rename(r + "/N/S/doc.pdf", r + "/G/doc.pdf");
         },
         "G/doc.pdf",
         {"G/doc.pdf"}},
        {"moved in from a watched folder before the watch, then out of the tree",
         [](auto& r, auto&) { rename(r + "/A/x.pdf", r + "/N/S/x.pdf"); },
         [](auto& r, auto& o) { rename(r + "/N/S/x.pdf", o + "/x.pdf"); },
         nullptr,
         {"N/S/x.pdf"}},
        {"moved in from a watched folder before the watch, then to a watched folder",
         [](auto& r, auto&) { rename(r + "/A/x.pdf", r + "/N/S/x.pdf"); },
         [](auto& r, auto&) { rename(r + "/N/S/x.pdf", r + "/x.pdf"); },
         "x.pdf",
         {"x.pdf"}},
        {"moved in from a watched folder before the watch, then deleted",
         [](auto& r, auto&) { rename(r + "/A/x.pdf", r + "/N/S/x.pdf"); },
         [](auto& r, auto&) { unlinkOrFail(r + "/N/S/x.pdf"); },
         nullptr,
         {"N/S/x.pdf"}},
        // Another item's move out of the tree is still open when the stream reads the
        // departure: it is that item only if it could have reached the folder unseen.
        {"came with the folder, moved out of the tree right after another document",
         nullptr,
         [](auto& r, auto& o) {
             rename(r + "/A/x.pdf", o + "/x.pdf");
             rename(r + "/N/S/doc.pdf", o + "/doc.pdf");
         },
         nullptr,
         {"A/x.pdf", "N/S/doc.pdf"}},
        {"came with the folder, moved out of the tree after a folder moved out before the watch",
         [](auto& r, auto& o) { rename(r + "/A", o + "/A"); },
         [](auto& r, auto& o) { rename(r + "/N/S/doc.pdf", o + "/doc.pdf"); },
         nullptr,
         {"A", "N/S/doc.pdf"}},
        // The same events as a document that came with the folder leaving after
        // another moved out: the item is told once, from where it was last seen.
        {"moved in under another name from a watched folder before the watch, then out",
         [](auto& r, auto&) { rename(r + "/A/x.pdf", r + "/N/S/y.pdf"); },
         [](auto& r, auto& o) { rename(r + "/N/S/y.pdf", o + "/y.pdf"); },
         nullptr,
         {"A/x.pdf"}},
        // A folder made while the stream read behind, a document made in it before its
        // watch: nothing else can have come there unseen.
        {"made in a folder made a moment before, moved out of the tree before its listing",
         [](auto& r, auto&) {
             fs::create_directory(r + "/M");
             std::ofstream(r + "/M/made.pdf") << "x";
         },
         [](auto&, auto&) {},
         nullptr,
         {"M/made.pdf"},
         [](auto& r, auto& o) { rename(r + "/M/made.pdf", o + "/made.pdf"); }},
        // Moved on through folders made one after another: the listing that finds it
        // in the last one does not tell that it was not the item that left M.
        {"moved into a folder made a moment before, on into another before its listing",
         [](auto& r, auto&) {
             fs::create_directory(r + "/M");
             rename(r + "/A/x.pdf", r + "/M/x.pdf");
             fs::create_directory(r + "/M2");
         },
         [](auto&, auto&) {},
         "M2/x.pdf",
         {"M2/x.pdf"},
         [](auto& r, auto&) { rename(r + "/M/x.pdf", r + "/M2/x.pdf"); }},
    };
    // Each case on a thread of its own: most of its time is waiting for reports.
    std::vector<std::future<void>> running;
    for (const auto& c : cases)
        running.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.name);
            Scratch s;
            s.file("root/A/keep.pdf");
            s.file("root/A/x.pdf");
            s.file("outside/N/S/doc.pdf");
            s.file("outside/N/S/keep.pdf");
            const std::string r = s / "root", o = s / "outside", sentinel = s.file("root/zz.pdf");
            platform::HostSystem sys;
            std::atomic<int> done{0};
            sys.listingSteps = [&](ListingStep step, const std::string& path) {
                if (c.nListed && step == ListingStep::listed && path == r + "/N" && done == 0) {
                    c.nListed(r, o);
                    done = 1;
                }
                if (step == ListingStep::watched && path == r + "/N/S" && done < 2) {
                    c.sWatched(r, o);
                    done = 2;
                }
                if (c.mWatched && step == ListingStep::watched && path == r + "/M" && done == 2) {
                    c.mWatched(r, o);
                    done = 3;
                }
            };
            Departures departures;
            Watcher w(sys, r, departures.sink(), 0.3);
            w.start();
            ASSERT_TRUE(eventually([&] { return watched(r + "/A"); }));
            fs::rename(o + "/N", r + "/N");
            ASSERT_TRUE(eventually([&] { return done >= 2 && watched(r + "/N/S"); }, 10s));
            if (c.mWatched) {
                ASSERT_TRUE(eventually([&] { return done == 3; }, 10s));
            }
            if (c.deleteAfter) unlinkOrFail(r + "/" + c.deleteAfter);
            expectToldBySentinel(departures, r, sentinel, c.told);
        }));
    for (auto& r : running) r.get();
}

TEST(Watcher, ReportsOnlyOnceAndNeverAfterItsOwnerIsGone) {
    platform::HostSystem sys;
    Scratch s;
    s.file("root/one.pdf");
    s.file("root/two.pdf");
    Reports reports;
    auto w = std::make_unique<Watcher>(sys, s / "root", reports.sink(), 0.2);
    w->start();
    unlinkOrFail(s / "root/one.pdf");
    ASSERT_EQ(reports.waitFor(1).size(), 1u);
    // A second departure settles in another report holding only itself.
    unlinkOrFail(s / "root/two.pdf");
    const auto got = reports.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].paths, std::vector<std::string>{s / "root/two.pdf"});
    w.reset(); // stream and queue stop; nothing runs after this
}

// Documents deleted from a folder moved in, right once its watch is on, while its
// listing may still be reading it: each of them left and each is reported, the
// ones the listing never saw too. They go in the reverse of the order a listing
// reads them, so the deletions run ahead of the listing. Fewer than the kernel's
// queue holds, so no event is lost on the way.
TEST(Watcher, ReportsDeletionsFromAFolderStillBeingListed) {
    constexpr size_t count = 10000;
    Scratch s;
    s.dir("root");
    const std::string sentinel = s.file("root/zz.pdf");
    const std::string from = s.dir("outside/big");
    for (size_t i = 0; i < count; ++i) std::ofstream(from + "/d" + std::to_string(i) + ".txt");
    std::vector<std::string> names;
    if (DIR* d = opendir(from.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    ASSERT_EQ(names.size(), count);
    platform::HostSystem sys;
    Departures departures;
    Watcher w(sys, s / "root", departures.sink());
    w.start();
    const std::string to = s / "root/big";
    fs::rename(from, to);
    // Looked at without a pause: the deletions must come before the listing ends.
    const auto end = Clock::now() + 30s;
    while (!watched(to)) ASSERT_LT(Clock::now(), end) << "the folder moved in is not watched";
    for (auto it = names.rbegin(); it != names.rend(); ++it) unlinkOrFail(to + "/" + *it);
    unlinkOrFail(sentinel);
    const auto [seen, came] = departures.waitFor(sentinel, 60s);
    ASSERT_TRUE(came);
    std::map<std::string, int> want{{sentinel, 1}};
    for (const std::string& n : names) want[to + "/" + n] = 1;
    EXPECT_EQ(seen.size(), want.size());
    EXPECT_TRUE(seen == want);
}

// A root that is not a folder yet (missing, a file) is silent; its stream waits in
// the folder above it, and once the root is a folder, its events are the root's.
TEST(Watcher, StaysSilentWhileTheRootIsNoFolder) {
    platform::HostSystem sys;
    Scratch s;
    const std::string file = s.file("plain.txt");
    for (const std::string& root : {s / "missing", file}) {
        Reports reports;
        Watcher w(sys, root, reports.sink(), 0.05);
        w.start();
        w.start();
    }
    auto queue = sys.makeQueue("q");
    for (const std::string& root : {s / "missing", s / "deeper/still/missing", file}) {
        SCOPED_TRACE(root);
        std::mutex m;
        std::vector<std::string> events;
        auto stream = sys.watch(root, 0.05, *queue,
                                [&](std::vector<platform::FileEvent> b) {
                                    std::lock_guard lock(m);
                                    for (const auto& e : b) events.push_back(e.path);
                                },
                                {});
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(watched(s.path()));
        unlinkOrFail(s.file("other.pdf")); // beside the root: none of its business
        fs::remove(root);
        fs::create_directories(root);
        waitWatched(root);
        unlinkOrFail(s.file(root.substr(s.path().size() + 1) + "/x.pdf"));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(m);
            return !events.empty();
        }));
        stream.reset();
        EXPECT_EQ(events, std::vector<std::string>{root + "/x.pdf"});
    }
}

// A watcher that falls behind: the process is stopped while documents are deleted,
// so the kernel's queue of events overflows (it holds 16,384 by default). Every
// document must still be reported, once. The watcher runs in a child process, which
// is what is stopped.
TEST(Watcher, ReportsEveryDeletionOnceAfterFallingBehind) {
    constexpr int folders = 40, perFolder = 1000;
    Scratch s;
    std::vector<std::string> files;
    for (int i = 0; i < folders; ++i)
        for (int j = 0; j < perFolder; ++j)
            files.push_back(s /
                            ("root/f" + std::to_string(i) + "/doc" + std::to_string(j) + ".txt"));
    for (int i = 0; i < folders; ++i) s.dir("root/f" + std::to_string(i));
    for (const std::string& f : files) std::ofstream(f).close();
    const std::string sentinel = s.file("root/zz.pdf");
    const std::string kept = s.file("root/f0/kept.pdf");
    // The child says when start() has returned: only then is every entry listed. A
    // watch on each folder is not enough, as a folder's watch goes on before its
    // listing; a document deleted before the listing saw it, whose event the
    // overflow then drops, was never known to the watcher.
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(started[0]);
        platform::HostSystem sys;
        Departures departures;
        Watcher w(sys, s / "root", departures.sink());
        w.start();
        if (write(started[1], "s", 1) != 1) _exit(5);
        const auto [seen, came] = departures.waitFor(sentinel, 120s);
        if (!came) _exit(3);
        // Each fault is named on the child's standard error, at most a few of each kind.
        std::map<std::string, int> faults;
        auto fault = [&faults](const char* kind, const std::string& path) {
            if (++faults[kind] <= 5) std::fprintf(stderr, "%s: %s\n", kind, path.c_str());
        };
        if (seen.count(kept)) fault("told, though it stayed", kept);
        for (const auto& [p, n] : seen)
            if (n != 1) fault(("told " + std::to_string(n) + " times").c_str(), p);
        const std::set<std::string> deleted(files.begin(), files.end());
        for (const std::string& f : files)
            if (!seen.count(f)) fault("never told", f);
        for (const auto& [p, n] : seen)
            if (p != sentinel && p != kept && !deleted.count(p)) fault("told, never there", p);
        for (const auto& [kind, n] : faults)
            std::fprintf(stderr, "%s: %d in all\n", kind.c_str(), n);
        _exit(faults.empty() ? 0 : 4);
    }
    auto finish = [&] {
        const auto end = Clock::now() + 150s;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    close(started[1]);
    pollfd p{started[0], POLLIN, 0};
    char byte = 0;
    const bool ready = poll(&p, 1, 60000) == 1 && read(started[0], &byte, 1) == 1;
    close(started[0]);
    if (!ready) {
        kill(pid, SIGKILL);
        finish();
        FAIL() << "the watcher did not start";
    }
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(eventually([&] { return allStopped(pid); }));
    for (const std::string& f : files) unlinkOrFail(f);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    unlinkOrFail(sentinel);
    EXPECT_EQ(finish(), 0);
}

// What the watcher reads in one go after it was stopped: a folder made and an item
// moved into it before the folder's watch can go on (the listing of the new folder
// finds the item, its arrival has no event), and a document made and renamed at
// once (its first half has no inode yet). Neither is a departure. The watcher runs
// in a child, which is stopped so both happen before it reads anything.
TEST(Watcher, WhatHappensWhileItIsStoppedIsToldRight) {
    Scratch s;
    s.file("root/Essay.docx", 10);
    s.file("root/Report.pages/Data/a.txt", 10);
    const std::string sentinel = s.file("root/zz.txt");
    const std::string root = s / "root";
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipefd[0]);
        platform::HostSystem sys;
        Departures departures;
        Watcher w(sys, root, departures.sink(), 0.2);
        w.start();
        const auto [seen, came] = departures.waitFor(sentinel, 60s);
        std::string report = came ? "" : "no sentinel\n";
        for (const auto& [p, n] : seen)
            report += p.substr(root.size()) + " " + std::to_string(n) + "\n";
        (void)!write(pipefd[1], report.data(), report.size());
        _exit(0);
    }
    close(pipefd[1]);
    auto finish = [&] {
        std::string out;
        char buf[512];
        pollfd p{pipefd[0], POLLIN, 0};
        const auto end = Clock::now() + 90s;
        while (Clock::now() < end) {
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(pipefd[0]);
        return out;
    };
    if (!eventually([&] { return watched(root + "/Report.pages/Data", pid); })) {
        finish();
        FAIL() << "the watcher did not start";
    }
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(eventually([&] { return allStopped(pid); }));
    fs::create_directory(root + "/new");
    fs::rename(root + "/Essay.docx", root + "/new/Essay.docx");
    fs::rename(root + "/Report.pages", root + "/new/Report-2.pages");
    std::ofstream(root + "/Draft.docx") << "draft";
    fs::rename(root + "/Draft.docx", root + "/Final.docx");
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    // Once the new folder is watched, the events above are read.
    EXPECT_TRUE(eventually([&] { return watched(root + "/new", pid); }));
    unlinkOrFail(sentinel);
    EXPECT_EQ(finish(), "/zz.txt 1\n");
}

// At the system's limit of watches the folders already watched stay watched. The
// limit is lowered in a user namespace of a child process, which leaves the
// machine's own limit alone.
TEST(Watcher, KeepsWatchingWhatItCouldAtTheWatchLimit) {
    Scratch s;
    for (int i = 0; i < 10; ++i) s.file("root/d" + std::to_string(i) + "/a.txt");
    s.file("root/top.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto put = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            out.flush();
            return out.good();
        };
        const std::string id = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", "0 " + id + " 1") ||
            !put("/proc/self/gid_map", "0 " + gid + " 1") ||
            !put("/proc/sys/user/max_inotify_watches", "4"))
            _exit(2);
        platform::HostSystem sys;
        Reports reports;
        std::atomic<int> told{0};
        std::string raise;
        Watcher w(sys, s / "root", reports.sink(), 0.2, [&](std::string r) {
            raise = std::move(r);
            ++told;
        });
        w.start();
        if (!watched(s / "root")) _exit(3);
        int on = 0;
        for (int i = 0; i < 10; ++i) on += watched(s / ("root/d" + std::to_string(i)));
        if (on != 3) _exit(4);
        // More folders beyond the limit are not told again.
        mkdir((s / "root/more").c_str(), 0755);
        mkdir((s / "root/more2").c_str(), 0755);
        unlink((s / "root/top.txt").c_str());
        const auto got = reports.waitFor(1, 30s);
        if (got.size() != 1 || got[0].paths != std::vector<std::string>{s / "root/top.txt"})
            _exit(5);
        _exit(told == 1 && raise.rfind("sudo sysctl fs.inotify.max_user_watches=", 0) == 0 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no user namespaces here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// --- the event and settle steps over scripted events ---

namespace {

// Hands the watcher's batches in by hand, on the watcher's own queue.
class ScriptedSystem : public platform::HostSystem {
public:
    // Every batch is sent at once: the stream has always caught up.
    struct Stream : platform::EventStream {
        explicit Stream(platform::SerialQueue& q) : queue(q) {}
        void catchUp(std::function<void()> caughtUp) override { queue.async(std::move(caughtUp)); }
        platform::SerialQueue& queue;
    };
    std::unique_ptr<platform::EventStream>
    watch(const std::string&, double latency, platform::SerialQueue& q,
          std::function<void(std::vector<platform::FileEvent>)> b,
          std::function<void(std::string)>) override {
        EXPECT_EQ(latency, 1.0);
        queue = &q;
        batch = std::move(b);
        return std::make_unique<Stream>(q);
    }
    void send(std::vector<platform::FileEvent> events) {
        queue->async([this, events = std::move(events)] { batch(events); });
    }
    platform::SerialQueue* queue = nullptr;
    std::function<void(std::vector<platform::FileEvent>)> batch;
};

using platform::eventflag::itemIsDir;
using platform::eventflag::itemRemoved;
using platform::eventflag::itemRenamed;

struct Scripted {
    const char* name;
    std::string root;                        // relative to the scratch folder
    std::vector<std::string> files;          // existing, relative to the scratch folder
    std::vector<platform::FileEvent> events; // paths relative to the scratch folder
    std::vector<std::string> expected;       // before the sentinel "r/zz.txt"
};

} // namespace

TEST(Watcher, EventAndSettleSteps) {
    const std::vector<Scripted> cases = {
        {"malformed events and other flags are skipped",
         "r",
         {},
         {{"", 1, itemRemoved}, {"r/a.txt", 0, 0x100}, {"r/b.txt", 0, 0x1}},
         {}},
        {"identifier 0 is judged by its path alone",
         "r",
         {"r/here.txt"},
         {{"r/a.txt", 0, itemRemoved}, {"r/here.txt", 0, itemRenamed}},
         {"r/a.txt"}},
        {"an identifier seen elsewhere was moved, not gone",
         "r",
         {"r/new.txt"},
         {{"r/old.txt", 7, itemRenamed}, {"r/new.txt", 7, itemRenamed}},
         {}},
        {"a later event for the path replaces its identifier",
         "r",
         {"r/new.txt"},
         {{"r/x.txt", 7, itemRenamed}, {"r/new.txt", 7, itemRenamed}, {"r/x.txt", 8, itemRemoved}},
         {"r/x.txt"}},
        {"an item seen existing, then gone, is told once under its last path",
         "r",
         {"r/b.txt"},
         {{"r/a.txt", 5, itemRenamed},
          {"r/b.txt", 5, itemRenamed},
          {"r/c.txt", 5, itemRenamed},
          {"r/d.txt", 5, itemRemoved}},
         {"r/d.txt"}},
        {"an item moved is looked for where the folders above it went after",
         "r",
         {"r/Y/C/doc.txt", "r/Y/kept.txt"},
         {{"r/A/B", 4, itemRenamed | itemIsDir},
          {"r/A/C", 4, itemRenamed | itemIsDir},
          {"r/doc.txt", 9, itemRenamed},
          {"r/A/C/doc.txt", 9, itemRenamed},
          {"r/A", 3, itemRenamed | itemIsDir},
          {"r/Z", 3, itemRenamed | itemIsDir},
          {"r/Z", 3, itemRenamed | itemIsDir},
          {"r/Y", 3, itemRenamed | itemIsDir},
          {"r/kept.txt", 0, itemRemoved}},
         {"r/kept.txt"}},
        {"the folders above a moved item are followed in the order they moved",
         "r",
         {"r/S/Q/R2/x.txt", "r/P2/kept.txt"},
         {{"r/Q", 2, itemRenamed | itemIsDir},
          {"r/P/Q", 2, itemRenamed | itemIsDir},
          {"r/x.txt", 9, itemRenamed},
          {"r/P/Q/R/x.txt", 9, itemRenamed},
          {"r/P", 3, itemRenamed | itemIsDir},
          {"r/P2", 3, itemRenamed | itemIsDir},
          {"r/P2/Q/R", 4, itemRenamed | itemIsDir},
          {"r/P2/Q/R2", 4, itemRenamed | itemIsDir},
          {"r/P2/Q", 2, itemRenamed | itemIsDir},
          {"r/S/Q", 2, itemRenamed | itemIsDir}},
         {}},
        {"a lookup failing otherwise counts as present",
         "r",
         {"r/plain.txt"},
         {{"r/plain.txt/inner.txt", 0, itemRemoved}},
         {}},
        {"folders count whatever their name, files only as documents",
         "r",
         {},
         {{"r/Archive", 0, itemRemoved | itemIsDir},
          {"r/Archive2", 0, itemRemoved},
          {"r/photo.JPEG", 0, itemRemoved},
          {"r/file.", 0, itemRemoved}},
         {"r/Archive", "r/photo.JPEG"}},
        {"contents of a folder that left go with it",
         "r",
         {},
         {{"r/a/b.txt", 0, itemRemoved},
          {"r/a-b", 0, itemRemoved | itemIsDir},
          {"r/a", 0, itemRemoved | itemIsDir},
          {"r/a/c/d.txt", 0, itemRemoved},
          {"r/ab.txt", 0, itemRemoved}},
         {"r/a", "r/a-b", "r/ab.txt"}},
        // Told in this order when a listing found S where its move went before the
        // folder it went into was told arriving: that arrival's path is missing once
        // M is renamed, and is no departure on the way to where the document is.
        {"a document followed through a folder's arrival that a rename above made stale",
         "r",
         {"r/E/N/S/doc.pdf"},
         {{"r/S/doc.pdf", 1, itemRenamed | platform::eventflag::itemCreated},
          {"r/S", 2, itemRenamed | itemIsDir},
          {"r/M/N/S", 2, itemRenamed | itemIsDir},
          {"r/N", 3, itemRenamed | itemIsDir},
          {"r/M/N", 3, itemRenamed | itemIsDir},
          {"r/M", 4, itemRenamed | itemIsDir},
          {"r/E", 4, itemRenamed | itemIsDir}},
         {}},
        {"a root given with a trailing slash",
         "r/",
         {},
         {{"r/", 0, itemRemoved | itemIsDir},
          {"r", 0, itemRemoved | itemIsDir},
          {"r/.git/a.txt", 0, itemRemoved},
          {"r/~lock.txt", 0, itemRemoved}},
         {}},
    };
    std::vector<std::future<std::vector<std::vector<std::string>>>> running;
    std::vector<std::unique_ptr<Scratch>> trees;
    for (const Scripted& c : cases) {
        trees.push_back(std::make_unique<Scratch>());
        Scratch& s = *trees.back();
        s.dir("r");
        for (const std::string& f : c.files) s.file(f);
        running.push_back(std::async(std::launch::async, [&c, &s] {
            ScriptedSystem sys;
            Reports reports;
            Watcher w(sys, s / c.root, reports.sink(), 0.05);
            w.start();
            auto events = c.events;
            events.push_back({"r/zz.txt", 999, itemRemoved});
            for (auto& e : events)
                if (!e.path.empty()) e.path = s / e.path;
            sys.send(events);
            std::vector<std::vector<std::string>> got;
            for (const Report& r : reports.waitFor(1, 30s)) got.push_back(r.paths);
            return got;
        }));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::vector<std::string> want;
        for (const std::string& p : cases[i].expected) want.push_back(*trees[i] / p);
        want.push_back(*trees[i] / "r/zz.txt");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(running[i].get(), std::vector<std::vector<std::string>>{want});
    }
}

// A name is a document by its last extension, in any case; a bare extension with
// no name before it and an extension that is not the last one are not.
TEST(Watcher, DocumentExtensions) {
    for (const std::string& e : Watcher::documents()) {
        std::string upper = e;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(e, upper) << e << " has no letter to fold";
        for (const std::string& name : {"report." + e, "Report." + upper, "a.b." + e})
            EXPECT_TRUE(Watcher::isDocument(name)) << name;
        for (const std::string& name : {e, "report." + e + ".tmp", "report" + e})
            EXPECT_FALSE(Watcher::isDocument(name)) << name;
    }
    for (const char* n : {"a.psd", "b.PDF", "c.tar.zip", "d.7z", "e.3mf", "f.Pem"})
        EXPECT_TRUE(Watcher::isDocument(n)) << n;
    for (const char* n : {"a.tmp", "txt", "b.", "c.pdf.bak", ""})
        EXPECT_FALSE(Watcher::isDocument(n)) << n;
}

// --- the host's serial queue ---

TEST(SerialQueue, RunsInOrderTimersWhenDueAndDropsTheRestWhenDestroyed) {
    platform::HostSystem sys;
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](std::string s) {
        return [&, s] {
            std::lock_guard lock(m);
            order.push_back(s);
        };
    };
    std::atomic<bool> late{false};
    {
        auto q = sys.makeQueue("test.queue");
        q->after(0.3, note("t2"));
        q->after(0.1, note("t1"));
        q->after(0.1, note("t1b"));
        q->async(note("a1"));
        q->async(note("a2"));
        q->after(60, [&] { late = true; });
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(m);
            return order.size() == 5;
        }));
        // A task queued from a task runs after it, on the same thread.
        std::promise<bool> same;
        const auto outer = std::this_thread::get_id();
        q->async([&, qp = q.get()] {
            const auto id = std::this_thread::get_id();
            qp->async([&, id] { same.set_value(std::this_thread::get_id() == id && id != outer); });
        });
        EXPECT_TRUE(same.get_future().get());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "t1", "t1b", "t2"}));
    EXPECT_FALSE(late);
}
