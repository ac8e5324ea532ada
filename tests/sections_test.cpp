// SPDX-License-Identifier: GPL-3.0-or-later
// The smart-scan and iCloud Drive sections in the real window, used as a person
// would, over scratch files in the scratch HOME's iCloud Drive folder.
#include "core/foundation.h"
#include "model/model.h"
#include "platform/fake.h"
#include "platform/host.h"
#include "platform/shown_text.h"
#include "tests/gui_support.h"
#include "tests/support/scratch.h"
#include "views/cloud_view.h"
#include "views/line_list.h"
#include "views/main_view.h"
#include "views/overview_view.h"
#include "views/pieces.h"
#include "views/welcome_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/xattr.h>

namespace {

namespace fs = std::filesystem;
using model::Section;
using testing_support::hostText;
using testing_support::scratchHome;
using testing_support::shownSize;
using testing_support::tr2;
using testing_support::waitFor;
using views::CloudView;
using views::MainView;
using views::OverviewView;

// An empty rel gives the root itself with no slash at its end, which is the form clear() is
// handed; otherwise rel goes after one slash, so it must not start with its own. "Keep" becomes
// the root plus "/Keep".
std::string cloud(const std::string& rel = "") {
    return core::cloudRoot() + (rel.empty() ? "" : "/" + rel);
}

// A downloaded file in iCloud Drive that iCloud holds too.
std::string uploaded(const std::string& rel, int64_t size) {
    // The file is written before it is marked. The mark goes through a static member of
    // FakeSystem, so a test can prepare its files before open() has built a Model, without
    // touching the fixture's sys.
    const std::string p = cloud(rel);
    testing_support::writeFile(p, size);
    platform::FakeSystem::setUploaded(p, true);
    return p;
}

// A file whose local copy is gone: its size stays, no blocks.
std::string evicted(const std::string& rel, int64_t size) {
    const std::string p = cloud(rel);
    testing_support::makeParents(p);
    // resize_file needs a file that exists, so an empty one is made and closed first. Growing it
    // writes no data: the new length is a hole, so even the 5,300,000,000 bytes used further down
    // take no disk space where the file system supports holes.
    std::ofstream(p).close();
    fs::resize_file(p, uintmax_t(size));
    return p;
}

void pin(const std::string& path) {
    // The attribute's presence is the whole mark, its value has zero length. Flags 0 create or
    // replace it, and the l variant acts on a link itself instead of its target. A failed ASSERT
    // returns from this helper alone: the calling test goes on with the failure recorded.
    ASSERT_EQ(lsetxattr(path.c_str(), "user.com.apple.fileprovider.pinned#PX", "", 0, 0), 0);
}

// The catalogue is fixed at its first use in the process, so its folders exist first.
class CatalogueFolders : public ::testing::Environment {
public:
    // GoogleTest runs an environment's SetUp before the first test of the program, so the folders
    // are there before a fixture builds a Model. The fixture's clear() later empties the two cache
    // folders but leaves them in place.
    void SetUp() override {
        for (const char* d : {".cache/pip", ".npm/_cacache"})
            fs::create_directories(scratchHome() + "/" + d);
        fs::create_directories(scratchHome() + "/.local/share/Trash/files");
    }
};
// The registration happens while statics are initialised, ahead of the test run. GoogleTest takes
// ownership of the environment and deletes it, so this pointer must not be deleted; it exists to
// give the call a place at namespace scope.
const auto* catalogueFolders = ::testing::AddGlobalTestEnvironment(new CatalogueFolders);

// The simulated provider with the desktop facts these views warn about, and a gate
// that holds a removal pass at its first removal until the test lets it go.
struct Sys : platform::FakeSystem {
    // iCloud's preference domain is there, with Optimize Mac Storage as set here.
    bool birdDomain = true;
    // Read only while birdDomain is true. With the domain absent this value has no effect, which
    // the warning cases use: false here with no domain must not produce a warning.
    bool optimize = true;
    // Why iCloud Drive's folder does not open; 0: it opens.
    int dirError = 0;
    std::optional<platform::PrefValue> appPreference(const std::string& domain,
                                                     const std::string& key) override {
        // Answers this one key and leaves the others to FakeSystem. When birdDomain is off, this
        // key falls through as well, as if nothing had been set here.
        if (domain == "com.apple.bird" && key == "optimize-storage" && birdDomain)
            return platform::PrefValue::ofBool(optimize);
        return FakeSystem::appPreference(domain, key);
    }
    bool hasAppDomain(const std::string& domain) override {
        return domain == "com.apple.bird" ? birdDomain : FakeSystem::hasAppDomain(domain);
    }
    // A non-zero dirError refuses whichever path is asked about, not just the iCloud Drive folder.
    // openDirError below returns the same number, so the two answers agree; change them together.
    bool canOpenDir(const std::string& path) override {
        return dirError == 0 && FakeSystem::canOpenDir(path);
    }
    int openDirError(const std::string& path) override {
        return dirError != 0 ? dirError : FakeSystem::openDirError(path);
    }
    std::optional<platform::Error> evictUbiquitousItem(const std::string& path) override {
        {
            // The wait has a scope of its own so that the mutex is free again before the real
            // removal runs. With hold false the predicate is true at once and the removal passes
            // straight through. With hold true, held becomes true and the thread sleeps until
            // release(); the removals after it then pass, since hold stays false.
            std::unique_lock<std::mutex> l(gate);
            held = hold;
            opened.wait(l, [&] { return !hold; });
        }
        return FakeSystem::evictUbiquitousItem(path);
    }
    // A removal has reached the gate and waits there.
    bool holding() {
        // Both flags are needed: after release() held keeps its old value until another removal
        // arrives, and hold alone is true from the moment a test sets it, before a removal has
        // come this far.
        std::lock_guard<std::mutex> l(gate);
        return held && hold;
    }
    void release() {
        {
            // The flag changes under the mutex, so a removal cannot test it, miss the notification
            // and then sleep for good. The notification follows the unlock, which lets the woken
            // thread take the mutex straight away. Calling this with nothing waiting does no harm,
            // and TearDown relies on that.
            std::lock_guard<std::mutex> l(gate);
            hold = false;
        }
        opened.notify_all();
    }
    std::mutex gate;
    std::condition_variable opened;
    // Tests set this directly, without the mutex, which holds up only because they do so before
    // open() and therefore before a Model can start a pass. Once a pass may be running, go through
    // release().
    bool hold = false;
    bool held = false;
};

// Fixture for tests that drive the real window over simulated system and desktop objects. A test
// lays out its files, calls open() once to build the Model and the window on it, then clicks
// widgets and waits with measure() or idle() before reading results. The page accessors look up
// the current page on each call, and TearDown takes things apart in the reverse order.
class Sections : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a Model or a window exists and unset after both are gone, so it covers their
        // whole life and does not carry over to other tests in the process.
        setenv("ROOMWELL_REDUCE_MOTION", "1", 1);
        clear(cloud());
        clear(scratchHome() + "/.cache/pip");
        clear(scratchHome() + "/.npm/_cacache");
        // Settings stored by an earlier test, such as the grace time, would otherwise replace the
        // defaults that tests expect. A file that is not there is no error for fs::remove.
        fs::remove(platform::defaultsFile());
    }
    void TearDown() override {
        // Must come first: a removal still held at the gate would never finish, and waiting for
        // the background work would then hang. This matters when a test fails between setting hold
        // and its own release().
        sys.release();
        // m is null when a test never called open(), and also when a test has already run TearDown
        // itself, as the Review test does.
        if (m) m->waitForBackground();
        // The window was built on a reference to the Model, so it goes before the Model does.
        view.reset();
        m.reset();
        clear(cloud());
        unsetenv("ROOMWELL_REDUCE_MOTION");
    }
    static void clear(const std::string& dir) {
        // With the error code, a folder that does not exist gives an empty loop instead of an
        // exception. The folder itself is kept and only its contents go.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    }

    // Call this once per SetUp. A second call would replace the Model while the earlier window
    // still refers to it, so a test that needs another window runs TearDown and SetUp in between.
    // The returned reference is good until TearDown.
    MainView& open(Section s) {
        // Stored before the Model is built, so the setting is in place however early it is read.
        sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(true));
        m = std::make_unique<model::Model>(sys, desktop);
        view = std::make_unique<MainView>(*m);
        views::installOverviewAndCloud(*view);
        view->resize(1040, 680);
        view->show();
        m->setSection(s);
        return *view;
    }
    // The overview must be the current section: for a page of another type the cast gives null and
    // the expectation fails. Ask again after a change of section instead of keeping the reference.
    OverviewView& overview() {
        auto* o = qobject_cast<OverviewView*>(view->page());
        EXPECT_NE(o, nullptr);
        return *o;
    }
    CloudView& cloudView() {
        auto* c = qobject_cast<CloudView*>(view->page());
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // Measures and waits for the tree.
    void measure() {
        // This relies on measuring() being true as soon as rescan() returns; otherwise the wait
        // could end before the work began. Another test in this fixture asserts exactly that.
        m->rescan();
        ASSERT_TRUE(waitFor([&] { return !m->measuring(); }));
    }
    void idle() {
        // The four states are tested in one predicate, so a moment when one kind of work has ended
        // and another is under way still counts as busy.
        ASSERT_TRUE(waitFor(
            [&] { return !m->scanning() && !m->busy() && !m->working() && !m->measuring(); }));
    }
    // The window's picture, saved under name when there is one and
    // ROOMWELL_SCREENSHOTS names a folder.
    QImage screenshot(const char* name = nullptr) {
        // Pending layout and paint events are handled first, so that the picture shows the state
        // the test has just produced.
        QCoreApplication::processEvents();
        const QImage shot = view->grab().toImage();
        const char* dir = std::getenv("ROOMWELL_SCREENSHOTS");
        // Pictures taken just for comparison pass no name and are never written; named ones are
        // written only when the variable is set. The image is returned either way, so the
        // comparisons run on every machine.
        if (!dir || !name) return shot;
        fs::create_directories(dir);
        const std::string file = std::string(dir) + "/" + name;
        EXPECT_TRUE(shot.save(QString::fromStdString(file))) << file;
        return shot;
    }
    // The share of the pixels of the place where w is drawn now that differ between
    // two pictures of the window.
    double changedPixels(const QImage& a, const QImage& b, const QWidget* w) const {
        // Widget geometry is in logical pixels, the pictures are in device pixels. At a ratio of
        // 2, a widget at (10, 20) of 100 by 30 covers the pixels from (20, 40), 200 by 60.
        const qreal r = a.devicePixelRatio();
        const QRect at(w->mapTo(view.get(), QPoint(0, 0)), w->size());
        const QRect px(QPoint(qRound(at.x() * r), qRound(at.y() * r)),
                       QSize(qRound(at.width() * r), qRound(at.height() * r)));
        int changed = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x) {
                // A pixel outside either picture is skipped and so counts as unchanged, yet it
                // stays in the divisor below, which can only lower the share.
                if (!a.rect().contains(x, y) || !b.rect().contains(x, y)) continue;
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                // The three channel differences are added and must exceed 60, so slight shading
                // does not count. Grey 200 against grey 180 gives 3 × 20 = 60, unchanged; against
                // grey 179 it gives 63, changed.
                if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                        std::abs(p.blue() - q.blue()) >
                    60)
                    ++changed;
            }
        // The empty case avoids a division by zero. For a place of 200 by 60 pixels, a share above
        // 0.02 means more than 240 of its 12,000 pixels changed.
        return px.isEmpty() ? 0 : double(changed) / (px.width() * px.height());
    }

    // Declared ahead of m and view because the Model is built on references to both: members are
    // destroyed in reverse order, so these outlive their users even without the resets in
    // TearDown.
    Sys sys;
    platform::FakeDesktop desktop;
    std::unique_ptr<model::Model> m;
    std::unique_ptr<MainView> view;
};

QString gbText(int64_t bytes) {
    return shownSize(bytes);
}

// A text of the model as the window shows it: sizes kept whole.
QString onScreen(const std::string& text) {
    return QString::fromStdString(platform::keepSizesWhole(text));
}

void clickOrb(views::Orb* orb) {
    QTest::mouseClick(orb, Qt::LeftButton, {}, orb->rect().center());
}

// Clicks a check box on its box, where a person clicks.
void clickBox(QCheckBox* box) {
    QStyleOptionButton option;
    // initFrom copies the widget's geometry and state into the option, from which the style works
    // out where it draws the indicator, in the widget's own coordinates. The middle of the whole
    // widget could be label or blank space instead.
    option.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, r.center());
}

// --- the overview ---

TEST_F(Sections, OverviewScansShowsTheCardsAndCleans) {
    // One uploaded document and one cache file, so that each of the two cards has something to
    // offer and their figures can be told apart.
    uploaded("Report.pdf", 300000);
    testing_support::writeFile(scratchHome() + "/.cache/pip/wheel.whl", 90000);
    open(Section::overview);
    OverviewView& o = overview();
    EXPECT_EQ(o.headlineLabel()->text(), hostText(platform::Text::overviewTitle));
    EXPECT_EQ(o.detailLabel()->text(),
              tr2("Finds iCloud Drive copies and temporary files you can do without.",
                  "Βρίσκει αντίγραφα του iCloud Drive και προσωρινά αρχεία που δεν χρειάζεσαι."));
    EXPECT_EQ(o.orb()->title(), tr2("Scan", "Σάρωση"));
    EXPECT_TRUE(o.orb()->number().isEmpty()) << "the cloud symbol in its place";
    EXPECT_TRUE(o.orb()->isEnabled());
    EXPECT_FALSE(o.cards()->isVisible());

    clickOrb(o.orb());
    // No events are processed between the click and these checks: the scan must have begun, and
    // the labels must have changed, inside the click itself.
    EXPECT_TRUE(m->scanning());
    EXPECT_EQ(o.headlineLabel()->text(), tr2("Looking around…", "Ψάχνω…"));
    EXPECT_EQ(o.orb()->title(), tr2("Working", "Δουλεύει"));
    EXPECT_TRUE(o.orb()->active());
    EXPECT_FALSE(o.orb()->isEnabled());
    idle();

    ASSERT_TRUE(m->found());
    EXPECT_GT(m->found()->freed, 0);
    EXPECT_GT(m->junkBytes(), 0);
    EXPECT_EQ(o.headlineLabel()->text(), tr2("This can go", "Αυτά μπορούν να φύγουν"));
    EXPECT_EQ(o.detailLabel()->text(), tr2("Nothing is removed until you confirm.",
                                           "Δεν αφαιρείται τίποτα πριν το επιβεβαιώσεις."));
    EXPECT_EQ(o.orb()->title(), tr2("Clean", "Καθάρισε"));
    // The expected figure comes from the model, because the space a file takes depends on the file
    // system. The orb shows the sum of both kinds here, and the steps below take one kind out at a
    // time until reclaimable() is 0.
    EXPECT_EQ(o.orb()->number(), gbText(m->found()->freed + m->junkBytes()));
    ASSERT_TRUE(o.cards()->isVisible());
    EXPECT_TRUE(o.cards()->isEnabled());
    EXPECT_LE(o.cards()->width(), 600);
    EXPECT_EQ(o.cloudBox()->text(), QStringLiteral("iCloud Drive"));
    EXPECT_EQ(o.junkBox()->text(), tr2("Temporary files", "Προσωρινά αρχεία"));
    EXPECT_EQ(o.cloudBytes()->text(), gbText(m->found()->freed));
    EXPECT_EQ(o.junkBytes()->text(), gbText(m->junkBytes()));
    EXPECT_EQ(o.cloudReview()->text(), tr2("Review", "Δες τι είναι"));
    QStringList texts;
    // The cards' captions are looked up among all labels inside the cards, so their position does
    // not matter.
    for (QLabel* l : o.cards()->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(
        tr2("Copies that can leave this computer", "Αντίγραφα που μπορούν να φύγουν")));
    EXPECT_TRUE(
        texts.contains(tr2("Rebuilt by the apps when needed", "Ξαναφτιάχνονται όταν χρειαστούν")));

    // Leaving a kind out takes it out of the orb's figure; with both out, Scan again.
    clickBox(o.cloudBox());
    EXPECT_FALSE(m->useCloud());
    EXPECT_EQ(o.orb()->number(), gbText(m->junkBytes()));
    clickBox(o.junkBox());
    EXPECT_FALSE(m->useJunk());
    EXPECT_EQ(m->reclaimable(), 0);
    EXPECT_EQ(o.headlineLabel()->text(), tr2("Nothing to clean", "Δεν υπάρχει κάτι για καθάρισμα"));
    EXPECT_EQ(o.orb()->title(), tr2("Scan", "Σάρωση"));
    EXPECT_TRUE(o.orb()->number().isEmpty());
    EXPECT_TRUE(o.cards()->isVisible()) << "the cards stay";
    clickBox(o.cloudBox());
    clickBox(o.junkBox());
    EXPECT_TRUE(m->useCloud() && m->useJunk());
    EXPECT_EQ(o.orb()->title(), tr2("Clean", "Καθάρισε"));

    // Clean, confirmed: the orb turns while it runs, then all is done.
    desktop.answers = {platform::firstButton};
    // The answer is queued before the click because the question is asked and answered inside it:
    // right afterwards one alert is on record and the model is already busy.
    clickOrb(o.orb());
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_TRUE(m->busy());
    EXPECT_EQ(o.orb()->title(), tr2("Cleaning", "Καθαρίζει"));
    EXPECT_TRUE(o.orb()->active());
    EXPECT_FALSE(o.cards()->isEnabled());
    idle();
    EXPECT_EQ(o.headlineLabel()->text(), tr2("All done", "Έτοιμο"));
    EXPECT_EQ(o.detailLabel()->text(), onScreen(m->smartMessage()));
    EXPECT_FALSE(m->smartMessage().empty());
    EXPECT_EQ(o.orb()->title(), tr2("Scan", "Σάρωση"));
    EXPECT_FALSE(o.cards()->isVisible());
}

TEST_F(Sections, AScanThatFindsNothingOffersToScanAgain) {
    open(Section::overview);
    OverviewView& o = overview();
    clickOrb(o.orb());
    idle();
    // A finished scan leaves a result even when it found nothing, and that is what keeps the cards
    // visible, with zero on both, in contrast to the state before a first scan.
    ASSERT_TRUE(m->found());
    EXPECT_EQ(o.headlineLabel()->text(), tr2("Nothing to clean", "Δεν υπάρχει κάτι για καθάρισμα"));
    EXPECT_TRUE(o.cards()->isVisible());
    EXPECT_EQ(o.cloudBytes()->text(), gbText(0));
    EXPECT_EQ(o.junkBytes()->text(), gbText(0));
    EXPECT_EQ(o.orb()->title(), tr2("Scan", "Σάρωση"));
    // With nothing to reclaim the orb must scan. The empty list of alerts confirms it, since
    // cleaning asks first.
    clickOrb(o.orb());
    EXPECT_TRUE(m->scanning()) << "a new scan, not a clean";
    EXPECT_TRUE(desktop.alerts.empty());
    idle();
}

TEST_F(Sections, WorkInAnotherSectionDisablesTheOrbAndTheCards) {
    open(Section::overview);
    OverviewView& o = overview();
    // Work started directly on the model stands in for another section. It must mark the model
    // busy before returning, as the assertion on the next line requires.
    m->loadLarge();
    ASSERT_TRUE(m->busy());
    EXPECT_EQ(o.orb()->title(), tr2("Working", "Δουλεύει"));
    EXPECT_FALSE(o.orb()->isEnabled());
    idle();
    EXPECT_EQ(o.orb()->title(), tr2("Scan", "Σάρωση"));
    EXPECT_TRUE(o.orb()->isEnabled());

    clickOrb(o.orb());
    idle();
    m->loadApps();
    ASSERT_TRUE(m->busy());
    // After a scan the cards must stay on view while other work runs; they are disabled, not
    // hidden, and come back once the model is idle.
    EXPECT_TRUE(o.cards()->isVisible());
    EXPECT_FALSE(o.cards()->isEnabled());
    EXPECT_FALSE(o.cloudBox()->isEnabled());
    idle();
    EXPECT_TRUE(o.cards()->isEnabled());
}

TEST_F(Sections, TheDetailFollowsARemovalPassInProgress) {
    uploaded("Movie.mov", 200000);
    // Closing the gate before the window opens keeps the pass inside its first removal. The texts
    // of a running pass can then be read without racing its end.
    sys.hold = true;
    open(Section::overview);
    m->clean(0);
    ASSERT_TRUE(waitFor([&] { return m->working(); }));
    OverviewView& o = overview();
    EXPECT_EQ(o.detailLabel()->text(), tr2("Checking…", "Έλεγχος…"));
    EXPECT_EQ(o.orb()->title(), tr2("Working", "Δουλεύει"));
    EXPECT_FALSE(o.orb()->isEnabled());
    sys.release();
    idle();
    EXPECT_TRUE(o.orb()->isEnabled());
}

TEST_F(Sections, ReviewGoesToTheCardsSection) {
    struct Case {
        // A pointer to the accessor, not to the button: the buttons do not exist until open() has
        // run, and each turn of the loop builds a new window.
        QPushButton* (OverviewView::*button)() const;
        Section to;
    };
    const Case cases[] = {{&OverviewView::cloudReview, Section::cloud},
                          {&OverviewView::junkReview, Section::junk}};
    for (const Case& c : cases) {
        open(Section::overview);
        clickOrb(overview().orb());
        idle();
        QTest::mouseClick((overview().*c.button)(), Qt::LeftButton);
        // The model, the page on view and the marked sidebar entry are checked separately, since a
        // click that moved one of them could leave another behind.
        EXPECT_EQ(m->section(), c.to);
        EXPECT_EQ(view->shown(), c.to);
        EXPECT_TRUE(view->entry(c.to)->isCurrent());
        if (c.to == Section::cloud) {
            EXPECT_NE(qobject_cast<CloudView*>(view->page()), nullptr);
        }
        QCoreApplication::processEvents(); // the old view goes once its click is over
        // Each case gets a new Model and window by running the fixture's steps by hand. GoogleTest
        // still calls TearDown after the last SetUp, which is harmless with m and view null.
        TearDown();
        SetUp();
    }
}

// --- the iCloud Drive view ---

// The names on the list, top to bottom.
QStringList names(CloudView& c) {
    QStringList out;
    for (int i = 0; i < c.rows()->rowCount(); ++i)
        out << c.rows()->index(i).data(Qt::DisplayRole).toString();
    return out;
}

QModelIndex rowNamed(CloudView& c, const QString& name) {
    for (int i = 0; i < c.rows()->rowCount(); ++i)
        if (c.rows()->index(i).data(Qt::DisplayRole).toString() == name) return c.rows()->index(i);
    // The invalid index returned when no row matches yields empty data for each role. A check that
    // a note is empty would therefore pass for a missing row, so assert isValid() first where that
    // matters. Look rows up again after the list changes.
    return {};
}

// Clicks a part of a row where it is drawn: the chevron (-1) or a text button.
void clickRowPart(CloudView& c, const QModelIndex& index, int part) {
    views::UniformList* list = c.list()->view();
    // The row is brought into view first, because the click goes to a point in the viewport and a
    // row scrolled away has none there.
    list->scrollTo(index);
    constexpr int chevron = 1; // after "Show"
    // Part 0 is "Show"; any negative part is turned into 1, the chevron's place. The rectangle is
    // in viewport coordinates, which is why the viewport and not the list receives the click.
    const QRect at = c.list()->buttonRect(index.row(), part < 0 ? chevron : part);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
}

TEST_F(Sections, HeaderListAndFoldersOneByOne) {
    uploaded("Photos/beach.jpg", 400000);
    uploaded("Photos/2024/snow.jpg", 100000);
    uploaded("notes.txt", 20000);
    open(Section::cloud);
    CloudView& c = cloudView();
    // open() by itself gives no tree. The header must say so until measure() has run, and removing
    // is already on offer at this point.
    EXPECT_EQ(c.header()->text(), tr2("Measuring…", "Μέτρηση…")) << "no tree yet";
    EXPECT_TRUE(c.removeButton()->isVisible());
    EXPECT_EQ(c.removeButton()->text(), tr2("Remove now", "Αφαίρεση τώρα"));
    EXPECT_FALSE(c.stopButton()->isVisible());
    measure();
    const core::Node& root = m->root()->root();
    EXPECT_EQ(c.header()->text(),
              tr2("%1 on this computer, %2 in total", "%1 σε αυτόν τον υπολογιστή, %2 συνολικά")
                  .arg(gbText(root.local), gbText(root.total)));
    // Photos holds 500,000 bytes in two files against 20,000 for notes.txt, so it comes first. The
    // same order makes it children()[0] in the size check below.
    EXPECT_EQ(names(c), (QStringList{"Photos", "notes.txt"}));
    const QModelIndex photos = rowNamed(c, "Photos"), notes = rowNamed(c, "notes.txt");
    EXPECT_EQ(photos.data(views::sizeRole).toString(), gbText(root.children()[0].local));
    EXPECT_EQ(photos.data(views::CloudRows::iconRole).toString(), "folder.fill");
    EXPECT_EQ(notes.data(views::CloudRows::iconRole).toString(), "doc.fill");
    EXPECT_TRUE(photos.data(views::noteRole).toString().isEmpty());
    EXPECT_EQ(photos.data(views::CloudRows::chevronLabelRole).toString(),
              tr2("Open Photos", "Άνοιγμα: Photos"));
    EXPECT_EQ(c.crumbs().size(), 1);
    EXPECT_EQ(c.crumbs()[0]->text(), QStringLiteral("iCloud Drive"));
    EXPECT_EQ(c.statusLabel()->text(), QString()) << "no pass yet";
    EXPECT_FALSE(c.statusSpinner()->isVisible());

    // A file's chevron is not there and does nothing.
    EXPECT_FALSE(notes.data(views::CloudRows::chevronRole).toBool());
    // The click lands where a folder's chevron would be. On a file's row it must leave the path
    // empty.
    clickRowPart(c, notes, -1);
    EXPECT_TRUE(m->path().empty());

    // "Show" shows the item in a file manager.
    clickRowPart(c, notes, 0);
    EXPECT_EQ(desktop.revealed, std::vector<std::string>{cloud("notes.txt")});

    // A folder's chevron opens it, one crumb more.
    clickRowPart(c, photos, -1);
    EXPECT_EQ(m->path(), std::vector<std::string>{"Photos"});
    // The larger beach.jpg, 400,000 bytes, stands above the folder 2024, which holds 100,000:
    // folders get no place of their own in the order.
    EXPECT_EQ(names(c), (QStringList{"beach.jpg", "2024"}));
    ASSERT_EQ(c.crumbs().size(), 2);
    EXPECT_EQ(c.crumbs()[1]->text(), QStringLiteral("Photos"));
    clickRowPart(c, rowNamed(c, "2024"), -1);
    EXPECT_EQ(names(c), QStringList{"snow.jpg"});
    QTest::mouseClick(c.crumbs()[0], Qt::LeftButton);
    EXPECT_TRUE(m->path().empty());
    EXPECT_EQ(c.crumbs().size(), 1);
    EXPECT_EQ(names(c), (QStringList{"Photos", "notes.txt"}));
}

TEST_F(Sections, ALongFolderScrollsToItsLastRow) {
    for (int i = 0; i < 400; ++i) uploaded("Many/file " + std::to_string(i) + ".txt", 4000 + i);
    open(Section::cloud);
    measure();
    m->setPath({"Many"});
    CloudView& c = cloudView();
    ASSERT_EQ(c.rows()->rowCount(), 400);
    views::UniformList* list = c.list()->view();
    EXPECT_EQ(list->indexAt(QPoint(5, 5)).row(), 0);
    // The last row answers where it is drawn once scrolled to.
    const QModelIndex last = c.rows()->index(399);
    // The name is read from the row and not assumed. The sizes run from 4,000 to 4,399 bytes, so
    // with blocks of 4,096 bytes the first 97 files take equal space, and which of them ends up
    // last is not fixed by their sizes.
    const std::string name = last.data(Qt::DisplayRole).toString().toStdString();
    clickRowPart(c, last, 0);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_EQ(list->indexAt(list->visualRect(last).center()), last);
    EXPECT_EQ(desktop.revealed, std::vector<std::string>{cloud("Many/" + name)});
    list->setFocus();
    // Key events need the focus that the line before sets. Home must bring the bar back to 0 from
    // the far end, where the click on the last row left it.
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST_F(Sections, TheFirstCrumbAfterThreeFoldersLeavesOne) {
    uploaded("a/b/c/deep.txt", 5000);
    open(Section::cloud);
    measure();
    CloudView& c = cloudView();
    // Each name is looked up only after the previous click has opened its folder, since the list
    // then holds different rows.
    for (const char* name : {"a", "b", "c"}) clickRowPart(c, rowNamed(c, name), -1);
    EXPECT_EQ(m->path(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(c.crumbs().size(), 4);
    // Crumb 0 is the drive itself, so crumb 1 stands for "a". Clicking it cuts the path from three
    // names to one and leaves two crumbs.
    QTest::mouseClick(c.crumbs()[1], Qt::LeftButton);
    EXPECT_EQ(m->path(), std::vector<std::string>{"a"});
    QCoreApplication::processEvents();
    EXPECT_EQ(c.crumbs().size(), 2);
    EXPECT_EQ(names(c), QStringList{"b"});
}

TEST_F(Sections, OnlyDotDSStoreListsNothingAndMeasuringHidesTheEmptyText) {
    testing_support::writeFile(cloud("Empty/.DS_Store"), 6148);
    uploaded("Other/keep.txt", 1000);
    open(Section::cloud);
    measure();
    CloudView& c = cloudView();
    // The folder's size includes its .DS_Store, so it passes the filter here, although the list
    // inside it comes out empty.
    EXPECT_EQ(names(c), (QStringList{"Empty", "Other"})) << "the folder itself takes space";
    clickRowPart(c, rowNamed(c, "Empty"), -1);
    EXPECT_EQ(c.rows()->rowCount(), 0);
    const QString nothing = tr2("Nothing here takes up space on this computer",
                                "Τίποτα εδώ δεν πιάνει χώρο σε αυτόν τον υπολογιστή");
    EXPECT_TRUE(c.list()->showsEmptyText());
    EXPECT_EQ(c.list()->emptyText(), nothing);
    clickBox(c.onlyLocalBox());
    EXPECT_EQ(c.rows()->rowCount(), 0) << ".DS_Store never shows";
    EXPECT_TRUE(c.list()->showsEmptyText());

    m->rescan();
    ASSERT_TRUE(m->measuring());
    // While a measurement runs the list is just as empty, but saying that nothing takes up space
    // would be premature, so the text must wait for the result.
    EXPECT_FALSE(c.list()->showsEmptyText());
    EXPECT_FALSE(c.measureButton()->isEnabled());
    EXPECT_EQ(c.statusLabel()->text(), tr2("Measuring…", "Μέτρηση…"));
    EXPECT_TRUE(c.statusSpinner()->isVisible());
    idle();
    EXPECT_TRUE(c.list()->showsEmptyText());
    EXPECT_TRUE(c.measureButton()->isEnabled());
    QTest::mouseClick(c.measureButton(), Qt::LeftButton);
    EXPECT_TRUE(m->measuring());
    idle();
}

TEST_F(Sections, ItemsOnlyInICloudShowWhenAskedFor) {
    uploaded("here.bin", 50000);
    evicted("away.bin", 80000);
    testing_support::writeFile(cloud(".DS_Store"), 6148);
    open(Section::cloud);
    measure();
    CloudView& c = cloudView();
    EXPECT_TRUE(c.onlyLocal());
    EXPECT_EQ(c.onlyLocalBox()->text(), tr2("Only what takes up space", "Μόνο όσα πιάνουν χώρο"));
    EXPECT_EQ(names(c), QStringList{"here.bin"});
    clickBox(c.onlyLocalBox());
    EXPECT_FALSE(c.onlyLocal());
    // The order goes by space taken here, not by full size: away.bin is larger, 80,000 bytes
    // against 50,000, yet has no local blocks and comes last. The .DS_Store stays out with the
    // filter off too.
    EXPECT_EQ(names(c), (QStringList{"here.bin", "away.bin"}));
    EXPECT_EQ(rowNamed(c, "away.bin").data(views::sizeRole).toString(),
              tr2("only in iCloud", "μόνο στο iCloud"));
    // The filter starts afresh with the section.
    m->setSection(Section::overview);
    // Coming back to the section brings a new page, so the view is fetched again here and the
    // earlier reference is not used any more.
    m->setSection(Section::cloud);
    EXPECT_TRUE(cloudView().onlyLocal());
    EXPECT_EQ(names(cloudView()), QStringList{"here.bin"});
}

TEST_F(Sections, AKeptFolderAndItsNeighbourAfterAPass) {
    // "Keepsake" starts with the kept folder's name and is not kept.
    uploaded("Keep/inside.doc", 120000);
    // The mark is on the folder alone. The checks further down expect the file inside it to show
    // as kept as well.
    pin(cloud("Keep"));
    uploaded("Keepsake/photo.jpg", 90000);
    const std::string local = cloud("Keepsake/draft.txt");
    testing_support::writeFile(local, 30000); // not uploaded: stays
    open(Section::cloud);
    measure();
    CloudView& c = cloudView();
    EXPECT_TRUE(rowNamed(c, "Keep").data(views::noteRole).toString().isEmpty())
        << "nothing is marked before a pass";

    QTest::mouseClick(c.removeButton(), Qt::LeftButton);
    // The result is awaited first, then the rest of the work, so that the rows are read when no
    // measurement is still running.
    ASSERT_TRUE(waitFor([&] { return m->last().has_value(); }));
    idle();
    // The kept folder is reported once, without the file inside it. Its path is also the beginning
    // of the Keepsake path as plain text, so matching has to respect the end of a folder name,
    // which the next checks prove.
    ASSERT_EQ(m->last()->keptPaths, std::vector<std::string>{cloud("Keep")});
    const QModelIndex keep = rowNamed(c, "Keep"), sake = rowNamed(c, "Keepsake");
    // Without this, a missing Keepsake row would pass the check for an empty note.
    ASSERT_TRUE(keep.isValid() && sake.isValid());
    EXPECT_EQ(keep.data(views::noteRole).toString(), tr2("Kept here", "Μένει εδώ"));
    EXPECT_EQ(keep.data(views::CloudRows::iconRole).toString(), QStringLiteral("pin.fill"));
    EXPECT_TRUE(sake.data(views::noteRole).toString().isEmpty());
    EXPECT_EQ(sake.data(views::CloudRows::iconRole).toString(), QStringLiteral("folder.fill"));
    // The status line: the pass's time and its summary.
    EXPECT_EQ(c.statusLabel()->text(), onScreen(sys.shortTime(*m->lastDate()) + ": " +
                                                m->last()->shownSummary(core::greek())));

    clickRowPart(c, keep, -1);
    const QModelIndex inside = rowNamed(c, "inside.doc");
    ASSERT_TRUE(inside.isValid());
    EXPECT_EQ(inside.data(views::noteRole).toString(), tr2("Kept here", "Μένει εδώ"));
    EXPECT_EQ(inside.data(views::CloudRows::iconRole).toString(), QStringLiteral("pin.fill"));
    QTest::mouseClick(c.crumbs()[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    clickRowPart(c, rowNamed(c, "Keepsake"), -1);
    // The uploaded photo lost its local copy and so drops out under the default filter; the draft
    // was never marked as uploaded and keeps its blocks.
    EXPECT_EQ(names(c), QStringList{"draft.txt"}) << "the photo's copy went";
    EXPECT_TRUE(rowNamed(c, "draft.txt").data(views::noteRole).toString().isEmpty());
}

TEST_F(Sections, StopDuringAPassAndTheProgressLine) {
    uploaded("one.bin", 60000);
    uploaded("two.bin", 50000);
    sys.hold = true;
    open(Section::cloud);
    CloudView& c = cloudView();
    QTest::mouseClick(c.removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m->working(); }));
    EXPECT_FALSE(c.removeButton()->isVisible());
    ASSERT_TRUE(c.stopButton()->isVisible());
    EXPECT_EQ(c.stopButton()->text(), tr2("Stop", "Διακοπή"));
    EXPECT_EQ(c.statusLabel()->text(), tr2("Checking…", "Έλεγχος…"));
    EXPECT_TRUE(c.statusSpinner()->isVisible());
    // The pass is inside its first removal when the stop comes.
    ASSERT_TRUE(waitFor([&] { return sys.holding(); }));
    // The stop has to be asked for while the removal is still held. After the release that one
    // removal completes, and the pass sees the request before the second file, so the count is 1.
    // With the two steps swapped, both files could be gone before the click.
    QTest::mouseClick(c.stopButton(), Qt::LeftButton);
    sys.release();
    idle();
    ASSERT_TRUE(m->last());
    EXPECT_TRUE(m->last()->stopped);
    EXPECT_EQ(m->last()->removed, 1) << "stopped at the next item";
    EXPECT_TRUE(c.removeButton()->isVisible());
    EXPECT_FALSE(c.stopButton()->isVisible());
    // Only the end is compared, because the line starts with the time of the pass.
    EXPECT_TRUE(c.statusLabel()->text().endsWith(onScreen(m->last()->shownSummary(core::greek()))));
}

TEST_F(Sections, TheAutomaticModeAndItsGraceTime) {
    open(Section::cloud);
    CloudView& c = cloudView();
    EXPECT_EQ(c.autoSwitch()->text(), hostText(platform::Text::keepClear));
    EXPECT_FALSE(c.autoSwitch()->isChecked());
    QComboBox* grace = c.gracePicker();
    ASSERT_EQ(grace->count(), 4);
    const QStringList shown = {grace->itemText(0), grace->itemText(1), grace->itemText(2),
                               grace->itemText(3)};
    EXPECT_EQ(shown, (QStringList{tr2("15 minutes", "15 λεπτά"), tr2("1 hour", "1 ώρα"),
                                  tr2("1 day", "1 μέρα"), tr2("1 week", "1 εβδομάδα")}));
    // SetUp removed the stored settings, so this is the default. One press of Down moves from the
    // second entry to the third, one day: 24 × 60 × 60 = 86,400 seconds, expected both in the
    // model and in the stored setting.
    EXPECT_EQ(grace->currentText(), tr2("1 hour", "1 ώρα"));
    EXPECT_EQ(grace->toolTip(), tr2("Time since the file was last used",
                                    "Χρόνος από την τελευταία χρήση του αρχείου"));
    // A person picks "1 day" from the pop-up.
    grace->setFocus();
    QTest::keyClick(grace, Qt::Key_Down);
    EXPECT_EQ(grace->currentText(), tr2("1 day", "1 μέρα"));
    EXPECT_EQ(m->grace(), 86400);
    EXPECT_EQ(sys.defaultsValue("grace")->i, 86400);

    // Turning it on fails to add the login item: the warning carries the model's text.
    desktop.loginFailure =
        platform::Error{"SMAppServiceErrorDomain", 1, "Operation not permitted", nullptr};
    QTest::mouseClick(c.autoSwitch(), Qt::LeftButton);
    // A login item that could not be added does not undo the choice: the mode stays on and a
    // warning is shown beside it. Switching the mode off must clear that warning.
    EXPECT_TRUE(m->autoMode());
    EXPECT_EQ(desktop.loginCalls, std::vector<bool>{true});
    ASSERT_FALSE(m->loginError().empty());
    EXPECT_EQ(c.warnings(), QStringList{QString::fromStdString(m->loginError())});
    idle();
    QTest::mouseClick(c.autoSwitch(), Qt::LeftButton);
    EXPECT_FALSE(m->autoMode());
    EXPECT_TRUE(c.warnings().isEmpty());

    // The model's own change shows on the switch.
    desktop.loginFailure.reset();
    // The opposite direction from the clicks above: the switch has to follow a change made in the
    // model.
    m->setAuto(true);
    EXPECT_TRUE(c.autoSwitch()->isChecked());
    idle();
}

// What the section tells about iCloud Drive itself: a folder that is not there is no
// iCloud Drive at all, one that does not open says why, and Optimize Mac Storage is
// warned about only where its setting exists and is off.
TEST_F(Sections, WarningsForAMissingOrUnreadableDriveAndOptimizeOff) {
    const QString optimize =
        tr2("iCloud Drive’s storage optimization is off, so the files will download again.",
            "Η βελτιστοποίηση χώρου του iCloud Drive είναι κλειστή, οπότε τα αρχεία θα "
            "ξανακατεβαίνουν.");
    const QString missing = tr2("There is no iCloud Drive on this computer.",
                                "Δεν υπάρχει iCloud Drive σε αυτόν τον υπολογιστή.");
    struct Case {
        const char* what;
        int dirError;
        bool birdDomain;
        bool optimize;
        QStringList want;
    };
    const Case cases[] = {
        {"no folder, no iCloud settings", ENOENT, false, false, {missing}},
        {"no folder, the setting off", ENOENT, true, false, {missing, optimize}},
        {"a folder that does not open",
         EACCES,
         false,
         true,
         {tr2("Roomwell cannot read iCloud Drive: permission denied.",
              "Το Roomwell δεν μπορεί να διαβάσει το iCloud Drive: δεν υπάρχει άδεια.")}},
        {"readable, the setting on", 0, true, true, {}},
        {"readable, no iCloud settings", 0, false, false, {}},
    };
    open(Section::cloud);
    CloudView& c = cloudView();
    EXPECT_TRUE(c.warnings().isEmpty()) << "readable until a measurement says otherwise";
    // One window goes through the cases in turn, so each measurement must replace the warnings of
    // the one before. The fourth case has to clear the permission warning and enable the button
    // again.
    for (const Case& k : cases) {
        sys.dirError = k.dirError;
        sys.birdDomain = k.birdDomain;
        sys.optimize = k.optimize;
        measure();
        EXPECT_EQ(c.warnings(), k.want) << k.what;
        // Only a folder that does not open disables the button. Storage optimization being off
        // adds a warning but never affects it.
        EXPECT_EQ(c.removeButton()->isEnabled(), k.dirError == 0) << k.what;
    }
}

// The watcher told that the system's limit of watched folders was reached: the
// iCloud Drive view warns once, with the command that raises the limit.
TEST_F(Sections, TheWatchLimitWarnsOnceWithTheCommandThatRaisesIt) {
    const std::string raise = "sudo sysctl fs.inotify.max_user_watches=524288";
    sys.watchLimit = raise;
    open(Section::cloud);
    int told = 0;
    // Counts the announcements of this one field, which shows whether a repeated report is dropped
    // in the model or merely leaves the text looking the same.
    QObject::connect(m.get(), &model::Model::changed, [&](model::Model::Field f) {
        if (f == model::Model::Field::watchWarning) ++told;
    });
    // open() does not start the model's watching. This test needs it running, with sys.watchLimit
    // already set, for the limit to be reported.
    m->start();
    CloudView& c = cloudView();
    ASSERT_TRUE(waitFor([&] { return !c.warnings().isEmpty(); }));
    const QString want =
        tr2("Roomwell cannot watch every folder of iCloud Drive: the system's limit of watched "
            "folders is reached, so documents may leave without a notice. To raise the limit, "
            "run: ",
            "Το Roomwell δεν μπορεί να παρακολουθεί κάθε φάκελο του iCloud Drive: έφτασε το όριο "
            "του συστήματος για φακέλους υπό παρακολούθηση, οπότε έγγραφα μπορεί να φύγουν "
            "χωρίς ειδοποίηση. Για να ανέβει το όριο, τρέξε: ") +
        QString::fromStdString(raise);
    EXPECT_EQ(c.warnings(), QStringList{want});
    // Told again (another stream, the same run): still one warning.
    m->limited(raise);
    EXPECT_EQ(c.warnings(), QStringList{want});
    EXPECT_EQ(told, 1);
    idle();
}

TEST_F(Sections, TheDepartureNoticeOpensTheTrashAndGoesOnOK) {
    uploaded("Letter.pages", 40000);
    open(Section::cloud);
    measure();
    CloudView& c = cloudView();
    EXPECT_FALSE(c.notice()->isVisible());
    fs::remove(cloud("Letter.pages"));
    // No watcher runs in this test, so the departure is reported by hand, after the file has
    // really gone from the disk.
    m->left({cloud("Letter.pages")});
    ASSERT_TRUE(c.notice()->isVisible());
    EXPECT_EQ(c.noticeText(), onScreen(m->gone()));
    EXPECT_TRUE(c.noticeText().contains(QStringLiteral("“Letter.pages”")));
    EXPECT_EQ(c.trashButton()->text(), tr2("Trash", "Κάδος"));
    EXPECT_EQ(c.okButton()->text(), tr2("OK", "Εντάξει"));
    QTest::mouseClick(c.trashButton(), Qt::LeftButton);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{sys.trashFolder()});
    EXPECT_TRUE(c.notice()->isVisible()) << "the notice stays until OK";
    QTest::mouseClick(c.okButton(), Qt::LeftButton);
    EXPECT_TRUE(m->gone().empty());
    EXPECT_FALSE(c.notice()->isVisible());
    idle();
}

// Pictures of both sections in use, for a person to look at. Each shows its state:
// where the scan's result, the departure notice and the rows are drawn, the picture
// differs from one of the same section before.
TEST_F(Sections, SavesScreenshotsInAFilledState) {
    uploaded("Projects/Roomwell/design.sketch", 3200000);
    uploaded("Projects/notes.md", 40000);
    uploaded("Photos/Iceland/glacier.heic", 2400000);
    uploaded("Keep/Contracts/lease.pdf", 1200000);
    pin(cloud("Keep"));
    testing_support::writeFile(cloud("Keepsake/letters.docx"), 520000);
    testing_support::writeFile(cloud("Taxes 2024.pdf"), 810000);
    // Has no local blocks, so it stays off the list until the filter box is cleared, shortly
    // before the second picture.
    evicted("Old holiday film.mov", 5300000000);
    uploaded("Archive/2019/report.numbers", 60000);
    testing_support::writeFile(scratchHome() + "/.cache/pip/wheel.whl", 1800000);
    testing_support::writeFile(scratchHome() + "/.npm/_cacache/index", 650000);

    open(Section::overview);
    idle();
    // Taken when idle and without a name: it is the "before" for the comparisons below, and work
    // still in progress would put differences into it that have nothing to do with the scan.
    const QImage plainOverview = screenshot();
    clickOrb(overview().orb());
    idle();
    const QImage filledOverview = screenshot("overview-filled.png");
    OverviewView& o = overview();
    ASSERT_TRUE(o.cards()->isVisible());
    EXPECT_EQ(o.headlineLabel()->text(), tr2("This can go", "Αυτά μπορούν να φύγουν"));
    EXPECT_FALSE(o.cloudBytes()->text().isEmpty());
    for (const QWidget* w :
         {static_cast<const QWidget*>(o.headlineLabel()), static_cast<const QWidget*>(o.cards()),
          static_cast<const QWidget*>(o.cloudBytes())})
        EXPECT_GT(changedPixels(plainOverview, filledOverview, w), 0.02)
            << w->metaObject()->className() << " looks as before the scan";

    QTest::mouseClick(view->entry(Section::cloud), Qt::LeftButton);
    CloudView& c = cloudView();
    idle();
    const QImage plainCloud = screenshot();
    QTest::mouseClick(c.removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m->last().has_value(); }));
    idle();
    // These two documents were never created. The notice is built from the paths reported, so the
    // picture needs no real files to show it.
    m->left({cloud("Drafts/Chapter 3.pages"), cloud("Drafts/Chapter 4.pages")});
    clickBox(c.onlyLocalBox());
    idle();
    const QImage filledCloud = screenshot("cloud-filled.png");
    ASSERT_TRUE(c.notice()->isVisible());
    EXPECT_NE(c.noticeText().indexOf("Chapter 3.pages"), -1) << c.noticeText().toStdString();
    EXPECT_GT(changedPixels(plainCloud, filledCloud, c.notice()), 0.05)
        << "the departure notice is not in the picture";
    EXPECT_GT(changedPixels(plainCloud, filledCloud, c.statusLabel()), 0.02)
        << "the status line looks as before the removal";
}

} // namespace
