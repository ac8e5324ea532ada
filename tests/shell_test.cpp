// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell with its real widgets: launch, tray menu, window, main menu,
// the --section option and one instance per user.
#include "app/delegate.h"
#include "app/single_instance.h"
#include "core/foundation.h"
#include "platform/fake.h"
#include "tests/gui_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"
#include "views/main_view.h"
#include "views/welcome_view.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using app::AppDelegate;
using model::Section;
using testing_support::clickRow;
using testing_support::hostText;
using testing_support::openMenu;
using testing_support::shownSize;
using testing_support::tr2;
using testing_support::waitFor;

// The simulated provider whose removals wait, while held, until the test lets them go,
// so that a real pass stays running as long as the test needs.
class HeldSystem : public platform::FakeSystem {
public:
    // The count goes up before the wait, so a test can see that a removal has arrived while it is
    // still blocked. The inner scope drops the lock before the base class does the actual removal,
    // so that work never runs under m_.
    std::optional<platform::Error> evictUbiquitousItem(const std::string& path) override {
        {
            std::unique_lock lock(m_);
            ++arrived_;
            // The wait gives up m_ while it sleeps, which is what lets arrived() and release()
            // take the lock meanwhile. With hold_ false the predicate is already true and the
            // removal passes straight through.
            gate_.wait(lock, [this] { return !hold_; });
        }
        return FakeSystem::evictUbiquitousItem(path);
    }
    // Only removals that arrive after this call are caught, so a test calls it before it starts
    // the pass.
    void hold() {
        std::lock_guard lock(m_);
        hold_ = true;
    }
    void release() {
        {
            // The lock ends before the notify, so a woken removal does not find m_ still taken by
            // this thread.
            std::lock_guard lock(m_);
            hold_ = false;
        }
        gate_.notify_all();
    }
    // Removals asked for so far, held or not.
    int arrived() {
        std::lock_guard lock(m_);
        return arrived_;
    }

private:
    std::mutex m_;
    std::condition_variable gate_;
    bool hold_ = false;
    int arrived_ = 0;
};

// The delegate is declared after the two fakes it is built over. Members are destroyed in reverse
// order, so the fakes outlive it even without the reset in TearDown().
class Shell : public ::testing::Test {
protected:
    // A delegate over the fakes; `welcomed` false leaves the first-run welcome pending.
    AppDelegate& make(bool welcomed, bool autoMode = false) {
        // Both preferences are written before the delegate is constructed, so it finds them in
        // place from its first read.
        sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(welcomed));
        sys.setDefaultsValue("auto", platform::PrefValue::ofBool(autoMode));
        // Assigning here would build the new delegate before destroying an old one, so a test that
        // needs several in turn calls TearDown() between them.
        delegate = std::make_unique<AppDelegate>(sys, desktop);
        // A desktop with a tray, where closing the window keeps the program; the tests
        // without one say so.
        delegate->trayAvailable = [] { return true; };
        return *delegate;
    }
    void TearDown() override {
        // Some tests call TearDown() themselves and gtest then calls it once more, so a delegate
        // that is already gone must be accepted. An open menu is hidden before its owner is
        // destroyed.
        if (delegate && delegate->statusMenu()) delegate->statusMenu()->hide();
        delegate.reset();
    }
    QMenu& menu() { return *delegate->statusMenu(); }

    HeldSystem sys;
    platform::FakeDesktop desktop;
    std::unique_ptr<AppDelegate> delegate;
};

// Real removal passes started from the status menu over uploaded files in iCloud Drive.
class ShellPass : public Shell {
protected:
    void TearDown() override {
        // A held removal would keep the model's pool, and so its destruction, waiting.
        sys.release();
        Shell::TearDown();
        std::error_code ec;
        // The folder's contents go but the folder itself stays. With the error code passed in, a
        // root that does not exist gives an empty loop instead of an exception.
        for (const auto& e : std::filesystem::directory_iterator(core::cloudRoot(), ec))
            std::filesystem::remove_all(e.path(), ec);
        // One of these tests sets the grace to 604800; 3600 is put back whichever test ran.
        sys.setDefaultsValue("grace", platform::PrefValue::ofInt(3600));
    }
    // An uploaded file with its local copy, touched just now.
    static std::string uploaded(const std::string& name) {
        // The file has to exist before it is marked as uploaded. The path is returned so that the
        // test can later ask local() about it.
        const std::string p = core::cloudRoot() + "/" + name;
        testing_support::writeFile(p, 20000);
        platform::FakeSystem::setUploaded(p, true);
        return p;
    }
    // Looks at allocated blocks, not at the size or the mere existence of the name. A file that
    // keeps its name but occupies no blocks counts as not local, and so does a missing one.
    static bool local(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && st.st_blocks > 0;
    }
    // Both halves are needed: working() is also false before a pass has begun, and a stored result
    // alone would not show that nothing is running now.
    bool passEnded() {
        return delegate->model().last().has_value() && !delegate->model().working();
    }

    const QString removeNow = tr2("Remove now", "Αφαίρεση τώρα");
    const QString stop = tr2("Stop", "Διακοπή");
};

TEST_F(ShellPass, StopInTheMenuEndsTheRunningPass) {
    const std::vector<std::string> files{uploaded("a.bin"), uploaded("b.bin"), uploaded("c.bin")};
    AppDelegate& d = make(true);
    d.launch(true);
    // The first measurement is waited out so that the menu is opened on a settled model and the
    // only work seen afterwards is the pass.
    ASSERT_TRUE(waitFor([&] { return !d.model().measuring(); }));
    // Held before the click, otherwise the first removal could slip through and the pass might be
    // over before the test looks at it.
    sys.hold();
    openMenu(menu());
    clickRow(menu(), removeNow);
    // The pass waits in its first removal.
    ASSERT_TRUE(waitFor([&] { return sys.arrived() == 1; }));
    ASSERT_TRUE(d.model().working());
    // The menu is opened again because its rows depend on the state: the row that started the pass
    // now offers to stop it.
    const QStringList rows = openMenu(menu());
    // Eight rows are two lines of information, a separator, the action, the automatic mode, a
    // separator, Open and Quit. Index 3 is therefore the action row.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[3], stop);
    EXPECT_FALSE(rows.contains(removeNow));

    // Stop is clicked while the first removal is still held and the gate opens only afterwards.
    // The pass is thus certain to find the stop flag on when it comes to the second file;
    // releasing first would make the result a race.
    clickRow(menu(), stop);
    EXPECT_TRUE(d.model().stop().on());
    sys.release();
    ASSERT_TRUE(waitFor([&] { return passEnded(); }));
    EXPECT_TRUE(d.model().last()->stopped);
    // The removal under way finishes; the pass stops before the next item.
    EXPECT_EQ(d.model().last()->removed, 1);
    EXPECT_EQ(sys.arrived(), 1);
    // Three files less the one removal that was under way leaves two with their blocks. The files
    // are counted without naming them, since the test does not rely on the order in which the pass
    // takes them.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), local), 2);
    EXPECT_EQ(openMenu(menu())[3], removeNow);
}

// The file was written a moment ago and the grace is long, so a pass that honoured the grace would
// count it under `recent` and leave it. Started by hand, the pass removes it and reports no recent
// files.
TEST_F(ShellPass, RemoveNowSparesNothingForRecentUse) {
    const std::string fresh = uploaded("fresh.bin");
    AppDelegate& d = make(true);
    d.model().setGrace(604800);
    d.launch(true);
    ASSERT_TRUE(waitFor([&] { return !d.model().measuring(); }));
    openMenu(menu());
    clickRow(menu(), removeNow);
    ASSERT_TRUE(waitFor([&] { return passEnded(); }));
    EXPECT_EQ(d.model().last()->removed, 1);
    EXPECT_EQ(d.model().last()->recent, 0);
    EXPECT_FALSE(local(fresh));
    // The pass ignores the grace without changing it: the stored setting is the same afterwards.
    EXPECT_EQ(d.model().grace(), 604800);
}

TEST_F(Shell, NormalStartShowsTheCentredWindowAndMeasures) {
    AppDelegate& d = make(true);
    d.launch(false);
    ASSERT_NE(d.window(), nullptr);
    EXPECT_TRUE(d.window()->isVisible());
    EXPECT_EQ(d.window()->size(), QSize(1040, 680));
    // QRectF keeps half pixels that QRect::center() would round away. An odd difference in size
    // leaves the window half a pixel off on an axis, as in (1921 - 1040) / 2 = 440.5, so both axes
    // together may reach 0.5 + 0.5 = 1.0.
    const QPointF offCentre = QRectF(d.window()->frameGeometry()).center() -
                              QRectF(QApplication::primaryScreen()->availableGeometry()).center();
    EXPECT_LE(offCentre.manhattanLength(), 1.0) << "centred, up to rounding";
    EXPECT_EQ(d.window()->windowTitle(), QStringLiteral("Roomwell"));
    // Checked straight after launch, before any waiting, because the measurement and the empty
    // title last only until the first result comes in.
    EXPECT_TRUE(d.model().measuring());
    EXPECT_TRUE(d.title().isEmpty()) << "the icon alone until the first measurement";
    ASSERT_TRUE(waitFor([&] { return !d.model().measuring(); }));
    // The tray shows no text; its tooltip carries the title.
    const QString title = QStringLiteral(" ") + shownSize(0);
    EXPECT_EQ(d.title(), title);
    EXPECT_EQ(d.item()->toolTip(), QStringLiteral("Roomwell") + title);
    // With a tray the last window may close without Qt ending the event loop.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

TEST_F(Shell, LoginStartShowsNoWindowButStartsTheModel) {
    AppDelegate& d = make(true);
    d.launch(true);
    // A login start creates no window at all, rather than a hidden one; the tray item and the
    // running timer show that the rest has started.
    EXPECT_EQ(d.window(), nullptr);
    ASSERT_NE(d.item(), nullptr);
    EXPECT_TRUE(d.item()->isVisible());
    EXPECT_NE(d.model().timer(), nullptr);
    EXPECT_TRUE(d.model().measuring());
}

TEST_F(Shell, ClosingHidesAndOpenRoomwellBringsTheSameWindowBackAndMeasures) {
    AppDelegate& d = make(true);
    d.launch(false);
    QMainWindow* w = d.window();
    ASSERT_TRUE(waitFor([&] { return !d.model().measuring(); }));
    // Qt matches a window's shortcuts only while that window is active, so it is activated before
    // the key is sent.
    QApplication::setActiveWindow(w);
    QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(d.item()->isVisible());
    // Nothing is measuring while the window is hidden, so the measurement seen after reopening
    // must come from the reopening itself.
    EXPECT_FALSE(d.model().measuring());

    openMenu(menu());
    clickRow(menu(), tr2("Open Roomwell", "Άνοιγμα Roomwell"));
    // The pointer is compared to show that the window was hidden and reused, not destroyed and
    // built anew.
    EXPECT_EQ(d.window(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(1040, 680));
    EXPECT_TRUE(d.model().measuring());
}

TEST_F(Shell, WhileTheWelcomeIsPendingTheMenuHasOpenAndQuitAndShowingDoesNotMeasure) {
    AppDelegate& d = make(false);
    d.launch(false);
    EXPECT_TRUE(d.window()->isVisible());
    EXPECT_FALSE(d.model().measuring());
    EXPECT_EQ(openMenu(menu()),
              (QStringList{tr2("Open Roomwell", "Άνοιγμα Roomwell"), tr2("Quit", "Έξοδος")}));
    // Showing the window again is the step that starts a measurement once the welcome is done;
    // here it must not.
    d.show();
    EXPECT_FALSE(d.model().measuring());
}

TEST_F(Shell, TheCheckMarkFollowsTheAutomaticMode) {
    AppDelegate& d = make(true);
    d.launch(true);
    ASSERT_TRUE(waitFor([&] { return !d.model().measuring(); }));
    const QString keep = hostText(platform::Text::keepClear);
    const QStringList rows = openMenu(menu());
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(
        rows[0],
        hostText(platform::Text::menuCloudSize).replace(QLatin1String("{size}"), shownSize(0)));
    // Only the beginning is compared, because the amount of free space depends on the machine.
    EXPECT_TRUE(rows[1].startsWith(tr2("Free: ", "Ελεύθερα: ")));
    EXPECT_EQ(rows[3], tr2("Remove now", "Αφαίρεση τώρα"));
    EXPECT_FALSE(testing_support::row(menu(), keep)->isChecked());

    clickRow(menu(), keep);
    EXPECT_TRUE(d.model().autoMode());
    // The whole list is compared: switching the mode on asks for the login start exactly once,
    // with true.
    EXPECT_EQ(desktop.loginCalls, std::vector<bool>{true});
    // The menu is opened anew before each look at the check mark, so the mark is read as the user
    // would see it after the change.
    openMenu(menu());
    EXPECT_TRUE(testing_support::row(menu(), keep)->isChecked());
    clickRow(menu(), keep);
    EXPECT_FALSE(d.model().autoMode());
    openMenu(menu());
    EXPECT_FALSE(testing_support::row(menu(), keep)->isChecked());
}

// The status menu's rows for each state of the model.
TEST_F(Shell, StatusMenuRowsFollowTheState) {
    // The delegate is never launched. Each state is handed to fillStatusMenu() directly, so the
    // rows depend on the table alone and not on a measurement.
    AppDelegate& d = make(true);
    const QString size0 = shownSize(2500000000);
    const QString free0 = shownSize(123000000000);
    const QString cloud =
        tr2("iCloud Drive on this computer: ", "iCloud Drive σε αυτόν τον υπολογιστή: ") + size0;
    const QString free = tr2("Free: ", "Ελεύθερα: ") + free0;
    const QString open = tr2("Open Roomwell", "Άνοιγμα Roomwell");
    const QString quit = tr2("Quit", "Έξοδος");
    const QString keep = hostText(platform::Text::keepClear);
    struct Case {
        app::MenuState state;
        QStringList rows;
    };
    // The first flag outranks the others: with it set, the second case has all three on and still
    // gets only Open and Quit. The sizes are those behind size0 and free0, so the texts can be
    // compared exactly.
    const Case cases[] = {
        {{true, false, false, 2500000000, 123000000000}, {open, quit}},
        {{true, true, true, 2500000000, 123000000000}, {open, quit}},
        {{false, false, false, 2500000000, 123000000000},
         {cloud, free, "-", tr2("Remove now", "Αφαίρεση τώρα"), keep, "-", open, quit}},
        {{false, true, true, 2500000000, 123000000000},
         {cloud, free, "-", tr2("Stop", "Διακοπή"), keep, "-", open, quit}},
    };
    for (const Case& c : cases) {
        // A new menu for each case, so no rows of the previous one remain.
        QMenu m;
        d.fillStatusMenu(m, c.state);
        QStringList rows;
        for (QAction* a : m.actions()) {
            rows << (a->isSeparator() ? QStringLiteral("-") : a->text());
            EXPECT_TRUE(a->shortcut().isEmpty());
            // The two size lines are information and must be disabled, while every other row that
            // is not a separator must be enabled.
            const bool info = a->text() == cloud || a->text() == free;
            if (!a->isSeparator()) {
                EXPECT_EQ(a->isEnabled(), !info) << a->text().toStdString();
            }
            if (a->text() == keep) {
                EXPECT_EQ(a->isChecked(), c.state.autoMode);
            }
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(Shell, MainMenuHasItsItemsAndShortcuts) {
    AppDelegate& d = make(true);
    d.launch(false);
    auto* bar = d.window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList menus, items;
    for (QAction* m : bar->actions()) {
        menus << m->text();
        // Each item becomes its text, a bar and its shortcut, so an item without a shortcut ends
        // in the bar, as in "About Roomwell|". PortableText keeps the key names the same in both
        // languages.
        for (QAction* a : m->menu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-")
                                       : a->text() + QLatin1Char('|') +
                                             a->shortcut().toString(QKeySequence::PortableText));
    }
    EXPECT_EQ(menus, (QStringList{"Roomwell", tr2("Window", "Παράθυρο")}));
    EXPECT_EQ(items, (QStringList{tr2("About Roomwell|", "Σχετικά με το Roomwell|"), "-",
                                  tr2("Quit Roomwell|Ctrl+Q", "Έξοδος από το Roomwell|Ctrl+Q"),
                                  tr2("Close|Ctrl+W", "Κλείσιμο|Ctrl+W"),
                                  tr2("Minimize|Ctrl+M", "Ελαχιστοποίηση|Ctrl+M")}));
}

TEST_F(Shell, ControlMMinimizesAndControlQQuits) {
    AppDelegate& d = make(true);
    d.launch(false);
    QMainWindow* w = d.window();
    QApplication::setActiveWindow(w);
    QTest::keyClick(w, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(w->isMinimized());
    // show() must also restore a minimized window, not only a hidden one.
    d.show();
    EXPECT_FALSE(w->isMinimized());

    // Quit ends the application's main loop.
    QTimer::singleShot(0, w, [w] {
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    });
    // If the shortcut does nothing, this ends the loop after 20 seconds with 1, so the test fails
    // instead of hanging. The window is the timer's context, so the timer dies with it.
    QTimer::singleShot(20000, w, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
}

// Without a system tray there is no way back to a hidden window: closing it ends the
// program, unless the automatic mode keeps it working (a later start shows it).
TEST_F(Shell, WithoutATrayClosingTheWindowEndsTheProgramUnlessAutomatic) {
    // The exit code tells the outcomes apart: 0 when closing the window ended the program, 7 when
    // it was still running 500 ms later, 1 when neither happened within 20 seconds.
    for (bool autoMode : {false, true}) {
        AppDelegate& d = make(true, autoMode);
        // Replaces the answer that make() installed, and does so before launch() and the close,
        // which have to see a desktop without a tray.
        d.trayAvailable = [] { return false; };
        d.launch(false);
        QMainWindow* w = d.window();
        QTimer::singleShot(0, w, [w, autoMode] {
            w->close();
            // Still running a while after the close: the program stayed. (Without the
            // automatic mode it ends long before.)
            if (autoMode) QTimer::singleShot(500, [] { QCoreApplication::exit(7); });
        });
        QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
        EXPECT_EQ(QApplication::exec(), autoMode ? 7 : 0) << autoMode;
        EXPECT_FALSE(w->isVisible());
        // Destroys this round's delegate before the next make(). The window pointer is not used
        // after this.
        TearDown();
    }
}

TEST_F(Shell, TheAboutBoxSpeaksTheInterfaceLanguage) {
    AppDelegate& d = make(true);
    d.launch(false);
    auto* bar = d.window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QAction* about = bar->actions()[0]->menu()->actions()[0];
    // Filled while the box is up and compared after it has closed, so no expectation touches a box
    // that may be gone.
    QStringList buttons;
    QString text;
    // Set up before the trigger, since the handler has to be waiting when the box appears. The
    // Escape key at its end closes the box again.
    testing_support::whenAlertUp([&](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        text = box->informativeText();
        if (const char* dir = std::getenv("ROOMWELL_SCREENSHOTS")) {
            std::filesystem::create_directories(dir);
            box->grab().save(QString::fromStdString(std::string(dir) + "/alert_about.png"));
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    about->trigger();
    EXPECT_EQ(buttons, QStringList{tr2("OK", "Εντάξει")});
    EXPECT_EQ(text, tr2("Gives disk space back without losing your data.",
                        "Επιστρέφει χώρο στον δίσκο χωρίς να χάνονται τα δεδομένα σου."));
}

// Run with a small screen (ROOMWELL_TEST_SCREEN) at QT_SCALE_FACTOR=2 by its own ctest
// entry: the window, its menu and sidebar fit the screen's free area.
TEST_F(Shell, OnASmallScreenTheWindowFitsTheFreeArea) {
    if (!std::getenv("ROOMWELL_TEST_SCREEN")) GTEST_SKIP() << "needs a small screen";
    AppDelegate& d = make(true);
    d.launch(false);
    QMainWindow* w = d.window();
    const QRect area = w->screen()->availableGeometry();
    // Guards the test's own premise: on a wider screen the window would fit without being made
    // smaller and the checks below would prove nothing.
    ASSERT_LT(area.width(), 1040) << "a screen smaller than the window's first size";
    EXPECT_TRUE(area.contains(w->frameGeometry()))
        << "frame inside the free area " << w->frameGeometry().x() << "," << w->frameGeometry().y()
        << " " << w->frameGeometry().width() << "x" << w->frameGeometry().height() << " in "
        << area.width() << "x" << area.height() << " min " << w->minimumSizeHint().width() << "x"
        << w->minimumSizeHint().height();
    // A minimum larger than the free area would keep the window from shrinking into it, so the
    // minimums are checked besides the actual frame.
    EXPECT_LE(w->minimumSizeHint().width(), area.width());
    EXPECT_LE(d.mainView()->minimumWidth(), area.width());
    EXPECT_LE(d.mainView()->minimumHeight(), area.height());
    auto* bar = w->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    for (QWidget* shown :
         {static_cast<QWidget*>(bar), static_cast<QWidget*>(d.mainView()->entry(Section::overview)),
          static_cast<QWidget*>(d.mainView()->entry(Section::apps))}) {
        // Child widgets know their position relative to the parent, so it is mapped to the screen
        // before comparing with the free area. Only the top left corner has to lie inside.
        const QRect r(shown->mapToGlobal(QPoint()), shown->size());
        EXPECT_TRUE(area.contains(r.topLeft())) << shown->metaObject()->className();
    }
    // Any value in the variable leads to the check for 2, so a run that sets it must set it to 2.
    if (std::getenv("QT_SCALE_FACTOR")) {
        EXPECT_EQ(w->devicePixelRatio(), 2);
    }
    if (const char* dir = std::getenv("ROOMWELL_SCREENSHOTS")) {
        std::filesystem::create_directories(dir);
        w->grab().save(QString::fromStdString(std::string(dir) + "/small_screen.png"));
    }
}

TEST(SectionOption, OnlyTheFirstSectionOptionWithAnExactRawValueCounts) {
    struct Case {
        app::Args args;
        std::optional<Section> section;
    };
    // The search ends at the first --section, whatever follows it: "nope" gives no section even
    // though a valid pair comes later, and in the next case the value taken is the second
    // "--section". Case matters, and a missing value gives nothing.
    const Case cases[] = {
        {{"roomwell", "--section", "apps"}, Section::apps},
        {{"roomwell", "--section", "junk"}, Section::junk},
        {{"roomwell", "--section", "Apps"}, std::nullopt},
        {{"roomwell", "--section", "Junk"}, std::nullopt},
        {{"roomwell", "--section"}, std::nullopt},
        {{"roomwell", "--section", "nope", "--section", "apps"}, std::nullopt},
        {{"roomwell", "--section", "--section", "apps"}, std::nullopt},
        {{"roomwell"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(app::sectionOption(c.args), c.section);
    EXPECT_TRUE(app::loginStart({"roomwell", "--login-item"}));
    EXPECT_FALSE(app::loginStart({"roomwell"}));
    EXPECT_FALSE(app::loginStart({"--login-item"})) << "the program path is no argument";
}

TEST_F(Shell, SectionOptionOpensTheWindowOnThatSection) {
    for (const char* raw : {"apps", "Apps"}) {
        AppDelegate& d = make(true);
        // The section is set before launch so that the window opens on it. "Apps" yields no value,
        // the model is left alone and the window opens on the overview.
        if (auto s = app::sectionOption({"roomwell", "--section", raw})) d.model().setSection(*s);
        d.launch(false);
        const Section want = std::string(raw) == "apps" ? Section::apps : Section::overview;
        EXPECT_EQ(d.mainView()->shown(), want) << raw;
        EXPECT_TRUE(d.mainView()->entry(want)->isCurrent()) << raw;
        TearDown();
    }
}

// Pictures of the window for a person to look at: each section and the welcome.
TEST_F(Shell, SavesScreenshotsOfEachSectionAndTheWelcome) {
    const char* dir = std::getenv("ROOMWELL_SCREENSHOTS");
    if (!dir) GTEST_SKIP() << "ROOMWELL_SCREENSHOTS not set";
    std::filesystem::create_directories(dir);
    // Set before the delegates are made and kept until both have been photographed, so that the
    // pictures do not depend on an animation's progress.
    setenv("ROOMWELL_REDUCE_MOTION", "1", 1);
    AppDelegate& d = make(true);
    d.launch(false);
    for (Section s : model::allSections) {
        QTest::mouseClick(d.mainView()->entry(s), Qt::LeftButton);
        // Stops at the first section that does not open, since the picture would otherwise be
        // saved under the wrong section's name.
        ASSERT_EQ(d.mainView()->shown(), s);
        const std::string file = std::string(dir) + "/" + std::string(model::rawValue(s)) + ".png";
        EXPECT_TRUE(d.window()->grab().save(QString::fromStdString(file))) << file;
    }
    TearDown();

    AppDelegate& fresh = make(false);
    fresh.launch(false);
    ASSERT_TRUE(waitFor(
        [&] { return fresh.mainView()->sheet() && fresh.mainView()->sheet()->isVisible(); }));
    // The sheet over the window, as the desktop shows it.
    QWidget* sheet = fresh.mainView()->sheet();
    // The welcome picture is put together by hand from two grabs: the window, a translucent black
    // layer (alpha 90 of 255), and the sheet centred across at 40 pixels from the top. For a 400
    // pixel sheet on a 1040 pixel picture the left edge is (1040 - 400) / 2 = 320.
    QPixmap picture = fresh.window()->grab();
    {
        // The painter lives in its own scope because it must have finished with the pixmap before
        // that is saved.
        QPainter p(&picture);
        p.fillRect(picture.rect(), QColor(0, 0, 0, 90));
        const QPoint at((picture.width() - sheet->width()) / 2, 40);
        p.drawPixmap(at, sheet->grab());
    }
    EXPECT_TRUE(picture.save(QString::fromStdString(std::string(dir) + "/welcome.png")));
    unsetenv("ROOMWELL_REDUCE_MOTION");
}

// --- one instance per user ---

class Instance : public ::testing::Test {
protected:
    // Each test gets its own folder for the socket, so a copy of the program already running for
    // this user is neither found nor disturbed.
    testing_support::Scratch dir;
    QString path() const { return QString::fromStdString(dir / "app.roomwell.Roomwell"); }
};

TEST_F(Instance, ALaterStartFindsTheRunningOneAndAsksForTheWindow) {
    app::SingleInstance first(path());
    // Asking comes before listening, the order a start has to follow: an instance that finds no
    // one becomes the one that listens.
    EXPECT_FALSE(first.askRunning("show")) << "nobody is there yet";
    ASSERT_TRUE(first.listen());
    QSignalSpy shows(&first, &app::SingleInstance::showRequested);

    app::SingleInstance later(path());
    EXPECT_TRUE(later.askRunning("show"));
    // The signal can come after askRunning() has returned, so the count is waited for rather than
    // read at once.
    ASSERT_TRUE(waitFor([&] { return shows.count() == 1; }));
    // Finding it without asking for the window, or asking for something else.
    EXPECT_TRUE(later.askRunning(""));
    // An unknown request is still answered, because the return value only says that someone is
    // there. Of the four requests sent by `later`, the two "show" ones raise the signal.
    EXPECT_TRUE(later.askRunning("quit"));
    EXPECT_TRUE(later.askRunning("show"));
    ASSERT_TRUE(waitFor([&] { return shows.count() == 2; }));
    EXPECT_EQ(shows.count(), 2);
}

TEST_F(Instance, AStaleSocketIsReplacedAndALinkThereNeverReachesItsTarget) {
    // A socket left behind by a program that ended without cleaning up.
    {
        // bind() creates the file and close() does not remove it, which leaves a socket name that
        // nobody listens on.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path().toLocal8Bit().constData());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(fd);
    }
    {
        // The scope ends this instance before the link is made. symlink() fails if the name
        // exists, so the assertion below also shows that the instance took its socket away with
        // it.
        app::SingleInstance first(path());
        EXPECT_FALSE(first.askRunning("show"));
        EXPECT_TRUE(first.listen());
        EXPECT_TRUE(app::SingleInstance(path()).askRunning(""));
    }
    // A link at the socket's name: the link goes, the file it points to stays.
    testing_support::Scratch outside;
    const std::string target = outside.file("keep.txt", 10);
    ASSERT_EQ(symlink(target.c_str(), path().toLocal8Bit().constData()), 0);
    app::SingleInstance first(path());
    EXPECT_TRUE(first.listen());
    EXPECT_TRUE(std::filesystem::exists(target));
    // Existence alone would not show a target that had been emptied or overwritten, so its 10
    // bytes are checked too.
    EXPECT_EQ(std::filesystem::file_size(target), 10u);
}

TEST(InstancePath, UsesThePrivateRuntimeFolderOnly) {
    testing_support::Scratch runtime;
    // The mode is set explicitly because the folder is accepted only when it is closed to others;
    // 0700 passes and 0755 below does not.
    chmod(runtime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    EXPECT_EQ(app::instanceSocketPath().toStdString(), runtime / "app.roomwell.Roomwell");
    // A runtime folder others can enter is not used.
    chmod(runtime.path().c_str(), 0755);
    const std::string fallback = app::instanceSocketPath().toStdString();
    EXPECT_NE(fallback, runtime / "app.roomwell.Roomwell");
    // The fallback folder carries the user's number, so two users on one machine get different
    // paths.
    EXPECT_NE(fallback.find("/roomwell-" + std::to_string(getuid()) + "/"), std::string::npos);
    unsetenv("XDG_RUNTIME_DIR");
}

// The real program in application mode, on the offscreen platform.
TEST(RealBinary, ASecondStartEndsAndLeavesTheFirstRunning) {
    testing_support::Scratch home, runtime;
    // Without 0700 the program would choose its fallback folder, and the wait for socketPath would
    // never succeed.
    chmod(runtime.path().c_str(), 0700);
    home.dir("Library/Mobile Documents/com~apple~CloudDocs");
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path(),
                                          "QT_QPA_PLATFORM=offscreen"};
    const std::string socketPath = runtime / "app.roomwell.Roomwell";

    testing_support::ProgramRun first{.home = home.path(), .env = env};
    // Runs while the first program is alive, so the later starts meet a running instance. Each way
    // out of it kills that program, because otherwise runProgram() would wait for it until its
    // time limit.
    first.started = [&](pid_t pid) {
        if (!waitFor([&] { return std::filesystem::exists(socketPath); })) {
            ADD_FAILURE() << "the first instance did not listen";
            kill(pid, SIGKILL);
            return;
        }
        // A plain start, a login start and one with a section must each end by themselves with
        // status 0 once they find the first instance.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--login-item"},
              std::vector<std::string>{"--section", "apps"}}) {
            const testing_support::ProgramResult later =
                testing_support::runProgram({.args = args,
                                             .home = home.path(),
                                             .env = env,
                                             .timeout = std::chrono::seconds(20)});
            EXPECT_FALSE(later.timedOut) << testing::PrintToString(args);
            EXPECT_EQ(later.status, 0) << later.err;
        }
        // Still running: not yet a child that has ended.
        int status = 0;
        // With WNOHANG, 0 means the child exists and has not changed state; a child that had ended
        // would give its pid instead.
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
        kill(pid, SIGKILL);
    };
    const testing_support::ProgramResult r = testing_support::runProgram(first);
    // The first program is killed on purpose, so its status says nothing; what counts is that it
    // ended through the kill and not through the time limit.
    EXPECT_FALSE(r.timedOut);
}

} // namespace
