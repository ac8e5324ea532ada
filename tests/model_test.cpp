// SPDX-License-Identifier: GPL-3.0-or-later
// The application model driven through Qt's event loop on scratch trees with the
// simulated file provider and a scripted desktop.
#include "core/foundation.h"
#include "model/model.h"
#include "platform/fake.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;
using model::Model;
using Field = model::Model::Field;
using testing_support::scratchHome;

namespace {

// QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so both are
// static rather than locals. The instance is made on the first call, shared by later calls and
// never deleted, because a process may have just one.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "model_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// Runs the event loop until pred holds; false after the deadline.
bool waitFor(const std::function<bool()>& pred, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    // The predicate is tested before the clock, so a condition that already holds returns true
    // without turning the event loop. Results delivered as queued events arrive in processEvents
    // below, which is why a plain sleep would not do here.
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending, so without this pause the loop
        // would spin at full speed while a background task works.
        QThread::msleep(2);
    }
    return true;
}

// Lets queued work settle: background tasks done and their results delivered.
void settle(Model& m) {
    // One round is not enough: a delivered result can start the next task, as a removal pass that
    // ends starts a measurement. Each round first waits for the workers and then delivers what
    // they queued, and the fixed count keeps the helper from looping forever.
    for (int i = 0; i < 5; ++i) {
        m.waitForBackground();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// With no argument this is the iCloud Drive root itself, without a trailing slash, so it can be
// compared with or passed as a folder path.
std::string cloud(const std::string& rel = "") {
    return core::cloudRoot() + (rel.empty() ? "" : "/" + rel);
}

// Removes the children and keeps the folder. The error_code overload turns a missing folder into
// an empty loop instead of an exception, so this can run before anything has created it.
void clearFolder(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

// An uploaded, downloaded file in iCloud Drive.
std::string uploaded(const std::string& rel, int64_t size) {
    const std::string p = cloud(rel);
    testing_support::makeParents(p);
    testing_support::writeFile(p, size);
    // The mark is set through a static call, not on the fixture's sys, so it also counts for the
    // FakeSystem subclasses that some tests build for themselves.
    platform::FakeSystem::setUploaded(p, true);
    return p;
}

// Keeps the model's changed signals in the order they came, so tests can compare positions as well
// as counts. A state that goes on and off signals twice: one full measurement gives a count of 2
// for Field::measuring.
struct Recorder {
    std::vector<Field> fields;
    std::vector<std::string> progress;
    int count(Field f) const { return int(std::count(fields.begin(), fields.end(), f)); }
};

// The catalogue is fixed at its first use in the process, so its folders exist first.
class CatalogueFolders : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* d : {".cache/google-chrome", ".npm/_cacache", ".cache/pip"})
            fs::create_directories(scratchHome() + "/" + d);
        fs::create_directories(scratchHome() + "/.local/share/Trash/files");
    }
};
// The variable exists to make the registration run during static initialization, before the tests
// start. GoogleTest takes ownership of the environment object, so nothing here deletes it.
const auto* catalogueFolders = ::testing::AddGlobalTestEnvironment(new CatalogueFolders);

class ModelTest : public ::testing::Test {
protected:
    // The iCloud folder and the defaults file outlast a single test, so both are reset before a
    // model reads them. The folders under .cache and .npm are not reset here: a test that writes
    // there has to leave its files removed, or later junk sizes change.
    void SetUp() override {
        app();
        clearFolder(cloud());
        fs::remove(platform::defaultsFile());
    }
    void TearDown() override { clearFolder(cloud()); }

    std::unique_ptr<Model> make(bool welcomed = true) {
        // This must be written before the Model is built, since the constructor reads the
        // settings. With welcomed false nothing is written, so the model sees whatever the
        // defaults file holds, which is a first run after SetUp.
        if (welcomed) sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(true));
        auto m = std::make_unique<Model>(sys, desk);
        // The raw pointer is captured instead of the unique_ptr, which is moved out to the caller.
        // The connection ends with its sender, so the lambda never outlives the model it points
        // to. The progress text is read inside the signal because a later one replaces it.
        QObject::connect(m.get(), &Model::changed, [this, mp = m.get()](Field f) {
            rec.fields.push_back(f);
            if (f == Field::progress) rec.progress.push_back(mp->progress());
        });
        m->onChange = [this] { ++changes; };
        return m;
    }

    // The model keeps working with these two objects, not with copies: tests change answers and
    // settings after building it and the model sees them. Models are locals of the test body, so
    // they are gone before these members are destroyed.
    platform::FakeSystem sys;
    platform::FakeDesktop desk;
    Recorder rec;
    int changes = 0;
};

} // namespace

TEST_F(ModelTest, FirstRunDefaultsAndMistypedSettings) {
    {
        auto m = make(false);
        EXPECT_TRUE(m->welcome());
        EXPECT_FALSE(m->autoMode());
        EXPECT_EQ(m->grace(), 3600);
        EXPECT_EQ(m->section(), model::Section::overview);
        EXPECT_TRUE(m->useCloud());
        EXPECT_TRUE(m->useJunk());
        EXPECT_EQ(m->root(), nullptr);
        EXPECT_GT(m->total(), 0);
    }
    // Each value has the wrong type for its key: text for a boolean, text for a number, a number
    // for a boolean. None is converted, so "60" does not become 60 and the integer 1 does not
    // count as welcomed; the defaults apply.
    sys.setDefaultsValue("auto", platform::PrefValue::ofText("yes"));
    sys.setDefaultsValue("grace", platform::PrefValue::ofText("60"));
    sys.setDefaultsValue("welcomed", platform::PrefValue::ofInt(1));
    // Built directly, because make() would store a proper boolean under "welcomed" and overwrite
    // the mistyped one being tested.
    auto m = std::make_unique<Model>(sys, desk);
    EXPECT_FALSE(m->autoMode());
    EXPECT_EQ(m->grace(), 3600);
    EXPECT_TRUE(m->welcome());
    sys.setDefaultsValue("grace", platform::PrefValue::ofInt(900));
    sys.setDefaultsValue("auto", platform::PrefValue::ofBool(true));
    auto stored = std::make_unique<Model>(sys, desk);
    EXPECT_EQ(stored->grace(), 900);
    EXPECT_TRUE(stored->autoMode());
    // A number above 2^63 - 1 is no grace time of this program: the default, not -1.
    std::ofstream(platform::defaultsFile())
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>grace</key><integer>18446744073709551615</integer></dict></plist>\n";
    EXPECT_EQ(std::make_unique<Model>(sys, desk)->grace(), 3600);
}

TEST_F(ModelTest, LaunchWithTheWelcomePendingStartsNothing) {
    uploaded("a.bin", 20000);
    auto m = make(false);
    m->start();
    settle(*m);
    ASSERT_NE(m->timer(), nullptr);
    // The interval is in milliseconds, so 600000 is ten minutes. The timer, the folder watcher and
    // the notification category are set up even while the welcome is pending; measuring and
    // removing are what wait for it.
    EXPECT_EQ(m->timer()->interval(), 600000);
    EXPECT_NE(m->watcher(), nullptr);
    EXPECT_EQ(rec.count(Field::measuring), 0);
    EXPECT_EQ(rec.count(Field::working), 0);
    EXPECT_EQ(m->root(), nullptr);
    EXPECT_EQ(desk.categories.size(), 1u);
}

TEST_F(ModelTest, LaunchWithAutoOffMeasuresOnce) {
    uploaded("a.bin", 20000);
    auto m = make();
    m->start();
    m->rescan(); // dropped: a measurement runs
    ASSERT_TRUE(waitFor([&] { return m->root() != nullptr && !m->measuring(); }));
    settle(*m);
    EXPECT_EQ(m->root()->root().total, 20000);
    // Had the rescan above been queued instead of dropped, a second tree would have arrived during
    // settle, and both this count and the onChange count would be 2.
    EXPECT_EQ(rec.count(Field::root), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rec.count(Field::working), 0);
    EXPECT_TRUE(desk.loginCalls.empty());
    EXPECT_TRUE(m->readable());
}

TEST_F(ModelTest, LaunchWithAutoOnRegistersThenPassesThenMeasures) {
    const std::string old = uploaded("old.bin", 20000);
    // Setting a file's times stamps its status change time with the present, and that one cannot
    // be set back. The file therefore looks old by its other times and still counts as recent for
    // the pass.
    testing_support::setTimes(old, 1000, 1000);
    sys.setDefaultsValue("auto", platform::PrefValue::ofBool(true));
    auto m = make();
    m->start();
    ASSERT_TRUE(waitFor([&] { return m->last().has_value() && m->root() && !m->measuring(); }));
    settle(*m);
    EXPECT_EQ(desk.loginCalls, std::vector<bool>{true});
    // The pass used the stored grace: the file was touched just now (status change).
    EXPECT_EQ(m->last()->removed, 0);
    EXPECT_GT(m->last()->recent, 0);
    EXPECT_TRUE(m->lastDate().has_value());
    // The measurement came after the pass.
    auto lastPos = std::find(rec.fields.begin(), rec.fields.end(), Field::last);
    auto rootPos = std::find(rec.fields.begin(), rec.fields.end(), Field::root);
    EXPECT_LT(lastPos, rootPos);
    // One measurement, seen as its start and its end. A separate measurement at launch besides the
    // one that follows the pass would make this 4.
    EXPECT_EQ(rec.count(Field::measuring), 2);
}

TEST_F(ModelTest, RemovalPassShowsProgressAndDropsASecondRequest) {
    uploaded("one.bin", 40000);
    uploaded("two.bin", 20000);
    auto m = make();
    // A grace of 0 lets the pass take files written a moment ago. The second call comes before the
    // event loop has turned, so it meets a pass still under way and is dropped, which the single
    // Field::last below shows.
    m->clean(0);
    m->clean(0);
    ASSERT_TRUE(waitFor([&] { return m->last().has_value() && !m->working() && !m->measuring(); }));
    settle(*m);
    EXPECT_EQ(rec.count(Field::last), 1);
    EXPECT_EQ(m->last()->removed, 2);
    // The slice below drops the first and the last entry. With fewer than two entries its begin
    // would lie past its end, so this has to be an ASSERT that leaves the test.
    ASSERT_GE(rec.progress.size(), 2u);
    EXPECT_EQ(rec.progress.front(), "Checking…");
    EXPECT_EQ(rec.progress.back(), "");
    std::vector<std::string> lines(rec.progress.begin() + 1, rec.progress.end() - 1);
    ASSERT_EQ(lines.size(), 2u);
    // The first line is checked by its ending alone, as the test has no separate figure for what
    // one file freed. The second can be checked from its start, because by then the running amount
    // equals the total of the whole pass.
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::string(" · one.bin").size()), " · one.bin");
    EXPECT_EQ(lines[1].rfind(core::gb(m->last()->freed) + " · two.bin", 0), 0u);
    EXPECT_TRUE(m->progress().empty());
    // The pass measured again when it ended: the copies are gone, the files stay.
    ASSERT_NE(m->root(), nullptr);
    // Removing a local copy changes local but not total: nothing is left on disk, while the two
    // files still count for 40000 + 20000 = 60000 bytes.
    EXPECT_EQ(m->root()->root().local, 0);
    EXPECT_EQ(m->root()->root().total, 60000);
    // The lifelong engine remembers what it removed.
    EXPECT_EQ(m->cleaner().times().size(), 2u);
}

TEST_F(ModelTest, StopBeforeAPassIsForgottenAndStopDuringOneEndsIt) {
    uploaded("a.bin", 40000);
    uploaded("b.bin", 30000);
    uploaded("c.bin", 20000);
    auto m = make();
    // With no pass running this request must not linger: clean() starts with the stop cleared, so
    // the pass below removes all three files and reports stopped as false.
    m->halt();
    m->clean(0);
    ASSERT_TRUE(waitFor([&] { return m->last().has_value() && !m->working(); }));
    EXPECT_FALSE(m->last()->stopped);
    EXPECT_EQ(m->last()->removed, 3);
    settle(*m);

    // Downloaded again; this time the first removal asks the pass to stop.
    clearFolder(cloud());
    uploaded("a.bin", 40000);
    uploaded("b.bin", 30000);
    // The flag belongs to the model, which in turn needs this system to be built, so the pointer
    // is filled in after m2 exists and before clean() is called. The base class evicts first and
    // the flag goes on afterwards, so the item in hand is finished and the pass ends with one of
    // two files removed.
    struct Stopping : platform::FakeSystem {
        core::StopFlag* flag = nullptr;
        std::optional<platform::Error> evictUbiquitousItem(const std::string& p) override {
            auto r = FakeSystem::evictUbiquitousItem(p);
            flag->setOn(true);
            return r;
        }
    } stopping;
    Model m2(stopping, desk);
    stopping.flag = &m2.stop();
    m2.clean(0);
    ASSERT_TRUE(waitFor([&] { return m2.last().has_value() && !m2.working(); }));
    EXPECT_TRUE(m2.last()->stopped);
    EXPECT_EQ(m2.last()->removed, 1);
    EXPECT_TRUE(m2.progress().empty());
    // A stopped pass is still followed by a measurement, so the tree shows the copies that did go.
    ASSERT_TRUE(waitFor([&] { return m2.root() != nullptr; }));
    settle(m2);
}

TEST_F(ModelTest, AssigningAutoStoresRegistersAndPassesEveryTime) {
    auto m = make();
    m->setAuto(true);
    m->setAuto(true);
    ASSERT_TRUE(waitFor([&] { return m->last().has_value() && !m->working() && !m->measuring(); }));
    settle(*m);
    // setAuto does not compare with the current value: two equal assignments give two login item
    // calls and two autoMode signals.
    EXPECT_EQ(desk.loginCalls, (std::vector<bool>{true, true}));
    EXPECT_EQ(rec.count(Field::autoMode), 2);
    auto stored = sys.defaultsValue("auto");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->b);
    m->setAuto(false);
    settle(*m);
    EXPECT_EQ(desk.loginCalls, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(sys.defaultsValue("auto")->b);
    m->setGrace(86400);
    EXPECT_EQ(sys.defaultsValue("grace")->i, 86400);
}

TEST_F(ModelTest, LoginItemFailureIsShownAndClearedWhenTurnedOff) {
    desk.loginFailure =
        platform::Error{"SMAppServiceErrorDomain", 1, "Operation not permitted", nullptr};
    auto m = make();
    m->setAuto(true);
    // Registration happens inside setAuto, so the error can be read without turning the event
    // loop. The failure does not undo the setting: auto mode stays on. Turning it off clears the
    // text although loginFailure is still set on the desktop.
    EXPECT_EQ(m->loginError(), "Could not add the login item: Operation not permitted");
    EXPECT_TRUE(m->autoMode());
    m->setAuto(false);
    EXPECT_EQ(m->loginError(), "");
    settle(*m);
}

TEST_F(ModelTest, FinishingTheWelcome) {
    {
        auto m = make(false);
        m->finishWelcome(false, false);
        EXPECT_FALSE(m->welcome());
        EXPECT_TRUE(sys.defaultsValue("welcomed")->b);
        EXPECT_EQ(desk.authorizationRequests, 0);
        ASSERT_TRUE(waitFor([&] { return m->root() != nullptr; }));
        EXPECT_EQ(rec.count(Field::working), 0);
        settle(*m);
    }
    // The first half stored "welcomed" and its signals are in the recorder. Both are wiped so that
    // the second model starts as a first run and the counts below are its own.
    fs::remove(platform::defaultsFile());
    rec = {};
    auto m = make(false);
    m->finishWelcome(true, true);
    EXPECT_EQ(desk.authorizationRequests, 1);
    EXPECT_TRUE(m->autoMode());
    EXPECT_EQ(desk.loginCalls, std::vector<bool>{true});
    ASSERT_TRUE(waitFor([&] { return m->last().has_value() && !m->measuring() && m->root(); }));
    settle(*m);
    // The only measurement is the pass's own, after it ended.
    EXPECT_EQ(rec.count(Field::measuring), 2);
    EXPECT_LT(std::find(rec.fields.begin(), rec.fields.end(), Field::working),
              std::find(rec.fields.begin(), rec.fields.end(), Field::measuring));
}

TEST_F(ModelTest, DepartureNoticeAndNotification) {
    uploaded("Report.pages", 3000);
    uploaded("Photos/one.jpg", 5000);
    auto m = make();
    // The notice takes sizes from the last measured tree, so the tree must exist before left() is
    // called.
    m->rescan();
    ASSERT_TRUE(waitFor([&] { return m->root() != nullptr && !m->measuring(); }));
    const std::string hint = "If that was a mistake, restore them from the Trash.";
    struct Case {
        std::vector<std::string> paths;
        std::string list;
    };
    // Sizes add up for the paths the tree knows: 3000 + 5000 bytes give 8 KB. The .doc files were
    // never there, so the second case shows no size. In the third, three of five names are shown,
    // the other 2 are counted, and 3 KB comes from Report.pages alone, though it is among those
    // not named.
    const Case cases[] = {
        {{cloud("Report.pages"), cloud("Photos")}, "“Report.pages”, “Photos” (8 KB)"},
        {{cloud("a.doc"), cloud("b.doc"), cloud("c.doc")}, "“a.doc”, “b.doc”, “c.doc”"},
        {{cloud("a.doc"), cloud("b.doc"), cloud("c.doc"), cloud("d.doc"), cloud("Report.pages")},
         "“a.doc”, “b.doc”, “c.doc” and 2 more (3 KB)"},
    };
    for (const Case& c : cases) {
        desk.posted.clear();
        const std::string time = sys.shortTime(std::time(nullptr));
        m->left(c.paths);
        EXPECT_EQ(m->gone(), time + ", left iCloud Drive: " + c.list + ". " + hint);
        ASSERT_EQ(desk.posted.size(), 1u);
        EXPECT_EQ(desk.posted[0].title, "Files left iCloud Drive");
        EXPECT_EQ(desk.posted[0].body, c.list + ". They disappear from all your devices. " + hint);
        EXPECT_EQ(desk.posted[0].category, "gone");
        settle(*m);
    }
}

TEST_F(ModelTest, SmartScanMeasuresWithoutTouchingTheTreeOrTheEngine) {
    uploaded("a.bin", 40000);
    testing_support::writeFile(scratchHome() + "/.cache/pip/wheel.whl", 9000);
    auto m = make();
    m->smartScan();
    EXPECT_TRUE(m->scanning());
    m->smartScan(); // dropped while one runs
    ASSERT_TRUE(waitFor([&] { return !m->scanning(); }));
    settle(*m);
    EXPECT_EQ(rec.count(Field::scanning), 2);
    ASSERT_TRUE(m->found().has_value());
    // The scan runs the removal as a trial, so removed and freed tell what a real pass would do.
    // The cleaner's times stay empty and the copies stay on disk.
    EXPECT_EQ(m->found()->removed, 1);
    EXPECT_GT(m->found()->freed, 0);
    EXPECT_EQ(m->root(), nullptr);
    EXPECT_TRUE(m->cleaner().times().empty());
    EXPECT_EQ(changes, 0);
    for (const cleanup::Junk& j : m->junk()) EXPECT_TRUE(j.size.has_value()) << j.name;
    // The dry pass removed nothing.
    auto tree = core::scan(cloud());
    EXPECT_GT(tree->root().local, 0);
    fs::remove_all(scratchHome() + "/.cache/pip/wheel.whl");
}

TEST_F(ModelTest, SmartCleanAsksOnceWithTheChosenParts) {
    auto pipFile = [] {
        testing_support::writeFile(scratchHome() + "/.cache/pip/wheel.whl", 9000);
        testing_support::writeFile(scratchHome() + "/.npm/_cacache/index", 5000);
    };
    pipFile();
    auto m = make();
    // No scan result yet: nothing happens.
    m->smartClean();
    EXPECT_TRUE(desk.alerts.empty());

    m->smartScan();
    ASSERT_TRUE(waitFor([&] { return !m->scanning(); }));
    settle(*m);
    ASSERT_TRUE(m->found());
    // No iCloud file exists in this test, so whatever can be reclaimed comes from the junk part.
    // That is why switching junk off below leaves nothing to ask about.
    EXPECT_EQ(m->found()->freed, 0);

    // Nothing to free in the chosen parts: no dialog.
    m->setUseJunk(false);
    m->smartClean();
    EXPECT_TRUE(desk.alerts.empty());

    // Cancelled: nothing changes.
    m->setUseJunk(true);
    // Scripted answers count buttons from firstButton in the order they are listed. With {"Clean",
    // "Cancel"}, firstButton + 1 is Cancel.
    desk.answers = {platform::firstButton + 1};
    m->smartClean();
    ASSERT_EQ(desk.alerts.size(), 1u);
    // This refers into the desktop's alert list, which may move when another alert is added, so it
    // must not be used after the next smartClean().
    const platform::Alert& a = desk.alerts[0];
    std::string npmSize, pipSize;
    for (const cleanup::Junk& j : m->junk()) {
        if (j.name == "npm") npmSize = core::gb(*j.size);
        if (j.name == "pip") pipSize = core::gb(*j.size);
    }
    EXPECT_EQ(a.message, "Free up " + core::gb(m->reclaimable()) + "?");
    EXPECT_EQ(a.informative,
              "Temporary files, deleted permanently: npm " + npmSize + ", pip " + pipSize + ".");
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"Clean", "Cancel"}));
    EXPECT_EQ(a.style, platform::Alert::Style::informational);
    EXPECT_TRUE(m->found().has_value());
    EXPECT_FALSE(m->busy());
    EXPECT_TRUE(m->smartMessage().empty());

    // Confirmed: the entries are emptied, no removal pass runs, and the result is told.
    desk.answers = {platform::firstButton};
    m->smartClean();
    EXPECT_TRUE(m->busy());
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    settle(*m);
    EXPECT_FALSE(m->found().has_value());
    // The iCloud part had nothing to free, so confirming starts no removal pass and no outcome is
    // stored.
    EXPECT_FALSE(m->last().has_value());
    EXPECT_EQ(m->smartMessage().rfind("Done. Free space went up by ", 0), 0u);
    EXPECT_FALSE(fs::exists(scratchHome() + "/.cache/pip/wheel.whl"));
    EXPECT_TRUE(fs::exists(scratchHome() + "/.cache/pip"));
    EXPECT_EQ(changes, 1);
}

// With iCloud Drive's part chosen, "Done" is told once that pass has ended, when
// what it freed is in, never while it runs.
TEST_F(ModelTest, SmartCleanTellsDoneAfterTheICloudPass) {
    uploaded("a.bin", 40000);
    uploaded("b.bin", 30000);
    auto m = make();
    m->smartScan();
    ASSERT_TRUE(waitFor([&] { return !m->scanning(); }));
    settle(*m);
    ASSERT_TRUE(m->found());
    ASSERT_GT(m->found()->freed, 0);
    // A snapshot of the model taken inside the signal. Checking after the wait would prove nothing
    // about order, because by then the pass has ended in either case.
    struct Told {
        bool working;
        std::optional<core::Outcome> last;
        std::string message;
    };
    std::vector<Told> told;
    QObject::connect(m.get(), &Model::changed, [&](Field f) {
        if (f == Field::smartMessage) told.push_back({m->working(), m->last(), m->smartMessage()});
    });
    m->setUseJunk(false);
    desk.answers = {platform::firstButton};
    m->smartClean();
    ASSERT_EQ(desk.alerts.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !m->busy() && !m->working(); }));
    settle(*m);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].working) << "told while the pass ran";
    ASSERT_TRUE(told[0].last.has_value()) << "told before the pass";
    EXPECT_EQ(told[0].last->removed, 2);
    EXPECT_GT(told[0].last->freed, 0);
    EXPECT_EQ(told[0].message.rfind("Done. Free space went up by ", 0), 0u) << told[0].message;
}

TEST_F(ModelTest, SmartCleanCountsAnEntryRefusedWhileEmptying) {
    testing_support::writeFile(scratchHome() + "/.cache/google-chrome/page", 9000);
    uploaded("a.bin", 30000);
    auto m = make();
    m->smartScan();
    ASSERT_TRUE(waitFor([&] { return !m->scanning(); }));
    settle(*m);
    // Chrome starts while the dialog is open, so its emptying is refused.
    struct Starting : platform::FakeDesktop {
        platform::FakeSystem* sys = nullptr;
        int runAlert(const platform::Alert& a) override {
            alerts.push_back(a);
            std::lock_guard lock(sys->mutex);
            sys->running["com.google.Chrome"] = 1;
            return platform::firstButton;
        }
    };
    Starting starting;
    starting.sys = &sys;
    Model m2(sys, starting);
    // A second model over the same folders, with the first one's scan result copied in.
    m2.smartScan();
    // smartClean does nothing without a scan result, so the dialog below depends on this scan
    // having finished.
    ASSERT_TRUE(waitFor([&] { return !m2.scanning(); }));
    settle(m2);
    m2.smartClean();
    ASSERT_EQ(starting.alerts.size(), 1u);
    EXPECT_NE(starting.alerts[0].informative.find("Local copies of uploaded iCloud Drive files: "),
              std::string::npos);
    EXPECT_NE(
        starting.alerts[0].informative.find("\n\nTemporary files, deleted permanently: Chrome "),
        std::string::npos);
    ASSERT_TRUE(waitFor([&] { return !m2.busy() && !m2.working(); }));
    settle(m2);
    EXPECT_TRUE(m2.last().has_value());
    // The refused entry does not hold back the rest: the iCloud pass still removes its one file,
    // and the refusal shows up as a count at the end of the message.
    EXPECT_EQ(m2.last()->removed, 1);
    const std::string msg = m2.smartMessage();
    EXPECT_EQ(msg.substr(msg.size() - std::string(" Not deleted: 1.").size()), " Not deleted: 1.");
    EXPECT_TRUE(fs::exists(scratchHome() + "/.cache/google-chrome/page"));
    // The lock lasts to the end of the test. Locals are destroyed in reverse order, so it is
    // released before the models declared above it go away.
    std::lock_guard lock(sys.mutex);
    sys.running.clear();
    fs::remove_all(scratchHome() + "/.cache/google-chrome/page");
}

TEST_F(ModelTest, EmptyingAnEntryAsksThenReports) {
    testing_support::writeFile(scratchHome() + "/.npm/_cacache/blob", 7000);
    auto m = make();
    cleanup::Junk npm;
    for (const cleanup::Junk& j : m->junk())
        if (j.name == "npm") npm = j;
    ASSERT_EQ(npm.name, "npm");
    // Never measured: the alert shows zero bytes; cancelled: nothing happens.
    desk.answers = {0};
    m->empty(npm);
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(desk.alerts[0].message, "Empty npm?");
    EXPECT_EQ(desk.alerts[0].informative, "Permanently deletes Zero KB of temporary files. "
                                          "Packages that download again when needed.");
    EXPECT_EQ(desk.alerts[0].style, platform::Alert::Style::warning);
    EXPECT_EQ(desk.alerts[0].buttons, (std::vector<std::string>{"Empty", "Cancel"}));
    EXPECT_TRUE(m->junkMessage().empty());
    desk.answers = {platform::firstButton};
    m->empty(npm);
    EXPECT_EQ(m->junkMessage(), "Emptying npm…");
    ASSERT_TRUE(waitFor([&] { return m->junkMessage() != "Emptying npm…"; }));
    settle(*m);
    EXPECT_EQ(m->junkMessage(), "npm is empty.");
    EXPECT_FALSE(fs::exists(scratchHome() + "/.npm/_cacache/blob"));
    EXPECT_EQ(changes, 1);
    // A made-up entry outside the catalogue is refused: one item not deleted.
    cleanup::Junk other = npm;
    // The name still says npm and the path is the parent of the real entry. The refusal therefore
    // rests on the path, and a matching name is not enough to have a folder emptied.
    other.path = ".npm";
    desk.answers = {platform::firstButton};
    m->empty(other);
    ASSERT_TRUE(waitFor([&] { return m->junkMessage() != "Emptying npm…"; }));
    EXPECT_EQ(m->junkMessage(), "npm: 1 items could not be deleted.");
    settle(*m);
}

TEST_F(ModelTest, TrashAlertsDependOnTheKindOfFile) {
    testing_support::Scratch s;
    const std::string report = s.file("Report.pdf", 100);
    const std::string backup = s.file("backup.iso", 100);
    const std::string synced = s.file("synced.mov", 100);
    // Marks the file as one that syncs although it lies in a plain scratch folder, so the refusal
    // below comes from this mark and not from where the file is.
    sys.ubiquitous.insert(synced);
    auto m = make();
    struct Case {
        std::string path;
        platform::Alert::Style style;
        std::vector<std::string> buttons;
        std::string text;
    };
    const std::string second = "It moves to the Trash, and space is freed when you empty it.";
    // The two forms order their buttons differently. For what looks like personal work Cancel
    // comes first, so the default answer keeps the file; for a disk image the move comes first.
    const Case cases[] = {
        {report,
         platform::Alert::Style::critical,
         {"Cancel", "Move to Trash"},
         "This looks like your own work, not a temporary file. " + second},
        {backup, platform::Alert::Style::informational, {"Move to Trash", "Cancel"}, second},
    };
    for (const Case& c : cases) {
        desk.alerts.clear();
        desk.answers = {0};
        m->trash(large::BigFile{c.path, 100, 0, false});
        ASSERT_EQ(desk.alerts.size(), 1u);
        const std::string name = c.path.substr(c.path.rfind('/') + 1);
        EXPECT_EQ(desk.alerts[0].message, "Move “" + name + "” to the Trash?");
        EXPECT_EQ(desk.alerts[0].style, c.style);
        EXPECT_EQ(desk.alerts[0].buttons, c.buttons);
        EXPECT_EQ(desk.alerts[0].informative, c.text);
        EXPECT_TRUE(fs::exists(c.path));
    }
    // Confirmed: the critical form's action is the second button.
    desk.answers = {platform::firstButton + 1};
    m->trash(large::BigFile{report, 100, 0, false});
    ASSERT_TRUE(waitFor([&] { return !m->note().empty(); }));
    EXPECT_EQ(m->note(), "In the Trash: Report.pdf");
    EXPECT_FALSE(fs::exists(report));
    // A file that syncs with iCloud is refused and the note says why (a film: critical).
    desk.answers = {platform::firstButton + 1};
    m->trash(large::BigFile{synced, 100, 0, false});
    // The note still holds the previous result, so waiting for it to be non-empty would succeed at
    // once. The wait is for a different text instead.
    ASSERT_TRUE(waitFor([&] { return m->note() != "In the Trash: Report.pdf"; }));
    EXPECT_EQ(m->note(), "This file syncs with iCloud, so Roomwell does not throw it away.");
    EXPECT_TRUE(fs::exists(synced));
}

TEST_F(ModelTest, UninstallRefusesARunningAppAndListsLeftovers) {
    const std::string bundle = scratchHome() + "/Applications/Tool.app";
    testing_support::writeFile(bundle + "/Contents/MacOS/tool", 100);
    const std::string lib = scratchHome() + "/Library";
    for (const char* rel : {"Caches/com.example.Tool", "Logs/com.example.Tool"})
        fs::create_directories(lib + "/" + rel);
    apps::InstalledApp tool{bundle, "Tool", "com.example.Tool", 100, std::nullopt};
    auto m = make();
    {
        std::lock_guard lock(sys.mutex);
        sys.running["com.example.Tool"] = 1;
    }
    // A running app is refused before any dialog is shown, and the note is set within the call, so
    // no wait is needed.
    m->uninstall(tool);
    EXPECT_EQ(m->note(), "Quit Tool first.");
    EXPECT_TRUE(desk.alerts.empty());
    {
        std::lock_guard lock(sys.mutex);
        sys.running.clear();
    }
    desk.answers = {platform::firstButton}; // the critical form's default: Cancel
    m->uninstall(tool);
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(desk.alerts[0].message, "Uninstall Tool?");
    EXPECT_EQ(desk.alerts[0].style, platform::Alert::Style::critical);
    // The count covers the leftovers and not the bundle itself. Their paths are shown with the
    // home folder shortened to ~.
    EXPECT_EQ(
        desk.alerts[0].informative,
        "The app and 2 related items move to the Trash. These can include its settings and data "
        "saved "
        "only in the app.\n\n~/Library/Caches/com.example.Tool\n~/Library/Logs/com.example.Tool");
    EXPECT_TRUE(fs::exists(bundle));
    desk.answers = {platform::firstButton + 1};
    m->uninstall(tool);
    EXPECT_TRUE(m->busy());
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    EXPECT_EQ(m->note(), "In the Trash: Tool.");
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_FALSE(fs::exists(lib + "/Caches/com.example.Tool"));
    settle(*m);
}

// A move to the Trash that takes long (here one that waits until the test lets it
// go) runs in the background: the event loop keeps turning while it runs, and the
// result line comes when it ends. Both moves of the sections: a large file and an
// app.
TEST_F(ModelTest, EventsKeepFlowingWhileATrashMoveRuns) {
    // A handshake between the thread that moves the file and the test: entered says the move has
    // begun, released lets it go on, and timedOut records that the wait ran out. All three are
    // guarded by latch.
    struct SlowTrash : platform::FakeSystem {
        std::mutex latch;
        std::condition_variable turn;
        bool entered = false, released = false, timedOut = false;
        platform::Result<std::string> trash(const std::string& path) override {
            {
                std::unique_lock lock(latch);
                entered = true;
                turn.notify_all();
                // Bounded, so a move on the main thread cannot hang the run: it would
                // wait here in vain, since nobody can let it go.
                timedOut =
                    !turn.wait_for(lock, std::chrono::seconds(5), [this] { return released; });
            }
            // Called after the inner scope has released latch, so the test can still take the lock
            // while the file is really being moved.
            return FakeSystem::trash(path);
        }
    };
    testing_support::Scratch s;
    const std::string backup = s.file("backup.iso", 100);
    const std::string bundle = scratchHome() + "/Applications/Slow.app";
    testing_support::writeFile(bundle + "/Contents/MacOS/slow", 100);
    const apps::InstalledApp slow{bundle, "Slow", "com.example.Slow", 100, std::nullopt};
    struct Case {
        const char* what;
        int answer;
        std::function<void(Model&)> act;
        std::string note;
        std::string moved;
    };
    const Case cases[] = {
        {"large file", platform::firstButton,
         [&](Model& m) {
             m.trash(large::BigFile{backup, 100, 0, false});
         },
         "In the Trash: backup.iso", backup},
        {"app", platform::firstButton + 1, [&](Model& m) { m.uninstall(slow); },
         "In the Trash: Slow.", bundle},
    };
    for (const Case& c : cases) {
        // Made anew for each case so the flags start out false, and declared before the model so
        // that it outlives it.
        SlowTrash slowSys;
        Model m(slowSys, desk);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(1);
        desk.answers = {c.answer};
        c.act(m);
        EXPECT_TRUE(fs::exists(c.moved)) << c.what << ": moved before it was let go";
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(slowSys.latch);
            return slowSys.entered;
        })) << c.what;
        const int before = ticks;
        // The timer fires only when this thread's event loop turns, so twenty more ticks while the
        // move is held show that the loop is free. Counting starts after entered is seen, so ticks
        // from before the move do not help.
        EXPECT_TRUE(waitFor([&] { return ticks >= before + 20; }))
            << c.what << ": the event loop stood still during the move";
        EXPECT_TRUE(fs::exists(c.moved)) << c.what;
        EXPECT_EQ(m.note(), "") << c.what;
        if (std::string(c.what) == "large file") {
            // Asked again while it moves: dropped, no second alert.
            const size_t alerts = desk.alerts.size();
            c.act(m);
            EXPECT_EQ(desk.alerts.size(), alerts);
        }
        {
            // Set under the same lock the waiting thread uses to test it. Otherwise the change
            // could fall between that thread's test and its sleep, and the wake-up would be
            // missed.
            std::lock_guard lock(slowSys.latch);
            slowSys.released = true;
        }
        slowSys.turn.notify_all();
        ASSERT_TRUE(waitFor([&] { return !m.note().empty(); })) << c.what;
        EXPECT_EQ(m.note(), c.note) << c.what;
        EXPECT_FALSE(fs::exists(c.moved)) << c.what;
        // Had the move run on the main thread, act() would have sat in the wait for the full five
        // seconds with nobody to release it, and this flag would be true.
        EXPECT_FALSE(slowSys.timedOut) << c.what << ": the move blocked the main thread";
        settle(m);
    }
}
