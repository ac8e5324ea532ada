// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary-files, large-files and apps sections in the real window, driven
// with the mouse and the keyboard over files in the scratch HOME.
#include "core/foundation.h"
#include "core/node.h"
#include "model/model.h"
#include "platform/fake.h"
#include "platform/plist.h"
#include "tests/apps/bundles.h"
#include "tests/gui_support.h"
#include "tests/support/scratch.h"
#include "views/app_icon.h"
#include "views/apps_view.h"
#include "views/junk_large_apps.h"
#include "views/junk_view.h"
#include "views/large_view.h"
#include "views/main_view.h"
#include "views/pieces.h"
#include "views/row_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using model::Section;
using testing_support::scratchHome;
using testing_support::shownSize;
using testing_support::tr2;
using testing_support::waitFor;

constexpr int64_t MB = 1000 * 1000;

std::string home(const std::string& rel) {
    return scratchHome() + "/" + rel;
}

// Empties a folder but keeps the folder itself, which the catalogue still refers to. With the
// error code a missing folder gives an empty iteration instead of an exception.
void clear(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

// The catalogue is fixed at its first use in the process, so its folders exist first.
class CatalogueFolders : public ::testing::Environment {
public:
    // Googletest runs this once, before the first test of the program, so these folders are there
    // whichever test is the first to use the catalogue.
    void SetUp() override {
        for (const char* d :
             {".cache/google-chrome", ".npm/_cacache", ".cache/pip", ".cache/org.swift.swiftpm",
              ".local/share/Trash/files", "Videos", "Music", "Desktop"})
            fs::create_directories(home(d));
    }
};
// Registered during static initialization, which is before the tests are run. Googletest owns the
// object and deletes it; the variable exists only so that the call can be made at namespace scope.
const auto* catalogueFolders = ::testing::AddGlobalTestEnvironment(new CatalogueFolders);

// The row whose name is `name`; -1 when none is.
int rowNamed(const views::LineSource& rows, const QString& name) {
    // An exact comparison that returns the first match. click() turns a -1 into a test failure.
    for (int r = 0; r < rows.count(); ++r)
        if (rows.name(r) == name) return r;
    return -1;
}

// Types the text key by key, as a keyboard of any layout sends it.
void type(QWidget* w, const QString& text) {
    // The key code is unknown and only the text is set, so Greek or accented letters need no
    // matching Qt key. One event pair is sent per UTF-16 unit, which is enough for the texts used
    // here.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Keeps the order of the rows, so a comparison with an expected list checks sorting as well as
// content.
QStringList names(const views::LineSource& rows) {
    QStringList out;
    for (int r = 0; r < rows.count(); ++r) out << rows.name(r);
    return out;
}

// Each test gets its own fake system, fake desktop, model and window, but the files lie in a
// scratch HOME that outlives the test. A test writes its files first, then calls open(), acts with
// click() or the keyboard, and uses waitFor for results that come from background work.
class Sections : public ::testing::Test {
protected:
    // The environment variable and the two defaults are set before the model and the window are
    // constructed, so that whatever these read while starting already has the test's values.
    void SetUp() override {
        setenv("ROOMWELL_REDUCE_MOTION", "1", 1);
        sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(true));
        sys.setDefaultsValue("auto", platform::PrefValue::ofBool(false));
        m = std::make_unique<model::Model>(sys, desk);
        window = std::make_unique<views::MainView>(*m);
        views::installJunkLargeApps(*window);
        // A fixed size gives the rows the same geometry in each test. The window must really be
        // shown, since the tests ask isVisible() and click at drawn positions.
        window->resize(1040, 680);
        window->show();
    }
    void TearDown() override {
        // The order matters. Background work ends first, then its queued results are delivered
        // while the window and the model still exist. The window goes before the model because it
        // was built on a reference to it.
        m->waitForBackground();
        QCoreApplication::processEvents();
        window.reset();
        m.reset();
        {
            std::lock_guard lock(sys.mutex);
            sys.running.clear();
        }
        // The next test uses the same HOME, so leftovers would show up in its rows. Only the
        // contents go; the folders stay for the catalogue.
        for (const char* d :
             {"Downloads", "Videos", "Documents", "Music", "Desktop", "Applications",
              ".cache/google-chrome", ".npm/_cacache", ".cache/pip", ".cache/org.swift.swiftpm",
              ".local/share/Trash/files", ".local/share/Trash/info"})
            clear(home(d));
        fs::remove(home(".local/share/recently-used.xbel"));
        unsetenv("ROOMWELL_REDUCE_MOTION");
    }

    // Switches the section and returns the page now on screen. The cast gives null when the page
    // is of another class, which is reported as a failure. Tests that leave a section and come
    // back call this again instead of keeping the earlier reference.
    template <class V> V& open(Section s) {
        m->setSection(s);
        auto* v = qobject_cast<V*>(window->page());
        EXPECT_NE(v, nullptr);
        return *v;
    }

    // Clicks a row's button where it is drawn, after scrolling it into sight.
    static void click(views::LineList& list, int row, int button) {
        // The assertions return from this helper only, not from the calling test. Scrolling comes
        // before the rectangle is read, because the rectangle depends on the scroll position.
        ASSERT_GE(row, 0);
        list.view()->scrollTo(list.source()->index(row));
        const QRect r = list.buttonRect(row, button);
        ASSERT_FALSE(r.isEmpty()) << "row " << row << " button " << button;
        // Item views receive their mouse events on the viewport, so the click goes there and not
        // to the view itself.
        QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, r.center());
    }

    // The tooltip the pointer brings up over a row's button (empty for none).
    static QString tipOver(views::LineList& list, int row, int button) {
        // Unlike click(), this does not scroll, so the row must already be in sight.
        const QRect r = list.buttonRect(row, button);
        QWidget* vp = list.view()->viewport();
        // The event is made by hand and sent directly, so there is no wait for the pointer to
        // rest. It needs the position twice, in viewport and in screen coordinates.
        QHelpEvent e(QEvent::ToolTip, r.center(), vp->mapToGlobal(r.center()));
        QApplication::sendEvent(vp, &e);
        if (!QToolTip::isVisible()) return {};
        return QToolTip::text();
    }

    // A picture of the window, for a person to look at.
    void shot(const char* name) {
        // Pictures are written only when the variable names a folder; in an ordinary run this does
        // nothing.
        const char* dir = std::getenv("ROOMWELL_SCREENSHOTS");
        if (!dir) return;
        fs::create_directories(dir);
        // Lets pending layout and paint events finish, so that the picture shows the current
        // state.
        QCoreApplication::processEvents();
        const std::string file = std::string(dir) + "/" + name + ".png";
        EXPECT_TRUE(window->grab().save(QString::fromStdString(file))) << file;
    }

    // Zero removes the entry instead of storing a count of 0. The lock is needed because the
    // model's background work may read the map at the same time.
    void setRunning(const std::string& id, int n) {
        std::lock_guard lock(sys.mutex);
        if (n)
            sys.running[id] = n;
        else
            sys.running.erase(id);
    }

    // Declared before the model and the window, which refer to these two, so the fakes are
    // destroyed last.
    platform::FakeSystem sys;
    platform::FakeDesktop desk;
    std::unique_ptr<model::Model> m;
    std::unique_ptr<views::MainView> window;
};

// --- shared texts ---

TEST(RowText, DatesAreAbbreviatedInTheInterfaceLanguage) {
    // Noon UTC: the same day in every time zone the tests run in.
    const std::time_t t = 1709553600; // 2024-03-04 12:00 UTC
    // The second argument chooses Greek; the language of the running interface plays no part.
    EXPECT_EQ(views::shortDate(t, false), QStringLiteral("Mar 4, 2024"));
    EXPECT_EQ(views::shortDate(t, true), QStringLiteral("4 Μαρ 2024"));
}

// The third case is the trap: "/Users/anna" begins with "/Users/ann", but the next character is
// "a" and not "/", so nothing is shortened. The home must also stand at the start of the path, and
// a home of "/" shortens nothing, or every path would begin with a tilde.
TEST(RowText, HomeBecomesATildeOnlyAsAWholeComponent) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    const Case cases[] = {
        {"/Users/ann/Downloads", "/Users/ann", "~/Downloads"},
        {"/Users/ann", "/Users/ann", "~"},
        {"/Users/anna/Downloads", "/Users/ann", "/Users/anna/Downloads"},
        {"/Volumes/Ext/Users/ann", "/Users/ann", "/Volumes/Ext/Users/ann"},
        {"/tmp/x", "/", "/tmp/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(views::tildePath(c.path, c.home), QString::fromUtf8(c.shown)) << c.path;
    EXPECT_EQ(views::folderOf("/Users/ann/film.mov"), "/Users/ann");
    // For a file directly under the root the result is "/", not an empty string.
    EXPECT_EQ(views::folderOf("/film.mov"), "/");
}

TEST(RowText, SearchFoldsCaseAndAccents) {
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    const Case cases[] = {
        {"Café Crème", "cafe creme", true},
        {"Café Crème", "CRÈME", true},
        {"Άλμπουμ Φωτογραφιών", "αλμπουμ", true},
        {"Άλμπουμ Φωτογραφιών", "ΦΩΤΟΓΡΑΦΙΩΝ", true},
        {"Ελληνικός", "ελληνικοσ", true}, // final sigma
        {"Übersicht", "uber", true},
        {"Café", "caff", false},
    };
    // Both sides go through the same folding and are then compared as plain substrings. "CRÈME"
    // therefore matches "Crème", and a query ending in the ordinary sigma matches a word written
    // with the final one.
    for (const Case& c : cases)
        EXPECT_EQ(views::folded(QString::fromUtf8(c.text))
                      .contains(views::folded(QString::fromUtf8(c.query))),
                  c.found)
            << c.text << " / " << c.query;
}

// --- temporary files ---

TEST_F(Sections, TemporaryFilesShowSizesRunningAppsAndEmptyOnConfirmation) {
    // The files and the running app are set up before the section opens, because opening it starts
    // the measurement.
    testing_support::writeFile(home(".cache/google-chrome/page"), 9000);
    testing_support::writeFile(home(".npm/_cacache/blob"), 7000);
    setRunning("com.google.Chrome", 1);
    auto& v = open<views::JunkView>(Section::junk);
    views::JunkRows& rows = *v.rows();
    // Looked up once: the rows keep their positions in this test, since emptying a folder changes
    // its size but does not remove its row.
    const int chrome = rowNamed(rows, "Chrome"), npm = rowNamed(rows, "npm"),
              pip = rowNamed(rows, "pip");
    ASSERT_GE(chrome, 0);
    ASSERT_GE(npm, 0);
    ASSERT_GE(pip, 0);
    EXPECT_EQ(v.measureButton()->text(), tr2("Measure again", "Νέα μέτρηση"));
    QStringList texts;
    for (QLabel* l : v.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(tr2("Temporary files", "Προσωρινά αρχεία")));
    EXPECT_TRUE(texts.contains(
        tr2("Apps make these again when they need them. Each one asks before it is emptied.",
            "Οι εφαρμογές τα ξαναφτιάχνουν όταν τα χρειαστούν. Κάθε άδειασμα ρωτάει πρώτα.")));

    // Before the sizes come: "…" and nothing to empty.
    for (int r = 0; r < rows.headingRow(); ++r) {
        // The rows before the heading are the entries that can be emptied. This is checked
        // straight after open(), before waitFor gives the measured sizes a chance to arrive.
        EXPECT_EQ(rows.size(r), QStringLiteral("…"));
        EXPECT_FALSE(rows.buttons(r)[0].enabled);
    }
    // Waits for both lists, as the checks below read sizes and buttons of several rows. A size
    // without a value means not measured yet, which differs from a measured 0.
    ASSERT_TRUE(waitFor([&] {
        for (const cleanup::Junk& j : m->junk())
            if (!j.size) return false;
        for (const cleanup::Place& p : m->places())
            if (!p.size) return false;
        return true;
    }));

    // The running app's entry says so and cannot be emptied; an empty folder neither.
    EXPECT_EQ(rows.note(chrome), tr2("Quit Chrome first", "Κλείσε πρώτα: Chrome"));
    EXPECT_FALSE(rows.buttons(chrome)[0].enabled);
    // A measured 0 is shown as a size and no longer as "…", but the button stays disabled because
    // there is nothing to remove.
    EXPECT_EQ(rows.size(pip), shownSize(0));
    EXPECT_FALSE(rows.buttons(pip)[0].enabled);
    EXPECT_EQ(rows.note(npm), tr2("Packages that download again when needed",
                                  "Πακέτα που ξανακατεβαίνουν όταν χρειαστούν"));
    EXPECT_EQ(rows.buttons(npm)[0].title, tr2("Empty", "Άδειασμα"));
    EXPECT_TRUE(rows.buttons(npm)[0].enabled);
    click(*v.list(), chrome, 0);
    // The button is still drawn and the click lands on it, so the missing alert shows that the
    // disabled state is respected and not that the click went astray.
    EXPECT_TRUE(desk.alerts.empty()) << "a disabled button does nothing";

    // The view-only places under their heading, each opening its folder.
    EXPECT_TRUE(rows.heading(rows.headingRow()));
    EXPECT_EQ(rows.name(rows.headingRow()), tr2("View only", "Μόνο προβολή"));
    const int trash = rowNamed(rows, tr2("Trash", "Κάδος"));
    // The places follow the heading, so the row number must be greater than the heading's.
    ASSERT_GT(trash, rows.headingRow());
    EXPECT_EQ(rows.buttons(trash)[0].title, tr2("Show", "Εμφάνιση"));
    click(*v.list(), trash, 0);
    ASSERT_EQ(desk.opened.size(), 1u);
    // The folder opened is the one that holds the trashed files, not the Trash folder above it.
    EXPECT_EQ(desk.opened[0], home(".local/share/Trash/files"));
    shot("junk-filled");

    // After Chrome has quit, "Measure again" gives the normal note and the button.
    setRunning("com.google.Chrome", 0);
    // The changed running state reaches the row through this click. The note and the button are
    // checked directly afterwards, without waiting, so the row must not go back to its unmeasured
    // state in the meantime.
    QTest::mouseClick(v.measureButton(), Qt::LeftButton);
    EXPECT_EQ(rows.note(chrome),
              tr2("Temporary page files. Passwords, history and sign-ins stay",
                  "Προσωρινά αρχεία σελίδων. Μένουν κωδικοί, ιστορικό και συνδέσεις"));
    EXPECT_TRUE(rows.buttons(chrome)[0].enabled);

    // Cancelled: nothing goes. Confirmed: the folder is emptied and the result shown.
    desk.answers = {platform::firstButton + 1};
    // The scripted answer is the second button, which is Cancel in this alert. In the uninstall
    // alert the order is the other way round.
    click(*v.list(), chrome, 0);
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(desk.alerts[0].message, tr2("Empty Chrome?", "Να αδειάσει: Chrome;").toStdString());
    EXPECT_TRUE(fs::exists(home(".cache/google-chrome/page")));
    EXPECT_FALSE(v.message()->isVisible());
    desk.answers = {platform::firstButton};
    click(*v.list(), npm, 0);
    ASSERT_EQ(desk.alerts.size(), 2u);
    EXPECT_EQ(desk.alerts[1].message, tr2("Empty npm?", "Να αδειάσει: npm;").toStdString());
    // The message line appears at once, but its final text comes only when the emptying has
    // finished, hence the wait that follows.
    EXPECT_TRUE(v.message()->isVisible());
    ASSERT_TRUE(
        waitFor([&] { return v.message()->text() == tr2("npm is empty.", "Άδειασε: npm."); }));
    EXPECT_FALSE(fs::exists(home(".npm/_cacache/blob")));
    // The folder itself stays; only what was in it is gone.
    EXPECT_TRUE(fs::exists(home(".npm/_cacache")));
    // The row is measured again after the emptying, and the new 0 disables its button.
    ASSERT_TRUE(waitFor([&] { return rows.size(npm) == shownSize(0); }));
    EXPECT_FALSE(rows.buttons(npm)[0].enabled);
}

// The caches as this host keeps them (the XDG cache folder, npm's own folder) are
// measured and shown under the catalogue's names.
TEST_F(Sections, TemporaryFilesOfALinuxHome) {
    // Each catalogue name with the folder that it stands for. The files written below differ in
    // size, so a name tied to the wrong folder would show the wrong figure.
    const std::pair<const char*, std::string> entries[] = {
        {"Chrome", ".cache/google-chrome"},
        {"npm", ".npm/_cacache"},
        {"pip", ".cache/pip"},
        {"Swift packages", ".cache/org.swift.swiftpm"},
    };
    testing_support::writeFile(home(".cache/google-chrome/Default/Cache/Cache_Data/data_1"),
                               2'400'000);
    testing_support::writeFile(home(".npm/_cacache/content-v2/sha512/ab"), 310'000);
    testing_support::writeFile(home(".cache/pip/http-v2/a/b/c"), 1'500'000);
    testing_support::writeFile(home(".cache/org.swift.swiftpm/repositories/x.git/pack"), 52'000);
    auto& v = open<views::JunkView>(Section::junk);
    views::JunkRows& rows = *v.rows();
    ASSERT_TRUE(waitFor([&] {
        for (const cleanup::Junk& j : m->junk())
            if (!j.size) return false;
        return true;
    }));
    for (const auto& [name, rel] : entries) {
        const int row = rowNamed(rows, QString::fromUtf8(name));
        ASSERT_GE(row, 0) << name;
        // The expected figure comes from a scan of the same folder and not from the bytes written
        // above, so it holds whatever block size the host has.
        EXPECT_EQ(rows.size(row), shownSize(core::scan(home(rel))->root().local)) << name;
        EXPECT_TRUE(rows.buttons(row)[0].enabled) << name;
    }
    shot("junk-linux-home");
}

TEST_F(Sections, TemporaryFilesMeasureEachTimeTheyComeOnScreen) {
    open<views::JunkView>(Section::junk);
    // The work being finished is not enough: its result reaches the model through the event loop,
    // which the waitFor on the next line runs.
    m->waitForBackground();
    ASSERT_TRUE(waitFor([&] { return m->junk().front().size.has_value(); }));
    // A copy, taken before the section is left, to compare with the second measurement.
    const int64_t before = *m->junk().front().size;
    m->setSection(Section::overview);
    testing_support::writeFile(m->junk().front().url() + "/new", 50000);
    auto& v = open<views::JunkView>(Section::junk);
    // An absent size counts as 0 here, so a measurement still under way does not end the wait;
    // only a figure above the old one does.
    ASSERT_TRUE(waitFor([&] { return m->junk().front().size.value_or(0) > before; }));
    EXPECT_EQ(v.rows()->size(0), shownSize(*m->junk().front().size));
}

// --- large files ---

TEST(LargeRows, OnlyFilesUnusedForMoreThan182Days) {
    // A fixed clock makes the edge exact: 182 days of 86,400 seconds are 15,724,800, so the edge
    // is 1,684,275,200. A file counts as old only when its last use is strictly before that: the
    // one exactly at the edge stays out and the one a second earlier is in.
    const std::time_t now = 1700000000;
    const std::time_t edge = now - views::LargeRows::sixMonths;
    ASSERT_EQ(views::LargeRows::sixMonths, 15724800);
    const std::vector<large::BigFile> files = {
        {"/h/Downloads/recent.mov", 500 * MB, now - 86400, false},
        {"/h/Downloads/exactly.mov", 400 * MB, edge, false},
        {"/h/Downloads/second-inside.mov", 300 * MB, edge + 1, false},
        {"/h/Downloads/second-outside.mov", 200 * MB, edge - 1, false},
        {"/h/Downloads/ancient.mov", 100 * MB, 0, false},
    };
    views::LargeRows rows;
    // setOld() below receives no list, so it filters what is given here. The vector stays alive
    // and unchanged for as long as the rows are used.
    rows.setFiles(&files, now);
    EXPECT_EQ(names(rows), (QStringList{"recent.mov", "exactly.mov", "second-inside.mov",
                                        "second-outside.mov", "ancient.mov"}));
    rows.setOld(true, now);
    EXPECT_EQ(names(rows), (QStringList{"second-outside.mov", "ancient.mov"}));
    rows.setOld(false, now);
    // Turning the filter off brings all five back, so filtering must not drop files for good.
    EXPECT_EQ(rows.count(), 5);
}

TEST_F(Sections, LargeFilesFromTheStartPanelToTheTrash) {
    auto& v = open<views::LargeView>(Section::large);
    EXPECT_TRUE(v.start()->isVisible());
    EXPECT_FALSE(v.listPart()->isVisible());
    EXPECT_FALSE(v.searchAgain()->isVisible());
    EXPECT_EQ(v.start()->button()->text(), tr2("Find large files", "Βρες μεγάλα αρχεία"));
    // This host asks for no access to the folders: the panel has no line for it, and
    // no empty line stands in its place.
    for (QLabel* l : v.start()->findChildren<QLabel*>()) {
        // isVisibleTo() leaves out labels that are hidden inside the panel, and labels that carry
        // a picture have no text to check.
        if (l->isVisibleTo(v.start()) && l->pixmap().isNull()) {
            EXPECT_FALSE(l->text().isEmpty());
        }
    }

    // Nothing large yet: an empty list and the standard footer.
    QTest::mouseClick(v.start()->button(), Qt::LeftButton);
    // The model is busy as soon as the click returns, and the panel already shows its spinner in
    // place of the button. Nothing may wait for the event loop here.
    EXPECT_TRUE(m->busy());
    EXPECT_TRUE(v.start()->spinner()->isVisible());
    EXPECT_FALSE(v.start()->button()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    EXPECT_FALSE(v.start()->isVisible());
    EXPECT_TRUE(v.listPart()->isVisible());
    EXPECT_EQ(v.rows()->count(), 0);
    // The finished search with no findings has its own text, unlike the panel shown before any
    // search.
    EXPECT_TRUE(v.list()->showsEmptyText());
    EXPECT_EQ(v.list()->emptyText(), tr2("No large files here", "Δεν βρέθηκαν μεγάλα αρχεία"));
    const QString standard =
        tr2("Files with a cloud sync with iCloud, so they are not thrown away from here.",
            "Όσα έχουν συννεφάκι συγχρονίζονται με iCloud και δεν πετιούνται από εδώ.");
    EXPECT_EQ(v.footer()->text(), standard);
    EXPECT_TRUE(v.searchAgain()->isVisible());
    EXPECT_EQ(v.searchAgain()->text(), tr2("Search again", "Νέα αναζήτηση"));

    const std::string film = home("Downloads/film.mov");
    const std::string backup = home("Videos/backup.iso");
    const std::string synced = home("Documents/synced.mov");
    // The three larger sizes also fix the order of the rows: the film is row 0, the backup row 1
    // and the synced file row 2. The small one must not be listed.
    testing_support::allocateFile(film, 150 * MB);
    testing_support::allocateFile(backup, 130 * MB);
    testing_support::allocateFile(synced, 110 * MB);
    testing_support::allocateFile(home("Music/small.mp3"), 5 * MB);
    // Marked before the search, which is when a finding gets its synced flag.
    sys.ubiquitous.insert(synced);
    QTest::mouseClick(v.searchAgain(), Qt::LeftButton);
    // The button is disabled for as long as the search runs, so that a second one cannot be
    // started from it.
    EXPECT_FALSE(v.searchAgain()->isEnabled());
    EXPECT_TRUE(v.listPart()->isVisible()) << "the list layout stays while it searches again";
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    EXPECT_TRUE(v.searchAgain()->isEnabled());
    views::LargeRows& rows = *v.rows();
    ASSERT_EQ(names(rows), (QStringList{"film.mov", "backup.iso", "synced.mov"}));
    EXPECT_FALSE(v.list()->showsEmptyText());

    // Date of last use, then the folder with the home as "~".
    const QString today =
        core::greek()
            ? QLocale(QLocale::Greek, QLocale::Greece).toString(QDate::currentDate(), "d MMM yyyy")
            : QLocale(QLocale::English, QLocale::UnitedStates)
                  .toString(QDate::currentDate(), "MMM d, yyyy");
    // The files were made a moment ago, so their last use is today.
    EXPECT_EQ(rows.note(0), today + QStringLiteral(" · ~/Downloads"));
    EXPECT_EQ(rows.note(1), today + QStringLiteral(" · ~/Videos"));
    EXPECT_EQ(rows.size(0), shownSize(m->large()->at(0).size));

    // A synced file: the cloud, a disabled Trash button and the reason in its tooltip.
    const std::vector<views::LineButton> b = rows.buttons(2);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].title, tr2("Show", "Εμφάνιση"));
    EXPECT_EQ(b[1].title, tr2("Trash", "Κάδος"));
    EXPECT_FALSE(b[1].enabled);
    EXPECT_TRUE(rows.buttons(0)[1].enabled);
    // Compared as images, since the icon of a row offers nothing else to tell the two apart.
    EXPECT_NE(rows.icon(2).toImage(), rows.icon(0).toImage()) << "cloud, not document";
    const QString why =
        tr2("It syncs with iCloud. The Trash would remove it from all your devices.",
            "Συγχρονίζεται με iCloud. Ο Κάδος θα το έβγαζε από όλες τις συσκευές σου.");
    EXPECT_EQ(tipOver(*v.list(), 2, 1), why);
    // The returned text is ignored on purpose. The tooltip of the previous row may stay for a
    // short time after it is told to hide, so the next line waits for it to go instead of checking
    // at once.
    tipOver(*v.list(), 0, 1);
    EXPECT_TRUE(waitFor([] { return !QToolTip::isVisible(); })) << "no tooltip on an allowed Trash";
    // The same click on a row that may be moved raises an alert, as row 1 shows below.
    click(*v.list(), 2, 1);
    EXPECT_TRUE(desk.alerts.empty());
    shot("large-filled");

    click(*v.list(), 0, 0);
    EXPECT_EQ(desk.revealed, std::vector<std::string>{film});

    // Not used for 6 months: fresh files all drop out, and come back.
    QTest::mouseClick(v.oldToggle(), Qt::LeftButton, {}, QPoint(8, v.oldToggle()->height() / 2));
    ASSERT_TRUE(v.oldToggle()->isChecked());
    EXPECT_EQ(v.oldToggle()->text(),
              tr2("Only files not used for 6 months", "Μόνο όσα δεν χρησιμοποιήθηκαν 6 μήνες"));
    // All three files are fresh, so the filter leaves none, and the list falls back to its empty
    // text.
    EXPECT_EQ(rows.count(), 0);
    EXPECT_TRUE(v.list()->showsEmptyText());
    QTest::mouseClick(v.oldToggle(), Qt::LeftButton, {}, QPoint(8, v.oldToggle()->height() / 2));
    EXPECT_EQ(rows.count(), 3);

    // To the Trash after the confirmation; the row goes and the footer says where.
    desk.answers = {platform::firstButton};
    // Row 1 and button 1: the backup's Trash button. The first button of this alert confirms.
    click(*v.list(), 1, 1);
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(
        desk.alerts[0].message,
        tr2("Move “backup.iso” to the Trash?", "Να πάει στον Κάδο το “backup.iso”;").toStdString());
    // The move runs in the background; its result comes back to the window.
    ASSERT_TRUE(waitFor([&] {
        return v.footer()->text() == tr2("In the Trash: backup.iso", "Στον Κάδο: backup.iso");
    }));
    EXPECT_FALSE(fs::exists(backup));
    // The row disappears without a new search, and the other findings keep their order.
    EXPECT_EQ(names(rows), (QStringList{"film.mov", "synced.mov"}));
    EXPECT_EQ(v.footer()->text(), tr2("In the Trash: backup.iso", "Στον Κάδο: backup.iso"));

    // A film counts as own work: the alert is critical with Cancel first, and
    // cancelling leaves the file.
    desk.answers = {platform::firstButton};
    click(*v.list(), 0, 1);
    ASSERT_EQ(desk.alerts.size(), 2u);
    EXPECT_EQ(desk.alerts[1].style, platform::Alert::Style::critical);
    EXPECT_TRUE(fs::exists(film));
    EXPECT_EQ(rows.count(), 2);
}

TEST_F(Sections, TheAgeToggleStartsOffEachTimeTheSectionOpens) {
    auto& v = open<views::LargeView>(Section::large);
    QTest::mouseClick(v.start()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    // Set directly, without a click, because only the state after the section is opened again
    // matters here.
    v.oldToggle()->setChecked(true);
    // Any other section would do; leaving and returning is what resets the toggle.
    m->setSection(Section::apps);
    auto& again = open<views::LargeView>(Section::large);
    EXPECT_FALSE(again.oldToggle()->isChecked());
    // The findings survive the change of section, so the list comes back and not the start panel.
    EXPECT_TRUE(again.listPart()->isVisible()) << "the model still holds the findings";
}

// --- apps ---

// A bundle with an icon file of one colour, declared in its Info.plist.
std::string bundleWithIcon(const std::string& path, const std::string& id, const QColor& colour) {
    // The Info.plist written below replaces the one from makeBundle, so the identifier has to be
    // put in again beside the icon's name. The two string nodes belong to the dictionary once they
    // are set, and freeing it frees them too.
    testing_support::makeBundle(path, id, 30000);
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(id.c_str()));
    plist_dict_set_item(dict, "CFBundleIconFile", plist_new_string("Icon.png"));
    platform::writePlistAtomically(path + "/Contents/Info.plist", dict);
    plist_free(dict);
    fs::create_directories(path + "/Contents/Resources");
    // A rounded square of the colour, as app icons are drawn.
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved. The corners stay
        // transparent, so tests sample the centre, which has the plain colour.
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    }
    icon.save(QString::fromStdString(path + "/Contents/Resources/Icon.png"));
    return path;
}

// Records a use of the path in the desktop's recently-used list.
void used(const std::string& path, const char* when) {
    // Overwrites the list, so it holds only the path of the latest call. The path is stored as an
    // encoded file URL, and the temporary stream closes at the end of the statement, so the file
    // is complete on return.
    std::ofstream(home(".local/share/recently-used.xbel"))
        << "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark href=\""
        << QUrl::fromLocalFile(QString::fromStdString(path))
               .toString(QUrl::FullyEncoded)
               .toStdString()
        << "\" visited=\"" << when << "\"/></xbel>\n";
}

TEST(AppIcon, TheBundlesOwnFileElseTheGenericIcon) {
    testing_support::Scratch s;
    const std::string own = bundleWithIcon(s / "Own.app", "com.example.Own", Qt::red);
    const std::string plain = testing_support::makeBundle(s / "Plain.app", "com.example.Plain");
    const std::string broken = bundleWithIcon(s / "Broken.app", "com.example.Broken", Qt::red);
    // The file that the bundle declares exists but cannot be decoded, so the fallback has to
    // follow a failed read and not just a missing file.
    std::ofstream(broken + "/Contents/Resources/Icon.png") << "not an image";
    const std::string climbing = testing_support::makeBundle(s / "Climb.app", "com.example.Climb");
    plist_t dict = plist_new_dict();
    // From Climb.app/Contents/Resources the three steps up lead to the scratch folder, and the
    // rest names the icon of Own.app, which is a real image. It would load without trouble, so
    // only a check of the path can reject it.
    plist_dict_set_item(dict, "CFBundleIconFile",
                        plist_new_string("../../../Own.app/Contents/Resources/Icon.png"));
    platform::writePlistAtomically(climbing + "/Contents/Info.plist", dict);
    plist_free(dict);

    // As Mac bundles declare it: a name without extension, the file an .icns.
    const std::string mac = testing_support::makeBundle(s / "Mac.app", "com.example.Mac");
    fs::create_directories(mac + "/Contents/Resources");
    QImage blue(128, 128, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    // Needs Qt's support for writing icns images; without it the test stops here.
    ASSERT_TRUE(
        blue.save(QString::fromStdString(mac + "/Contents/Resources/AppIcon.icns"), "icns"));
    plist_t macInfo = plist_new_dict();
    plist_dict_set_item(macInfo, "CFBundleIconFile", plist_new_string("AppIcon"));
    platform::writePlistAtomically(mac + "/Contents/Info.plist", macInfo);
    plist_free(macInfo);
    EXPECT_EQ(views::bundleIconFile(mac), mac + "/Contents/Resources/AppIcon.icns");
    const QImage macIcon = views::appIconFor(mac, 28, 2).toImage();
    // 28 units at a scale of 2 give 56 pixels a side, reduced from the 128 of the source.
    EXPECT_EQ(macIcon.size(), QSize(56, 56));
    EXPECT_EQ(macIcon.pixelColor(macIcon.rect().center()), QColor(Qt::blue));

    EXPECT_EQ(views::bundleIconFile(own), own + "/Contents/Resources/Icon.png");
    EXPECT_EQ(views::bundleIconFile(climbing), "") << "an icon outside the bundle's resources";
    // A pipe in place of the icon would block the window: not a file to read.
    const std::string piped = bundleWithIcon(s / "Piped.app", "com.example.Piped", Qt::red);
    fs::remove(piped + "/Contents/Resources/Icon.png");
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The refusal must therefore come from the kind of file, before it is opened.
    ASSERT_EQ(mkfifo((piped + "/Contents/Resources/Icon.png").c_str(), 0600), 0);
    EXPECT_EQ(views::bundleIconFile(piped), "");
    const QImage ownIcon = views::appIconFor(own, 28, 2).toImage();
    EXPECT_EQ(ownIcon.pixelColor(ownIcon.rect().center()), QColor(Qt::red));
    const QImage generic = views::genericAppIcon(28, 2).toImage();
    // A missing declaration, a broken image, a path leading outside, a pipe and a bundle that does
    // not exist all end in the same picture, compared as a whole image.
    for (const std::string& b : {plain, broken, climbing, piped, s / "Missing.app"})
        EXPECT_EQ(views::appIconFor(b, 28, 2).toImage(), generic) << b;
}

TEST_F(Sections, AppsListSearchAndUninstall) {
    // The payload sizes set the order expected below: the album with 90,000 bytes, Photoshop with
    // 60,000, the café with 30,000 and its small icon, then the tool with 1,000.
    const std::string cafe = bundleWithIcon(home("Applications/Café Crème.app"), "com.example.Cafe",
                                            QColor(0xD9, 0x5B, 0x3A));
    testing_support::makeBundle(home("Applications/Άλμπουμ Φωτογραφιών.app"), "org.example.Album",
                                90000);
    testing_support::makeBundle(home("Applications/Photoshop.app"), "com.adobe.Photoshop", 60000);
    const std::string tool =
        testing_support::makeBundle(home("Applications/Tool.app"), "com.example.Tool", 1000);
    // Only the tool has an entry in the recently-used list, which is why the other apps have no
    // date to show. Noon UTC avoids a different day in most time zones.
    used(tool, "2024-03-04T12:00:00Z");
    setRunning("com.example.Tool", 1);

    auto& v = open<views::AppsView>(Section::apps);
    EXPECT_TRUE(v.start()->isVisible());
    EXPECT_FALSE(v.search()->isVisible()) << "no search field before the listing";
    EXPECT_EQ(v.start()->button()->text(), tr2("Show apps", "Δείξε εφαρμογές"));
    QTest::mouseClick(v.start()->button(), Qt::LeftButton);
    EXPECT_TRUE(v.start()->spinner()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    EXPECT_TRUE(v.listPart()->isVisible());
    EXPECT_TRUE(v.search()->isVisible());
    EXPECT_EQ(v.search()->placeholderText(), tr2("Search", "Αναζήτηση"));
    views::AppRows& rows = *v.rows();
    const QString cafeName = QStringLiteral("Café Crème"),
                  album = QStringLiteral("Άλμπουμ Φωτογραφιών");
    ASSERT_EQ(names(rows), (QStringList{album, "Photoshop", cafeName, "Tool"})) << "largest first";

    // Notes, sizes, icons and which buttons work.
    const int ps = rowNamed(rows, "Photoshop"), toolRow = rowNamed(rows, "Tool"),
              cafeRow = rowNamed(rows, cafeName);
    EXPECT_EQ(rows.note(ps),
              tr2("Use Adobe’s own uninstaller", "Θέλει το πρόγραμμα απεγκατάστασης της Adobe"));
    // No operation is under way and this app is not running, so the button is disabled because of
    // the app itself.
    EXPECT_FALSE(rows.buttons(ps)[0].enabled) << "even when nothing is busy";
    EXPECT_EQ(rows.note(toolRow), tr2("Last opened Mar 4, 2024", "Τελευταίο άνοιγμα 4 Μαρ 2024"));
    EXPECT_EQ(rows.note(cafeRow), tr2("No record of use", "Χωρίς στοιχεία χρήσης"));
    EXPECT_EQ(rows.buttons(cafeRow)[0].title, tr2("Uninstall", "Απεγκατάσταση"));
    EXPECT_TRUE(rows.buttons(cafeRow)[0].enabled);
    const QImage own = rows.icon(cafeRow).toImage();
    EXPECT_EQ(own.pixelColor(own.rect().center()), QColor(0xD9, 0x5B, 0x3A));
    // This bundle declares no icon, so its row must equal the generic icon at the size and scale
    // used by the list.
    EXPECT_EQ(rows.icon(toolRow).toImage(), views::genericAppIcon(28, 2).toImage());
    click(*v.list(), ps, 0);
    EXPECT_TRUE(desk.alerts.empty());
    shot("apps-filled");

    // Typed search without capitals or accents; a miss shows an empty list, no message.
    struct Case {
        QString typed;
        QStringList shown;
    };
    // The rows stay in their order by size whatever is typed. A match may begin inside a word, as
    // "ΓΡΑΦ" does, and letters that only look alike in Latin and Greek are kept apart.
    const Case cases[] = {
        {QStringLiteral("cafe"), {cafeName}},
        {QStringLiteral("CRÈME"), {cafeName}},
        {QStringLiteral("αλμπουμ"), {album}},
        {QStringLiteral("φωτογραφιων"), {album}},
        {QStringLiteral("o"), {"Photoshop", "Tool"}}, // Latin o, not the Greek ο
        {QStringLiteral("ΓΡΑΦ"), {album}},
        {QStringLiteral("xylophone"), {}},
    };
    for (const Case& c : cases) {
        v.search()->setFocus();
        // Selecting all and deleting empties the field before each case; otherwise the new text
        // would be added to the old one.
        v.search()->selectAll();
        QTest::keyClick(v.search(), Qt::Key_Backspace);
        type(v.search(), c.typed);
        EXPECT_EQ(names(rows), c.shown) << c.typed.toStdString();
    }
    // The last case left no rows, yet the text for an empty list must not appear: it is not the
    // same as having no apps.
    EXPECT_FALSE(v.list()->showsEmptyText());
    EXPECT_TRUE(v.footer()->text().isEmpty());
    v.search()->selectAll();
    QTest::keyClick(v.search(), Qt::Key_Backspace);
    EXPECT_EQ(rows.count(), 4);

    // A running app is refused with a note and no alert.
    click(*v.list(), rowNamed(rows, "Tool"), 0);
    // The running state is tested when the button is pressed, before any alert is raised.
    EXPECT_TRUE(desk.alerts.empty());
    EXPECT_EQ(v.footer()->text(), tr2("Quit Tool first.", "Κλείσε πρώτα: Tool."));

    // Confirmed (Cancel is the default of this alert): the app goes to the Trash; while
    // it runs no other app can be uninstalled.
    desk.answers = {platform::firstButton + 1};
    click(*v.list(), rowNamed(rows, cafeName), 0);
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(desk.alerts[0].message,
              tr2("Uninstall Café Crème?", "Απεγκατάσταση: Café Crème;").toStdString());
    EXPECT_TRUE(m->busy());
    // The row is looked up by name at each use, because removing an app moves the rows below it.
    EXPECT_FALSE(rows.buttons(rowNamed(rows, album))[0].enabled);
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    EXPECT_FALSE(fs::exists(cafe));
    EXPECT_EQ(names(rows), (QStringList{album, "Photoshop", "Tool"}));
    EXPECT_EQ(v.footer()->text(), tr2("In the Trash: Café Crème.", "Στον Κάδο: Café Crème."));
    // The button works again once the removal has ended.
    EXPECT_TRUE(rows.buttons(rowNamed(rows, album))[0].enabled);
}

// Flatpak apps as the platform lists them: Flatpak removes the app itself, the
// rows, the alert and the result line say so, and the app's own files go to the Trash.
TEST_F(Sections, FlatpakAppsSayFlatpakRemovesThemAndTheirFilesGoToTheTrash) {
    testing_support::Scratch s;
    const std::string icon = s / "icons/org.example.Editor.png";
    fs::create_directories(s / "icons");
    QImage green(64, 64, QImage::Format_ARGB32);
    green.fill(QColor(0x3A, 0xB0, 0x5B));
    ASSERT_TRUE(green.save(QString::fromStdString(icon)));
    // The braces give where the app is installed, its reference and whether that is the user's own
    // installation, then its identifier, folder, name, icon, size and last use. The editor has an
    // icon but no date; the player has a date but no icon, so both fallbacks are covered.
    platform::FlatpakApp editor{{s / "user", "app/org.example.Editor/x86_64/stable", true},
                                "org.example.Editor",
                                s.dir("user/app/org.example.Editor"),
                                "Text Editor",
                                icon,
                                3 * MB,
                                std::nullopt};
    platform::FlatpakApp player{{s / "system", "app/org.example.Player/x86_64/stable", false},
                                "org.example.Player",
                                s.dir("system/app/org.example.Player"),
                                "Player",
                                "",
                                2 * MB,
                                1709553600};
    {
        // The list is set under the lock, as the model reads it while listing in the background.
        // The block releases the lock before the window needs the system.
        std::lock_guard lock(sys.mutex);
        sys.flatpaks = {editor, player};
    }
    // Gives the editor its one related item. The player has none, which is why the two alerts
    // count 1 and 0.
    testing_support::writeFile(home(".var/app/org.example.Editor/config/editor.ini"), 100);

    auto& v = open<views::AppsView>(Section::apps);
    QTest::mouseClick(v.start()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    views::AppRows& rows = *v.rows();
    // The sizes of 3 MB and 2 MB decide the order.
    ASSERT_EQ(names(rows), (QStringList{"Text Editor", "Player"}));
    EXPECT_EQ(rows.note(0), tr2("Flatpak · No record of use", "Flatpak · Χωρίς στοιχεία χρήσης"));
    EXPECT_EQ(rows.note(1), tr2("Flatpak, for all users · Last opened Mar 4, 2024",
                                "Flatpak, για όλους τους χρήστες · Τελευταίο άνοιγμα 4 Μαρ 2024"));
    const QImage own = rows.icon(0).toImage();
    EXPECT_EQ(own.pixelColor(own.rect().center()), QColor(0x3A, 0xB0, 0x5B));
    EXPECT_EQ(rows.icon(1).toImage(), views::genericAppIcon(28, 2).toImage());
    const QString footnote =
        tr2("Flatpak removes its apps itself, for good; their own files go to the Trash.",
            "Τις εφαρμογές Flatpak τις αφαιρεί οριστικά το ίδιο το Flatpak· τα αρχεία τους πάνε "
            "στον Κάδο.");
    EXPECT_EQ(v.footer()->text(), footnote);
    shot("apps-flatpak");

    // An app of a system installation: the desktop may ask for a password. Cancelled.
    desk.answers = {platform::firstButton};
    click(*v.list(), 1, 0);
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(desk.alerts[0].informative,
              tr2("Flatpak removes the app for good; it can be installed again from where it "
                  "came. Its 0 related items move to the Trash. These can include its settings "
                  "and data. The system may ask for your password first.",
                  "Το Flatpak αφαιρεί οριστικά την εφαρμογή· μπορεί να εγκατασταθεί ξανά από "
                  "εκεί που ήρθε. Τα 0 σχετικά στοιχεία της πάνε στον Κάδο. Μπορεί να έχουν "
                  "ρυθμίσεις και δεδομένα της. Το σύστημα ίσως ζητήσει πρώτα τον κωδικό σου.")
                  .toStdString());
    EXPECT_EQ(desk.alerts[0].buttons,
              (std::vector<std::string>{tr2("Cancel", "Άκυρο").toStdString(),
                                        tr2("Uninstall", "Απεγκατάσταση").toStdString()}));

    // The user's app, confirmed: Flatpak removes it, its data folder goes to the Trash.
    desk.answers = {platform::firstButton + 1};
    // Row 0 is the editor, installed for the user, so its alert lacks the sentence about a
    // password and names the data folder instead.
    click(*v.list(), 0, 0);
    ASSERT_EQ(desk.alerts.size(), 2u);
    EXPECT_EQ(desk.alerts[1].message,
              tr2("Uninstall Text Editor?", "Απεγκατάσταση: Text Editor;").toStdString());
    EXPECT_EQ(desk.alerts[1].informative,
              tr2("Flatpak removes the app for good; it can be installed again from where it "
                  "came. Its 1 related items move to the Trash. These can include its settings "
                  "and data.\n\n~/.var/app/org.example.Editor",
                  "Το Flatpak αφαιρεί οριστικά την εφαρμογή· μπορεί να εγκατασταθεί ξανά από "
                  "εκεί που ήρθε. Τα 1 σχετικά στοιχεία της πάνε στον Κάδο. Μπορεί να έχουν "
                  "ρυθμίσεις και δεδομένα της.\n\n~/.var/app/org.example.Editor")
                  .toStdString());
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    {
        std::lock_guard lock(sys.mutex);
        // Exactly one reference: the cancelled attempt on the player never reached the system.
        EXPECT_EQ(sys.uninstalled, std::vector<std::string>{editor.where.ref});
    }
    EXPECT_FALSE(fs::exists(home(".var/app/org.example.Editor")));
    // The folder goes to the Trash whole, under its own name and with its contents.
    EXPECT_TRUE(fs::exists(home(".local/share/Trash/files/org.example.Editor/config/editor.ini")));
    EXPECT_EQ(names(rows), QStringList{"Player"});
    EXPECT_EQ(v.footer()->text(),
              tr2("Removed by Flatpak: Text Editor. Its own files are in the Trash.",
                  "Αφαιρέθηκε από το Flatpak: Text Editor. Τα αρχεία της είναι στον Κάδο."));
    shot("apps-flatpak-removed");

    // A refusal of Flatpak (or of the desktop's authorization) is the result line.
    {
        std::lock_guard lock(sys.mutex);
        // Makes the next removal fail. The text of the error reappears unchanged at the end of the
        // footer, in either language.
        sys.uninstallFailure = platform::Error{"FlatpakError", 4, "Not authorized", nullptr};
    }
    desk.answers = {platform::firstButton + 1};
    // With the editor gone, row 0 is now the player.
    click(*v.list(), 0, 0);
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    // A failed removal leaves the row in place.
    EXPECT_EQ(names(rows), QStringList{"Player"});
    EXPECT_EQ(v.footer()->text(), tr2("Player was not removed: Not authorized",
                                      "Δεν αφαιρέθηκε το Player: Not authorized"));
    std::lock_guard lock(sys.mutex);
    sys.flatpaks.clear();
    sys.uninstallFailure.reset();
    // TearDown() does not clear this folder, so the test removes it itself; a later test would
    // otherwise find it in the shared HOME.
    fs::remove_all(home(".var"));
}

TEST_F(Sections, AnEmptyInventoryAndTheSearchStartingEmpty) {
    auto& v = open<views::AppsView>(Section::apps);
    QTest::mouseClick(v.start()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    ASSERT_TRUE(m->apps().has_value());
    EXPECT_TRUE(v.listPart()->isVisible());
    // Compared with the model's list and not with 0, so the check holds whatever the inventory
    // contains.
    EXPECT_EQ(v.rows()->count(), int(m->apps()->size()));
    type(v.search(), QStringLiteral("zz"));
    EXPECT_EQ(v.rows()->count(), 0);
    m->setSection(Section::large);
    auto& again = open<views::AppsView>(Section::apps);
    // The typed text is gone after leaving the section, and with it the filter, so all rows of the
    // model's list are back without a new listing.
    EXPECT_TRUE(again.search()->text().isEmpty());
    EXPECT_EQ(again.rows()->count(), int(m->apps()->size()));
}

} // namespace
