// SPDX-License-Identifier: GPL-3.0-or-later
// The host's alert and login item.
#include "platform/host.h"
#include "platform/host_alert.h"
#include "platform/host_login.h"
#include "platform/shown_text.h"
#include "tests/gui_support.h"
#include "tests/support/scratch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using platform::Alert;
using platform::LoginItem;

// --- alerts ---

enum class Act { returnKey, escape, close, clickSecond, clickFirst };

// Holds what the box showed, copied out while it is still up, since the test compares it only
// after the alert has ended. If no box ever came, the defaults remain and the comparisons fail.
struct Seen {
    QStringList buttons; // left to right
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text, informative;
};

// Runs the alert and answers it as a person would once it is up.
int answer(const Alert& alert, Act act, Seen& seen) {
    // Queued before runHostAlert is called, because that call blocks until the box is answered;
    // the timer then fires inside the event loop the alert runs. The lambda works on the caller's
    // variables by reference, which holds because answer() has not returned yet.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        testing_support::waitFor([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->isVisible();
        });
        if (!box) return;
        QList<QAbstractButton*> buttons = box->buttons();
        // The order of buttons() need not be the order on screen, so they are sorted by global x.
        // After this, index 0 is the leftmost button for both the recorded texts and the clicks
        // below.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QAbstractButton* b : buttons) seen.buttons << b->text();
        seen.icon = box->icon();
        seen.text = box->text();
        seen.informative = box->informativeText();
        switch (act) {
        case Act::returnKey:
            // The key goes to the box and not to a button, so it is the box's default button that
            // answers.
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Act::escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Act::close:
            box->close();
            break;
        case Act::clickFirst:
            QTest::mouseClick(buttons.value(0), Qt::LeftButton);
            break;
        case Act::clickSecond:
            // value() gives a null pointer for an index past the end, so clickSecond belongs only
            // with an alert of two or more buttons.
            QTest::mouseClick(buttons.value(1), Qt::LeftButton);
            break;
        }
    });
    return platform::runHostAlert(alert);
}

// A button answers 1000 plus its place in Alert::buttons, so "Delete" in {"Cancel", "Delete"}
// gives 1001. Escape and closing give 0, even where a "Cancel" button stands second or "OK" is the
// only one.
TEST(HostAlert, ButtonsKeepTheirOrderAndEachEndingHasItsAnswer) {
    struct Case {
        Alert::Style style;
        std::vector<std::string> buttons;
        Act act;
        int result;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {Alert::Style::critical, {"Cancel", "Delete"}, Act::returnKey, 1000, QMessageBox::Critical},
        {Alert::Style::critical,
         {"Cancel", "Delete"},
         Act::clickSecond,
         1001,
         QMessageBox::Critical},
        {Alert::Style::informational,
         {"Clean", "Cancel"},
         Act::returnKey,
         1000,
         QMessageBox::Information},
        {Alert::Style::informational,
         {"Clean", "Cancel"},
         Act::clickFirst,
         1000,
         QMessageBox::Information},
        {Alert::Style::informational,
         {"Clean", "Cancel"},
         Act::escape,
         0,
         QMessageBox::Information},
        {Alert::Style::warning, {"Clean", "Cancel"}, Act::close, 0, QMessageBox::Warning},
        {Alert::Style::warning, {"OK"}, Act::escape, 0, QMessageBox::Warning},
    };
    for (const Case& c : cases) {
        Alert a;
        a.style = c.style;
        a.message = "Title";
        a.informative = "Some words";
        a.buttons = c.buttons;
        Seen seen;
        // answer() has filled seen by the time it returns, so the checks below must follow it. The
        // message prints the act as its enumerator number: 0 is returnKey, 4 is clickFirst.
        EXPECT_EQ(answer(a, c.act, seen), c.result) << int(c.act);
        QStringList want;
        for (const std::string& b : c.buttons) want << QString::fromStdString(b);
        EXPECT_EQ(seen.buttons, want);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, "Title");
        EXPECT_EQ(seen.informative, "Some words");
    }
}

// The space before a unit becomes a no-break space when a number or the word for zero stands
// before it and the unit ends there. In "1,250 KB." the full stop ends the unit, so it is joined;
// in "2 MBA" another letter follows, so the text stays as it was.
TEST(ShownText, ASizeNeverPartsFromItsUnit) {
    const std::string nb = "\u00A0";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Free up 2.3 MB?", "Free up 2.3" + nb + "MB?"},
        {"Local copies: 1,250 KB. The files stay.",
         "Local copies: 1,250" + nb + "KB. The files stay."},
        {"Zero KB", "Zero" + nb + "KB"},
        {"Μηδέν KB και 2,3 MB.", "Μηδέν" + nb + "KB και 2,3" + nb + "MB."},
        {"1 byte, 12 bytes, 7 byte", "1" + nb + "byte, 12" + nb + "bytes, 7" + nb + "byte"},
        {"-9.22 EB", "-9.22" + nb + "EB"},
        // Not sizes: a number before another word, a unit's letters inside a word.
        {"The app and 3 related items", "The app and 3 related items"},
        {"version 2 MBA, Zero KBytes", "version 2 MBA, Zero KBytes"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::keepSizesWhole(c.in), c.out) << c.in;
}

TEST(HostAlert, DarkAndWideEnoughWithItsSizesWhole) {
    Alert a;
    a.style = Alert::Style::informational;
    a.message = "Free up 2.3 MB?";
    a.informative =
        "Local copies of uploaded iCloud Drive files: 2.3 MB. The files stay in iCloud.";
    a.buttons = {"Clean", "Cancel"};
    QString text, informative;
    int width = 0;
    QColor ground;
    // Has to be set up before runHostAlert, which returns only once the Escape sent here has ended
    // the box. Text, width and colour are copied first, while the box is still on screen.
    testing_support::whenAlertUp([&](QMessageBox* box) {
        text = box->text();
        informative = box->informativeText();
        width = box->width();
        // A pixel close to the corner shows the bare background, away from the icon, text and
        // buttons.
        ground = box->grab().toImage().pixelColor(2, 2);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(platform::runHostAlert(a), 0);
    EXPECT_EQ(text, QString::fromUtf8("Free up 2.3\u00A0MB?"));
    EXPECT_TRUE(informative.contains(QString::fromUtf8("2.3\u00A0MB.")))
        << informative.toStdString();
    EXPECT_GE(width, 360) << "room for its text";
    // QColor lightness runs from 0 for black to 255 for white, so a light theme's background would
    // be well above 60.
    EXPECT_LT(ground.lightness(), 60) << "the window's dark ground";
}

// --- login item ---

class Login : public ::testing::Test {
protected:
    // Points the login item at a folder of this test's own. The "cfg" folder is not made here, so
    // registering has to create the whole path down to the entry.
    void SetUp() override { setenv("XDG_CONFIG_HOME", (config / "cfg").c_str(), 1); }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests would otherwise keep using
        // this test's folder.
        setenv("XDG_CONFIG_HOME", (testing_support::scratchHome() + "/.config").c_str(), 1);
    }
    // Spelled out by hand instead of asking LoginItem::entryPath(), so that the two can be checked
    // against each other.
    std::string entry() const { return config / "cfg/autostart/app.roomwell.Roomwell.desktop"; }
    // A file that cannot be opened reads as an empty string, so a missing entry shows up as a
    // failed text search.
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testing_support::Scratch config;
};

TEST_F(Login, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    // The space in the path makes the quoting visible: Exec needs quotes around the program, while
    // TryExec takes the plain path. The same const item serves throughout, so its enabled() has to
    // follow the entry on disk.
    const LoginItem item("/opt/Room well/roomwell", false);
    EXPECT_EQ(LoginItem::entryPath(), entry());
    EXPECT_FALSE(item.enabled());
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_TRUE(item.enabled());
    const std::string text = read(entry());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    // The newline in front pins the start of the key; without it "Exec=" would also be found
    // inside "TryExec=".
    EXPECT_NE(text.find("\nExec=\"/opt/Room well/roomwell\" --login-item\n"), std::string::npos);
    EXPECT_NE(text.find("\nTryExec=/opt/Room well/roomwell\n"), std::string::npos);
    EXPECT_EQ(text.find("Icon="), std::string::npos) << "no icon theme holds it";
    EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
    // A path that is not UTF-8: no desktop could read it from the entry.
    const auto odd = LoginItem("/opt/\xff/roomwell", false).registerItem();
    // Stops the test here if no error came back, since the next line reads through the optional.
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->code, EILSEQ);
    EXPECT_EQ(read(entry()), text) << "the entry is left as it was";
    // Registering again replaces it; nothing else is left in the folder.
    EXPECT_EQ(item.registerItem(), std::nullopt);
    int files = 0;
    // Counts everything in the folder, so a temporary file left behind by the writing would make
    // it 2.
    for (auto& e : std::filesystem::directory_iterator(config / "cfg/autostart")) (void)e, ++files;
    EXPECT_EQ(files, 1);

    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(item.enabled());
    EXPECT_EQ(item.unregisterItem(), std::nullopt) << "nothing to remove is no failure";
}

// A program counts as installed when it lies in a bin folder and the desktop entry is a regular
// file under share/applications beside that bin. So usr/share/roomwell is not installed, although
// the entry exists under the same usr. One trailing " (deleted)", which Linux adds to the path of
// a replaced binary, is dropped unless nothing would remain.
TEST(LoginProgram, IsTheRunningPathWithoutTheDeletedMarkAndKnowsAnInstalledTree) {
    testing_support::Scratch tree;
    tree.file("usr/share/applications/app.roomwell.Roomwell.desktop");
    tree.file("usr/bin/roomwell");
    tree.file("clone/build/roomwell");
    tree.file("opt/bin/roomwell");
    // Makes a folder with the entry's name, so a check for mere existence would wrongly take
    // dir/bin for an installed tree.
    tree.dir("dir/share/applications/app.roomwell.Roomwell.desktop");
    struct Case {
        std::string running, path;
        bool installed;
    };
    const Case cases[] = {
        {tree / "usr/bin/roomwell", tree / "usr/bin/roomwell", true},
        // Replaced while it ran, as a package upgrade does.
        {tree / "usr/bin/roomwell (deleted)", tree / "usr/bin/roomwell", true},
        {tree / "clone/build/roomwell", tree / "clone/build/roomwell", false},
        {tree / "clone/build/roomwell (deleted)", tree / "clone/build/roomwell", false},
        // A bin folder without the desktop entry beside it, or with a folder by its name.
        {tree / "opt/bin/roomwell", tree / "opt/bin/roomwell", false},
        {tree / "dir/bin/roomwell", tree / "dir/bin/roomwell", false},
        {tree / "usr/share/roomwell", tree / "usr/share/roomwell", false},
        {"/bin/roomwell", "/bin/roomwell", false},
        {"/roomwell", "/roomwell", false},
        {" (deleted)", " (deleted)", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const LoginItem::Program p = LoginItem::programFor(c.running);
        EXPECT_EQ(p.path, c.path) << c.running;
        EXPECT_EQ(p.installed, c.installed) << c.running;
    }
}

TEST_F(Login, AnInstalledProgramIsStartedWhereItIsInstalledWithItsIcon) {
    testing_support::Scratch prefix;
    prefix.file("share/applications/app.roomwell.Roomwell.desktop");
    const std::string program = prefix.file("bin/roomwell");
    // Passing the marked path shows that registerItem writes the path without the mark, and that
    // the installed check uses that path too.
    EXPECT_EQ(LoginItem(program + " (deleted)", false).registerItem(), std::nullopt);
    const std::string text = read(entry());
    // Built with execLine so the test holds whatever characters the scratch path contains; the
    // quoting itself is pinned by the LoginExec test.
    EXPECT_NE(text.find("\nExec=" + LoginItem::execLine({program, "--login-item"}) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nTryExec=" + program + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=app.roomwell.Roomwell\n"), std::string::npos) << text;
}

// Hidden and X-GNOME-Autostart-enabled count only inside the [Desktop Entry] group, with spaces
// around "=" and carriage returns at line ends tolerated. A text without that group is not
// enabled, whatever keys it has.
TEST_F(Login, AnEntryHiddenOrTurnedOffInTheDesktopsSettingsIsNotEnabled) {
    struct Case {
        std::string text;
        bool enabled;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nExec=x\n", true},
        {"[Desktop Entry]\nHidden=true\nExec=x\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Other]\nHidden=true\n[Desktop Entry]\nExec=x\n", true},
        // Turned off in the desktop's start-up settings.
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"# off\n[Desktop Entry]\r\nExec=x\r\nX-GNOME-Autostart-enabled = false\r\n", false},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n[Desktop Action x]\n"
         "X-GNOME-Autostart-enabled=true\n",
         false},
        {"[Other]\nX-GNOME-Autostart-enabled=false\n[Desktop Entry]\nExec=x\n", true},
        // What no session reads starts nothing.
        {"Exec=x\n", false},
        {"[Other]\nExec=x\n", false},
        {"", false},
    };
    testing_support::makeParents(entry());
    for (const Case& c : cases) {
        // The temporary stream replaces the previous case's text and is closed at the end of this
        // statement, so enabled() on the next line reads the complete file.
        std::ofstream(entry()) << c.text;
        EXPECT_EQ(LoginItem("/bin/true", false).enabled(), c.enabled) << c.text;
    }
}

// Two escapings apply in turn: first the one for a quoted argument, then the one for a string
// value, which doubles each backslash. A single backslash thus becomes two and then four, and a
// quote mark becomes \" and then \\". A percent sign is only doubled, since it would otherwise
// begin a field code, and needs no quotes.
TEST(LoginExec, ArgumentsAreQuotedAndEscapedAsDesktopEntriesWant) {
    struct Case {
        std::vector<std::string> argv;
        std::string exec;
    };
    const Case cases[] = {
        {{"/usr/bin/roomwell", "--login-item"}, "/usr/bin/roomwell --login-item"},
        {{"/a b/roomwell"}, "\"/a b/roomwell\""},
        {{"/a\"b/r"}, "\"/a\\\\\"b/r\""},
        {{"/a$b/r"}, "\"/a\\\\$b/r\""},
        {{"/a\\b/r"}, "\"/a\\\\\\\\b/r\""},
        {{"/a%b/r"}, "/a%%b/r"},
        {{"/a`b/r"}, "\"/a\\\\`b/r\""},
    };
    for (const Case& c : cases) EXPECT_EQ(LoginItem::execLine(c.argv), c.exec) << c.argv[0];
}

TEST_F(Login, FailuresAreReportedWithADescription) {
    // A file where the autostart folder should be.
    testing_support::makeParents(config / "cfg/autostart");
    // A regular file in the folder's place makes creating the entry fail for every user, root
    // included, which taking away permissions would not.
    std::ofstream(config / "cfg/autostart") << "not a folder";
    const LoginItem item("/bin/true", false);
    auto err = item.registerItem();
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->description.find("The login item could not be written"), std::string::npos);
    EXPECT_FALSE(item.enabled());
    // The second constructor argument selects the Greek texts, so the same failure is described in
    // the other language.
    auto greek = LoginItem("/bin/true", true).registerItem();
    ASSERT_TRUE(greek.has_value());
    EXPECT_NE(greek->description.find("Το στοιχείο εκκίνησης δεν γράφτηκε"), std::string::npos);
    EXPECT_TRUE(LoginItem("relative/path", false).registerItem().has_value());
}

// Writing through the link would overwrite a file outside the autostart folder. Registering must
// put a regular file in the link's place, and unregistering must remove the link alone.
TEST_F(Login, AnEntryThatIsALinkIsReplacedOrRemovedAndItsTargetStays) {
    testing_support::Scratch outside;
    const std::string target = outside.file("other.desktop", 0);
    std::ofstream(target) << "[Desktop Entry]\nExec=keep\n";
    testing_support::makeParents(entry());
    ASSERT_EQ(symlink(target.c_str(), entry().c_str()), 0);
    const LoginItem item("/bin/true", false);
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(read(target), "[Desktop Entry]\nExec=keep\n");
    EXPECT_FALSE(std::filesystem::is_symlink(entry()));

    // symlink() fails when the name is already taken, so the entry written above has to go first.
    std::filesystem::remove(entry());
    ASSERT_EQ(symlink(target.c_str(), entry().c_str()), 0);
    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    // symlink_status looks at the link itself, so a link left behind is noticed whether or not its
    // target exists.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(entry())));
    EXPECT_EQ(read(target), "[Desktop Entry]\nExec=keep\n");
}

TEST(LoginSelf, TheDefaultEntryStartsThisBinary) {
    testing_support::Scratch config;
    // This test does not use the Login fixture, so it sets the variable itself and puts it back at
    // the end.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(LoginItem(false).registerItem(), std::nullopt);
    std::ifstream in(LoginItem::entryPath());
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Read from the kernel independently of LoginItem, whose constructor was given only the
    // language and had to find the running program by itself.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_NE(all.find("Exec=" + LoginItem::execLine({self, "--login-item"}) + "\n"),
              std::string::npos);
    setenv("XDG_CONFIG_HOME", (testing_support::scratchHome() + "/.config").c_str(), 1);
}

} // namespace
