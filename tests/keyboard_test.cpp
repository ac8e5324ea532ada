// SPDX-License-Identifier: GPL-3.0-or-later
// The window by keyboard alone: Tab and Shift+Tab through every section in reading
// order, the rows and their buttons by keys, the focus ring where the focus is, what
// a screen reader finds in a list, where a list opens, and the real alerts.
#include "model/model.h"
#include "platform/fake.h"
#include "platform/host.h"
#include "platform/host_alert.h"
#include "platform/host_desktop.h"
#include "tests/apps/bundles.h"
#include "tests/apps/flatpaks.h"
#include "tests/gui_support.h"
#include "tests/support/scratch.h"
#include "views/apps_view.h"
#include "views/cloud_view.h"
#include "views/focus.h"
#include "views/junk_large_apps.h"
#include "views/junk_view.h"
#include "views/large_view.h"
#include "views/main_view.h"
#include "views/overview_view.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/uniform_list.h"
#include "views/welcome_view.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

namespace fs = std::filesystem;

namespace {

using model::Section;
using testing_support::scratchHome;
using testing_support::tr2;
using testing_support::waitFor;

std::string home(const std::string& rel) {
    return scratchHome() + "/" + rel;
}
std::string cloud(const std::string& rel) {
    return core::cloudRoot() + "/" + rel;
}
void clear(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}
void uploaded(const std::string& rel, int64_t size) {
    testing_support::writeFile(cloud(rel), size);
    platform::FakeSystem::setUploaded(cloud(rel), true);
}

// The catalogue is fixed at its first use in the process, so its folders exist first.
class CatalogueFolders : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* d : {".npm/_cacache", "Library/Caches/pip", ".local/share/Trash/files"})
            fs::create_directories(home(d));
    }
};
const auto* catalogueFolders = ::testing::AddGlobalTestEnvironment(new CatalogueFolders);

const char* shotsDir() {
    return std::getenv("ROOMWELL_SCREENSHOTS");
}

// Answers the next real alert once it is up: saves its picture as `name`, then
// chooses the button at `button` (-1: Escape), by a click or, with byKeys, by Tab
// from the default button and Space.
void answerAlert(const std::string& name, int button, QString* seenText = nullptr,
                 bool byKeys = false) {
    testing_support::whenAlertUp([=](QMessageBox* box) {
        if (seenText) *seenText = box->text() + QLatin1Char('\n') + box->informativeText();
        if (const char* dir = shotsDir()) {
            fs::create_directories(dir);
            box->grab().save(QString::fromStdString(std::string(dir) + "/alert_" + name + ".png"));
        }
        QList<QAbstractButton*> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        if (button < 0 || button >= buttons.size()) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (byKeys) {
            // The keys go to the alert's own focus (its default button at first), which
            // it has even before the window manager makes it the active window.
            QWidget* at = box->focusWidget() ? box->focusWidget() : box;
            for (int i = 0; i < 8 && at != buttons[button]; ++i) {
                QTest::keyClick(at, Qt::Key_Tab);
                at = box->focusWidget() ? box->focusWidget() : box;
            }
            QTest::keyClick(at, Qt::Key_Space);
            // An alert the keys did not answer must not hold the test for ever.
            QTimer::singleShot(10000, box, [box] {
                ADD_FAILURE() << "the alert did not take the keys";
                box->done(0);
            });
        } else {
            QTest::mouseClick(buttons[button], Qt::LeftButton);
        }
    });
}

// Clicks the button of the next alert whose text is `button`.
void answerAlertWith(const QString& button) {
    testing_support::whenAlertUp([=](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

// The scripted desktop whose alerts are the host's real ones, each saved as a
// picture: the next name and button come from `next`.
struct ShownDesktop : platform::FakeDesktop {
    int runAlert(const platform::Alert& a) override {
        alerts.push_back(a);
        const auto [name, button] =
            next.empty() ? std::pair<std::string, int>{"alert", -1} : next.front();
        if (!next.empty()) next.erase(next.begin());
        if (!byText.isEmpty())
            answerAlertWith(std::exchange(byText, QString()));
        else
            answerAlert(name, button, nullptr, byKeys);
        return platform::runHostAlert(a);
    }
    std::vector<std::pair<std::string, int>> next;
    // When set, the next alert is answered with the button of this text.
    QString byText;
    bool byKeys = false; // alerts answered by keys instead of clicks
};

// The host's file calls, with emptying held at a gate while `hold` is set, so that a
// test sees the window while an emptying runs.
struct GatedSystem : platform::FakeSystem {
    platform::Result<int> emptyFolder(const std::string& dir,
                                      const std::optional<platform::FileID>& judged,
                                      std::atomic<int64_t>* removed) override {
        {
            std::unique_lock lock(gateLock);
            if (hold && removed) removed->store(1234);
            gate.wait(lock, [&] { return !hold; });
        }
        return platform::FakeSystem::emptyFolder(dir, judged, removed);
    }
    void release() {
        {
            std::lock_guard lock(gateLock);
            hold = false;
        }
        gate.notify_all();
    }
    std::mutex gateLock;
    std::condition_variable gate;
    bool hold = false;
};

// Where the keyboard is: a control, and for a list the button of its row (-1: the row).
struct Stop {
    QWidget* widget = nullptr;
    int button = -1;
    bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Stop& s) {
    o << (s.widget ? s.widget->metaObject()->className() : "none");
    if (s.widget) {
        if (auto* b = qobject_cast<QAbstractButton*>(s.widget))
            o << " \"" << b->text().toStdString() << '"';
        o << " " << s.widget->objectName().toStdString();
    }
    return o << " button " << s.button;
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ROOMWELL_REDUCE_MOTION", "1", 1);
        sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(true));
        sys.setDefaultsValue("auto", platform::PrefValue::ofBool(false));
        uploaded("Photos/beach.jpg", 400000);
        uploaded("Photos/2024/snow.jpg", 100000);
        uploaded("notes.txt", 20000);
        testing_support::writeFile(home(".npm/_cacache/blob"), 7000);
        testing_support::writeFile(home("Library/Caches/pip/wheel"), 5000);
        showWindow(sys);
        m->rescan();
        ASSERT_TRUE(waitFor([&] { return !m->measuring(); }));
    }
    // A model over the system and its window, shown and active.
    void showWindow(platform::System& over) {
        window.reset();
        m = std::make_unique<model::Model>(over, desk);
        window = std::make_unique<views::MainView>(*m);
        views::installJunkLargeApps(*window);
        views::installOverviewAndCloud(*window);
        window->resize(1040, 680);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        sys.release();
        m->waitForBackground();
        QCoreApplication::processEvents();
        window.reset();
        m.reset();
        for (const char* d : {"Downloads", "Applications", ".npm/_cacache", "Library/Caches/pip",
                              ".local/share/Trash/files", ".local/share/Trash/info"})
            clear(home(d));
        clear(core::cloudRoot());
        unsetenv("ROOMWELL_REDUCE_MOTION");
    }

    template <class V> V& open(Section s) {
        m->setSection(s);
        auto* v = qobject_cast<V*>(window->page());
        EXPECT_NE(v, nullptr);
        return *v;
    }

    // The keyboard's place now.
    static Stop here() {
        QWidget* w = QApplication::focusWidget();
        if (auto* list = w ? qobject_cast<views::LineList*>(w->parentWidget()) : nullptr;
            list && list->view() == w)
            return {w, list->focusedButton()};
        return {w, -1};
    }
    static void key(int k, Qt::KeyboardModifiers mods = {}) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, Qt::Key(k), mods);
        // The ring follows once the events of the move are done.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The stops from the sidebar round to it again, by Tab or Shift+Tab: the sidebar
    // is one stop, the current section's entry.
    std::vector<Stop> cycle(bool back) {
        QWidget* first = window->entry(m->section());
        first->setFocus(Qt::TabFocusReason);
        std::vector<Stop> stops;
        for (int i = 0; i < 80; ++i) {
            key(back ? Qt::Key_Backtab : Qt::Key_Tab);
            stops.push_back(here());
            if (stops.back() == Stop{first, -1}) break;
        }
        return stops;
    }

    // What the ring changes around the keyboard's control: the pixels of the window
    // there with the ring, and without it once the mouse is used.
    int ringPixels() {
        const QRect area = window->focusRing()->ring().adjusted(-2, -2, 2, 2);
        if (area.isEmpty()) return 0;
        const QImage with = window->grab(area).toImage();
        // A click on the sidebar's empty part: the mouse is in use, the focus stays.
        QWidget* sidebar = window->usageBar()->parentWidget();
        QTest::mouseClick(sidebar, Qt::LeftButton, {}, QPoint(8, sidebar->height() - 60));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage without = window->grab(area).toImage();
        int changed = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                const QColor a = with.pixelColor(x, y), b = without.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                        std::abs(a.blue() - b.blue()) >
                    120)
                    ++changed;
            }
        // Back to the keyboard: a key that moves nothing.
        key(Qt::Key_F24);
        return changed;
    }

    void shot(const std::string& name) {
        const char* dir = shotsDir();
        if (!dir) return;
        fs::create_directories(dir);
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            window->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png")));
    }

    // Each section with what its keys reach filled in.
    void fill(Section s) {
        if (s == Section::large) {
            testing_support::allocateFile(home("Downloads/backup.iso"), 120 * 1000 * 1000);
            m->loadLarge();
        } else if (s == Section::apps) {
            testing_support::makeBundle(home("Applications/Mail Merge.app"), "com.example.Merge",
                                        9000);
            testing_support::makeBundle(home("Applications/Notes.app"), "com.example.Notes", 4000);
            m->loadApps();
        } else if (s == Section::overview) {
            m->smartScan();
        } else if (s == Section::junk) {
            m->measureRest();
        }
        ASSERT_TRUE(waitFor([&] {
            if (m->busy() || m->scanning() || m->measuring()) return false;
            if (s == Section::junk)
                for (const cleanup::Junk& j : m->junk())
                    if (!j.size) return false;
            return true;
        }));
        QCoreApplication::processEvents();
    }

    GatedSystem sys;
    ShownDesktop desk;
    std::unique_ptr<model::Model> m;
    std::unique_ptr<views::MainView> window;
};

std::vector<Stop> listStops(views::LineList* list) {
    std::vector<Stop> out{{list->view(), -1}};
    const int row = list->currentRow() >= 0 ? list->currentRow() : 0;
    for (int b : list->reachableButtons(row)) out.push_back({list->view(), b});
    return out;
}

TEST_F(Keyboard, TabAndShiftTabReachEveryControlInReadingOrderWithTheRingOnEach) {
    for (Section s :
         {Section::cloud, Section::junk, Section::large, Section::apps, Section::overview}) {
        SCOPED_TRACE(std::string(model::rawValue(s)));
        fill(s);
        m->setSection(s);
        QCoreApplication::processEvents();
        std::vector<Stop> want;
        const auto add = [&](std::vector<Stop> more) {
            want.insert(want.end(), more.begin(), more.end());
        };
        if (s == Section::cloud) {
            auto* v = qobject_cast<views::CloudView*>(window->page());
            ASSERT_NE(v, nullptr);
            const QWidget* view = v->list()->view();
            add({{v->removeButton()},
                 {v->autoSwitch()},
                 {v->gracePicker()},
                 {v->crumbs()[0]},
                 {v->onlyLocalBox()}});
            // The first row, "Photos", a folder: the row, "Show", its chevron.
            EXPECT_EQ(v->rows()->name(0), "Photos");
            add({{const_cast<QWidget*>(view), -1},
                 {const_cast<QWidget*>(view), 0},
                 {const_cast<QWidget*>(view), 1}});
            add({{v->measureButton()}});
        } else if (s == Section::junk) {
            auto* v = qobject_cast<views::JunkView*>(window->page());
            ASSERT_NE(v, nullptr);
            add({{v->measureButton()}});
            add(listStops(v->list()));
        } else if (s == Section::large) {
            auto* v = qobject_cast<views::LargeView*>(window->page());
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->rows()->count(), 1);
            add({{v->searchAgain()}, {v->oldToggle()}});
            add({{v->list()->view(), -1}, {v->list()->view(), 0}, {v->list()->view(), 1}});
        } else if (s == Section::apps) {
            auto* v = qobject_cast<views::AppsView*>(window->page());
            ASSERT_NE(v, nullptr);
            add({{v->search()}, {v->list()->view(), -1}, {v->list()->view(), 0}});
        } else {
            auto* v = qobject_cast<views::OverviewView*>(window->page());
            ASSERT_NE(v, nullptr);
            ASSERT_TRUE(v->cards()->isVisible());
            add({{v->orb()},
                 {v->cloudBox()},
                 {v->cloudReview()},
                 {v->junkBox()},
                 {v->junkReview()}});
        }
        want.push_back({window->entry(s), -1});

        const std::vector<Stop> forward = cycle(false);
        EXPECT_EQ(forward, want);
        std::vector<Stop> backward = cycle(true);
        ASSERT_EQ(backward.size(), want.size());
        std::reverse(backward.begin(), backward.end() - 1);
        EXPECT_EQ(backward, want) << "Shift+Tab goes the same way back";

        // The ring shows round each stop, and goes once the mouse is used.
        window->entry(s)->setFocus(Qt::TabFocusReason);
        for (size_t i = 0; i < want.size(); ++i) {
            key(Qt::Key_Tab);
            ASSERT_EQ(here(), want[i]);
            EXPECT_EQ(window->focusRing()->target(), want[i].widget) << want[i];
            const QRect ring = window->focusRing()->ring();
            const QRect control(want[i].widget->mapTo(window.get(), QPoint()),
                                want[i].widget->size());
            EXPECT_TRUE(ring.intersects(control)) << want[i];
            EXPECT_GT(ringPixels(), 2 * (ring.width() + ring.height()) / 2) << want[i];
            ASSERT_EQ(here(), want[i]) << "the mouse left the focus where it was";
            // A picture of the section with the keyboard on a row's last button.
            // (The overview has no list: there on its last card's button.)
            const bool lastOfRow =
                i + 1 < want.size() && want[i].button >= 0 && want[i + 1].button < 0;
            if (lastOfRow || (s == Section::overview && i + 2 == want.size()))
                shot("keys_" + std::string(model::rawValue(s)));
        }
    }
}

TEST_F(Keyboard, RowsByArrowsReturnOpensAndTheButtonsPressByKeys) {
    for (int i = 0; i < 30; ++i) uploaded("Photos/many/f" + std::to_string(i) + ".jpg", 3000 + i);
    m->rescan();
    ASSERT_TRUE(waitFor([&] { return !m->measuring(); }));
    auto& c = open<views::CloudView>(Section::cloud);
    views::LineList* list = c.list();
    list->view()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list->currentRow(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    key(Qt::Key_End);
    EXPECT_EQ(list->currentRow(), c.rows()->count() - 1);
    key(Qt::Key_Home);
    EXPECT_EQ(list->currentRow(), 0);
    // Right and Left between the row and its buttons; a file has no chevron to reach.
    key(Qt::Key_Right);
    EXPECT_EQ(list->focusedButton(), 0);
    key(Qt::Key_Space);
    EXPECT_EQ(desk.revealed, std::vector<std::string>{cloud("Photos")});
    key(Qt::Key_Right);
    EXPECT_EQ(list->focusedButton(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(c.rows()->name(1), "notes.txt");
    EXPECT_EQ(list->focusedButton(), -1) << "no chevron on a file: back on the row";
    key(Qt::Key_Return);
    EXPECT_TRUE(m->path().empty()) << "Return on a file opens nothing";
    key(Qt::Key_Up);

    // Return on a folder opens it; the keyboard stays in the list, on its first row.
    key(Qt::Key_Return);
    EXPECT_EQ(m->path(), std::vector<std::string>{"Photos"});
    EXPECT_EQ(here(), (Stop{list->view(), -1}));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(c.rows()->name(0), "beach.jpg");
    const int many = [&] {
        for (int r = 0; r < c.rows()->count(); ++r)
            if (c.rows()->name(r) == "many") return r;
        return -1;
    }();
    ASSERT_GE(many, 0);
    while (list->currentRow() < many) key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_EQ(m->path(), (std::vector<std::string>{"Photos", "many"}));
    key(Qt::Key_PageDown);
    EXPECT_GT(list->currentRow(), 1);
    key(Qt::Key_End);
    QScrollBar* bar = list->view()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);

    // The crumbs by keyboard: Shift+Tab back to "Photos", Space goes up, and the
    // focus stays on the crumb in its place.
    key(Qt::Key_Backtab);
    ASSERT_EQ(here().widget, c.onlyLocalBox());
    key(Qt::Key_Backtab);
    key(Qt::Key_Backtab);
    ASSERT_EQ(here().widget, c.crumbs()[1]);
    key(Qt::Key_Space);
    EXPECT_EQ(m->path(), std::vector<std::string>{"Photos"});
    EXPECT_EQ(here().widget, c.crumbs()[1]);
}

TEST_F(Keyboard, ALargeFileToTheTrashAndAnAppUninstalledWithoutTheMouse) {
    fill(Section::large);
    testing_support::allocateFile(home("Downloads/second.iso"), 110 * 1000 * 1000);
    m->loadLarge();
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    auto& large = open<views::LargeView>(Section::large);
    ASSERT_EQ(large.rows()->count(), 2);
    views::LineList* list = large.list();
    list->view()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    ASSERT_EQ(list->focusedButton(), 1);
    // "Move to Trash" first; the row goes and the keyboard stays where it was.
    desk.next = {{"trash", 0}};
    key(Qt::Key_Space);
    ASSERT_EQ(desk.alerts.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return large.rows()->count() == 1; }));
    EXPECT_FALSE(fs::exists(home("Downloads/second.iso")));
    QCoreApplication::processEvents();
    EXPECT_EQ(here().widget, list->view());
    EXPECT_EQ(list->currentRow(), 0);

    fill(Section::apps);
    auto& apps = open<views::AppsView>(Section::apps);
    ASSERT_EQ(apps.rows()->count(), 2);
    apps.list()->view()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    ASSERT_EQ(apps.list()->focusedButton(), 0);
    const QString first = apps.rows()->name(0);
    // Cancel first in this alert, then "Move to Trash".
    desk.next = {{"uninstall", 1}};
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    EXPECT_EQ(apps.rows()->count(), 1);
    EXPECT_NE(apps.rows()->name(0), first);
}

// The apps of a real Flatpak installation listed by the host, and one uninstalled by
// keys alone through the real alert: Flatpak removes it, its data goes to the Trash.
TEST_F(Keyboard, AFlatpakAppOfARealInstallationUninstalledWithoutTheMouse) {
    if (testing_support::flatpakTool().empty()) GTEST_SKIP() << "the flatpak tool is not installed";
    testing_support::FlatpakRepo repo;
    const testing_support::FlatpakPlaces places = testing_support::processFlatpakPlaces();
    for (const testing_support::FlatpakAppBuild& app :
         {testing_support::FlatpakAppBuild{"org.rwtest.Draw", "Draw", "Σχέδιο", 300000, true},
          testing_support::FlatpakAppBuild{"org.rwtest.Notes", "Notes", "Σημειώσεις", 0, true}}) {
        repo.build(app);
        repo.install(places, app.id, false);
    }
    testing_support::writeFile(home(".var/app/org.rwtest.Draw/data/drawing.svg"), 2000);
    // The model over the host itself; it lives as long as the test's model may.
    static platform::HostSystem host;
    showWindow(host);

    auto& apps = open<views::AppsView>(Section::apps);
    m->loadApps();
    ASSERT_TRUE(waitFor([&] { return !m->busy() && m->apps(); }));
    QCoreApplication::processEvents();
    const QString draw = tr2("Draw", "Σχέδιο"), notes = tr2("Notes", "Σημειώσεις");
    ASSERT_EQ(apps.rows()->count(), 2);
    EXPECT_EQ(apps.rows()->name(0), draw);
    EXPECT_EQ(apps.rows()->name(1), notes);
    shot("apps-flatpak-real");
    apps.list()->view()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Home);
    key(Qt::Key_Tab);
    ASSERT_EQ(apps.list()->focusedButton(), 0);
    // Cancel first in this alert, then "Uninstall"; the alert too is answered by keys.
    desk.byKeys = true;
    desk.next = {{"uninstall-flatpak", 1}};
    key(Qt::Key_Return);
    ASSERT_EQ(desk.alerts.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(apps.rows()->count(), 1);
    EXPECT_EQ(apps.rows()->name(0), notes);
    EXPECT_EQ(apps.footer()->text(),
              tr2("Removed by Flatpak: Draw. Its own files are in the Trash.",
                  "Αφαιρέθηκε από το Flatpak: Σχέδιο. Τα αρχεία της είναι στον Κάδο."));
    const auto listed = testing_support::listedFlatpaks(repo, places, false);
    EXPECT_EQ(listed, std::vector<std::string>{"org.rwtest.Notes"});
    EXPECT_FALSE(fs::exists(home(".var/app/org.rwtest.Draw")));
    EXPECT_TRUE(fs::exists(home(".local/share/Trash/files/org.rwtest.Draw/data/drawing.svg")));
    shot("apps-flatpak-real-removed");
    repo.flatpak(places, {"uninstall", "--user", "-y", "--noninteractive", "--all"});
    fs::remove_all(home(".var"));
}

// A row's disabled button is no stop of the keyboard: an entry measured with
// nothing in it has its "Empty" disabled (as one not measured yet has), and neither
// arrows nor Tab land on it, nor do Space or Return press it. Once the entry holds
// something, the same keys reach and press it.
TEST_F(Keyboard, ADisabledRowButtonIsNoStopAndCannotBePressed) {
    fs::remove(home(".npm/_cacache/blob"));
    fill(Section::junk);
    auto& v = open<views::JunkView>(Section::junk);
    views::LineList* list = v.list();
    int row = -1;
    for (int r = 0; r < v.rows()->headingRow(); ++r)
        if (m->junk()[size_t(r)].name == "npm") row = r;
    ASSERT_GE(row, 0);
    ASSERT_FALSE(v.rows()->buttons(row).at(0).enabled);
    const auto toRow = [&] {
        list->view()->setFocus(Qt::TabFocusReason);
        while (list->currentRow() < row) key(Qt::Key_Down);
        while (list->currentRow() > row) key(Qt::Key_Up);
        ASSERT_EQ(list->currentRow(), row);
    };
    toRow();
    key(Qt::Key_Right);
    EXPECT_EQ(list->focusedButton(), -1);
    for (int k : {Qt::Key_Space, Qt::Key_Return}) key(k);
    key(Qt::Key_Tab);
    EXPECT_NE(here(), (Stop{list->view(), 0})) << "Tab landed on the disabled button";
    toRow();
    key(Qt::Key_Space);
    EXPECT_TRUE(desk.alerts.empty()) << desk.alerts.front().message;

    testing_support::writeFile(home(".npm/_cacache/blob"), 7000);
    m->measureRest();
    ASSERT_TRUE(waitFor([&] {
        const auto& size = m->junk()[size_t(row)].size;
        return !m->measuring() && size && *size > 0;
    }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(v.rows()->buttons(row).at(0).enabled);
    toRow();
    key(Qt::Key_Right);
    EXPECT_EQ(list->focusedButton(), 0);
    desk.answers = {0};
    key(Qt::Key_Space);
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_NE(desk.alerts[0].message.find("npm"), std::string::npos) << desk.alerts[0].message;
}

TEST_F(Keyboard, TheHeadingIsSkippedAndAPlaceOpensFromTheKeyboard) {
    fill(Section::junk);
    auto& v = open<views::JunkView>(Section::junk);
    views::LineList* list = v.list();
    list->view()->setFocus(Qt::TabFocusReason);
    const int heading = v.rows()->headingRow();
    while (list->currentRow() < heading - 1) key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), heading + 1) << "the heading is no stop";
    key(Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), heading - 1);
    key(Qt::Key_Down);
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    ASSERT_EQ(desk.opened.size(), 1u);
    EXPECT_EQ(desk.opened[0], m->places()[0].url());
}

TEST_F(Keyboard, AScreenReaderFindsTheRowsAndPressesTheirButtons) {
    auto& c = open<views::CloudView>(Section::cloud);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.list()->view());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface* photos = list->child(0);
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->role(), QAccessible::ListItem);
    EXPECT_EQ(photos->text(QAccessible::Name), "Photos");
    EXPECT_EQ(photos->text(QAccessible::Value), c.rows()->size(0));
    EXPECT_EQ(photos->parent(), list);
    EXPECT_EQ(list->indexOfChild(photos), 0);
    ASSERT_EQ(photos->childCount(), 2);
    QAccessibleInterface* finder = photos->child(0);
    QAccessibleInterface* chevron = photos->child(1);
    EXPECT_EQ(finder->role(), QAccessible::Button);
    EXPECT_EQ(finder->text(QAccessible::Name), tr2("Show", "Εμφάνιση"));
    EXPECT_EQ(chevron->text(QAccessible::Name), tr2("Open Photos", "Άνοιγμα: Photos"));
    EXPECT_EQ(photos->indexOfChild(chevron), 1);
    EXPECT_FALSE(finder->state().disabled);
    EXPECT_FALSE(finder->rect().isEmpty());
    ASSERT_NE(finder->actionInterface(), nullptr);
    EXPECT_EQ(finder->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    // A file's row: its hidden chevron is no button to find.
    QAccessibleInterface* notes = list->child(1);
    EXPECT_EQ(notes->text(QAccessible::Name), "notes.txt");
    EXPECT_EQ(notes->childCount(), 1);

    // The keyboard's place is the reader's focus.
    c.list()->view()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    EXPECT_EQ(list->focusChild(), finder);
    EXPECT_TRUE(finder->state().focused);

    finder->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitFor([&] { return desk.revealed.size() == 1; }));
    EXPECT_EQ(desk.revealed[0], cloud("Photos"));
    chevron->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitFor([&] { return m->path().size() == 1; }));
    // New rows, new children.
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "beach.jpg");

    // A synced large file's "Trash" is there, disabled, with its tooltip to read.
    testing_support::allocateFile(home("Downloads/synced.mov"), 110 * 1000 * 1000);
    {
        std::lock_guard lock(sys.mutex);
        sys.ubiquitous.insert(home("Downloads/synced.mov"));
    }
    fill(Section::large);
    auto& large = open<views::LargeView>(Section::large);
    int synced = -1;
    for (int r = 0; r < large.rows()->count(); ++r)
        if (large.rows()->name(r) == "synced.mov") synced = r;
    ASSERT_GE(synced, 0);
    ASSERT_TRUE(large.rows()->file(synced).synced);
    QAccessibleInterface* row =
        QAccessible::queryAccessibleInterface(large.list()->view())->child(synced);
    EXPECT_EQ(row->text(QAccessible::Name), "synced.mov");
    EXPECT_EQ(row->child(1)->text(QAccessible::Name), tr2("Trash", "Κάδος"));
    EXPECT_TRUE(row->child(1)->state().disabled);
    EXPECT_EQ(row->child(1)->text(QAccessible::Description), large.rows()->buttons(synced)[1].tip);
    auto& junk = open<views::JunkView>(Section::junk);
    QAccessibleInterface* jl = QAccessible::queryAccessibleInterface(junk.list()->view());
    EXPECT_EQ(jl->child(junk.rows()->headingRow())->role(), QAccessible::Heading);
    EXPECT_EQ(jl->child(junk.rows()->headingRow())->text(QAccessible::Name),
              tr2("View only", "Μόνο προβολή"));
}

TEST_F(Keyboard, AListOpensAtItsTopAndKeepsItsPlaceForANewMeasurement) {
    for (int i = 0; i < 60; ++i) uploaded("Long/f" + std::to_string(i) + ".bin", 5000 + i);
    uploaded("Long/Sub/inner.bin", 1000);
    m->rescan();
    ASSERT_TRUE(waitFor([&] { return !m->measuring(); }));
    auto& c = open<views::CloudView>(Section::cloud);
    QScrollBar* bar = c.list()->view()->verticalScrollBar();
    m->setPath({"Long"});
    bar->setValue(bar->maximum() / 2);
    ASSERT_GT(bar->value(), 0);
    // The same folder measured again: the list stays where it was.
    const int there = bar->value();
    m->rescan();
    ASSERT_TRUE(waitFor([&] { return !m->measuring(); }));
    EXPECT_EQ(bar->value(), there);
    // Another folder opens at its top, and so does the first one coming back to it.
    m->setPath({"Long", "Sub"});
    EXPECT_EQ(bar->value(), 0);
    QTest::mouseClick(c.crumbs()[1], Qt::LeftButton);
    ASSERT_EQ(m->path(), std::vector<std::string>{"Long"});
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(c.list()->view()->indexAt(QPoint(5, 5)).row(), 0) << "its largest items in sight";
}

TEST_F(Keyboard, RemoveNowKeepsTheFocusOnTheHeadersButton) {
    auto& c = open<views::CloudView>(Section::cloud);
    c.removeButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return m->last().has_value() && !m->working(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), c.removeButton());
    EXPECT_NE(QApplication::focusWidget(), c.autoSwitch());
}

// The real alerts of each section, answered by keys, and saved as pictures.
TEST_F(Keyboard, TheAlertsInTheWindowsLook) {
    fill(Section::overview);
    desk.next = {{"smart_clean", -1}};
    m->smartClean();
    ASSERT_EQ(desk.alerts.size(), 1u);
    desk.next = {{"empty", -1}};
    m->empty(m->junk()[0]);
    testing_support::writeFile(home("Downloads/Report.pdf"), 1000);
    large::BigFile report;
    report.url = home("Downloads/Report.pdf");
    report.size = 2300000;
    desk.next = {{"trash_own_work", -1}};
    m->trash(report);
    testing_support::makeBundle(home("Applications/Notes.app"), "com.example.Notes", 4000);
    fill(Section::apps);
    ASSERT_FALSE(m->apps()->empty());
    desk.next = {{"uninstall", -1}};
    m->uninstall(m->apps()->front());
    ASSERT_EQ(desk.alerts.size(), 4u);
    EXPECT_EQ(desk.alerts[0].message.find("{size}"), std::string::npos);

    // Nothing can open a folder: the user is told.
    platform::HostDesktop host(core::greek());
    host.openers = {{"/nonexistent/opener"}, {"false"}};
    QString told;
    answerAlert("nothing_opens", 0, &told);
    host.openFolder(home("Downloads"));
    ASSERT_TRUE(waitFor([&] { return !told.isEmpty(); }));
    EXPECT_TRUE(told.contains(QStringLiteral("“Downloads”"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromStdString(home("Downloads"))));
    QCoreApplication::processEvents();
}

QAccessibleInterface* reader(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

void act(QWidget* w, const QString& action) {
    QAccessibleInterface* iface = reader(w);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    ASSERT_TRUE(iface->actionInterface()->actionNames().contains(action));
    iface->actionInterface()->doAction(action);
}

// A reader's Toggle and Press do what Space does, on every control that offers them.
TEST_F(Keyboard, AReadersToggleAndPressDoWhatSpaceDoes) {
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    // An overview card's checkbox: the choice the next clean follows.
    fill(Section::overview);
    auto& o = open<views::OverviewView>(Section::overview);
    ASSERT_TRUE(m->useJunk());
    ASSERT_TRUE(o.junkBox()->isEnabled());
    ASSERT_TRUE(o.junkBox()->isVisible());
    act(o.junkBox(), toggle);
    ASSERT_TRUE(waitFor([&] { return !m->useJunk(); }));
    EXPECT_FALSE(o.junkBox()->isChecked());
    act(o.junkBox(), toggle);
    ASSERT_TRUE(waitFor([&] { return m->useJunk(); }));
    // "Review" pressed by a reader goes where a click goes.
    act(o.cloudReview(), press);
    ASSERT_TRUE(waitFor([&] { return window->shown() == Section::cloud; }));
    // A sidebar entry: the section changes, one entry is lit, a page, never checked.
    act(window->entry(Section::junk), press);
    ASSERT_TRUE(waitFor([&] { return window->shown() == Section::junk; }));
    for (Section s : model::allSections) {
        EXPECT_EQ(window->entry(s)->isCurrent(), s == Section::junk);
        const QAccessible::State st = reader(window->entry(s))->state();
        EXPECT_EQ(bool(st.selected), s == Section::junk);
        EXPECT_FALSE(st.checkable);
        EXPECT_FALSE(st.checked);
    }

    // The automatic mode's switch: the setting, its login item.
    auto& c = open<views::CloudView>(Section::cloud);
    act(c.autoSwitch(), toggle);
    ASSERT_TRUE(waitFor([&] { return m->autoMode(); }));
    EXPECT_TRUE(c.autoSwitch()->isChecked());
    EXPECT_EQ(desk.loginCalls, std::vector<bool>{true});
    EXPECT_TRUE(reader(c.autoSwitch())->state().checked);
    m->waitForBackground();
    act(c.autoSwitch(), press);
    ASSERT_TRUE(waitFor([&] { return !m->autoMode(); }));
    EXPECT_FALSE(c.autoSwitch()->isChecked());
}

TEST_F(Keyboard, ReturnAndEnterPressTheFocusedButton) {
    struct Case {
        Section section;
        int key;
        std::function<QWidget*()> button;
        std::function<bool()> pressed;
    };
    const std::vector<Case> cases = {
        {Section::large, Qt::Key_Return,
         [&] { return qobject_cast<views::LargeView*>(window->page())->start()->button(); },
         [&] { return m->large().has_value(); }},
        {Section::apps, Qt::Key_Enter,
         [&] { return qobject_cast<views::AppsView*>(window->page())->start()->button(); },
         [&] { return m->apps().has_value(); }},
        {Section::overview, Qt::Key_Return,
         [&] { return qobject_cast<views::OverviewView*>(window->page())->orb(); },
         [&] { return m->found().has_value(); }},
        {Section::junk, Qt::Key_Enter,
         [&] { return qobject_cast<views::JunkView*>(window->page())->measureButton(); },
         [&] {
             return std::all_of(m->junk().begin(), m->junk().end(),
                                [](const cleanup::Junk& j) { return j.size.has_value(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(model::rawValue(c.section)));
        m->setSection(c.section);
        QWidget* b = c.button();
        ASSERT_NE(b, nullptr);
        b->setFocus(Qt::TabFocusReason);
        key(c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(waitFor(c.pressed));
        m->waitForBackground();
        QCoreApplication::processEvents();
    }
    // In an alert Return stays the alert's own: its default button, pressed once.
    platform::Alert a;
    a.message = "Sure?";
    a.buttons = {"Go", "Cancel"};
    QString defaultButton;
    testing_support::whenAlertUp([&](QMessageBox* box) {
        defaultButton = box->defaultButton()->text();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    const int chosen = platform::runHostAlert(a);
    ASSERT_FALSE(defaultButton.isEmpty());
    EXPECT_EQ(chosen, defaultButton == "Go" ? platform::firstButton : platform::firstButton + 1);
}

TEST_F(Keyboard, TheFocusStaysWhereTheUserActed) {
    // A large file to the Trash from the middle row: the keyboard is on the next file's
    // row, not on its Trash button.
    testing_support::allocateFile(home("Downloads/a.iso"), 130 * 1000 * 1000);
    testing_support::allocateFile(home("Downloads/b.iso"), 120 * 1000 * 1000);
    testing_support::allocateFile(home("Downloads/c.iso"), 110 * 1000 * 1000);
    m->loadLarge();
    ASSERT_TRUE(waitFor([&] { return !m->busy(); }));
    auto& large = open<views::LargeView>(Section::large);
    ASSERT_EQ(large.rows()->count(), 3);
    views::LineList* list = large.list();
    list->view()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    ASSERT_EQ(list->currentRow(), 1);
    ASSERT_EQ(list->focusedButton(), 1);
    EXPECT_EQ(large.rows()->name(1), "b.iso");
    desk.byText = tr2("Move to Trash", "Στον Κάδο");
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return large.rows()->count() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(here().widget, list->view());
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(large.rows()->name(1), "c.iso");
    EXPECT_EQ(list->focusedButton(), -1) << "never on another file's button";

    // An emptying that leaves nothing to empty: the row keeps the keyboard.
    fill(Section::junk);
    auto& junk = open<views::JunkView>(Section::junk);
    views::LineList* jl = junk.list();
    jl->view()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    ASSERT_EQ(jl->focusedButton(), 0);
    const int row = jl->currentRow();
    desk.byText = tr2("Empty", "Άδειασμα");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return m->junk()[size_t(row)].size == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(here().widget, jl->view());
    EXPECT_EQ(jl->currentRow(), row);
    EXPECT_EQ(jl->focusedButton(), -1);

    // "Measure again" keeps the keyboard through its measurement.
    auto& c = open<views::CloudView>(Section::cloud);
    c.measureButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !m->measuring(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), c.measureButton());
}

// The focus back in a list (from the alert that asked about a row's action) after its
// new rows came but before their kept row was restored: the keyboard is on the kept
// row, not on the first one, whichever comes first.
TEST_F(Keyboard, AKeptRowStaysWhenTheFocusReturnsBeforeItIsRestored) {
    QStringListModel rows({"a", "b", "c"});
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* list = new views::UniformList;
    auto* other = new QPushButton("elsewhere");
    layout->addWidget(list);
    layout->addWidget(other);
    list->setModel(&rows);
    top.show();
    top.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(rows.index(1));
    other->setFocus(Qt::TabFocusReason);
    list->keepPlaceOnce();
    rows.setStringList({"a", "c"});     // "b" left the list while the focus was away
    list->setFocus(Qt::TabFocusReason); // back before the queued restore has run
    QCoreApplication::processEvents();
    EXPECT_EQ(list->currentIndex().row(), 1);
}

TEST_F(Keyboard, AnEmptyingShowsItsProgressAndTakesNoSecondRequest) {
    fill(Section::junk);
    auto& junk = open<views::JunkView>(Section::junk);
    const cleanup::Junk entry = m->junk()[0];
    {
        std::lock_guard lock(sys.gateLock);
        sys.hold = true;
    }
    desk.byText = tr2("Empty", "Άδειασμα");
    junk.list()->pressButton(0, 0);
    ASSERT_EQ(desk.alerts.size(), 1u);
    // While it runs: the row counts what went, its Empty waits, a second one asks nothing.
    ASSERT_TRUE(waitFor([&] { return m->emptying(entry.id()) == 1234; }));
    int told = 0;
    const auto c = QObject::connect(m.get(), &model::Model::changed, [&](model::Model::Field f) {
        if (f == model::Model::Field::tasks) ++told;
    });
    ASSERT_TRUE(waitFor([&] { return told >= 2; }, 3000)) << "told at least once a second";
    QObject::disconnect(c);
    EXPECT_TRUE(junk.rows()->note(0).contains(QLocale().toString(1234)))
        << junk.rows()->note(0).toStdString();
    EXPECT_FALSE(junk.rows()->buttons(0)[0].enabled);
    m->empty(entry);
    junk.list()->pressButton(0, 0);
    EXPECT_EQ(desk.alerts.size(), 1u);
    sys.release();
    ASSERT_TRUE(waitFor([&] { return !m->emptying(entry.id()); }));
    EXPECT_EQ(m->junkMessage(), core::L(entry.name + " is empty.", "Άδειασε: " + entry.name + "."));
    EXPECT_EQ(junk.rows()->note(0).toStdString(), entry.note);
}

TEST_F(Keyboard, AReaderHearsWhatTheEyeSees) {
    // The orb with its amount; each card's button with its card.
    fill(Section::overview);
    auto& o = open<views::OverviewView>(Section::overview);
    ASSERT_GT(m->reclaimable(), 0);
    EXPECT_EQ(reader(o.orb())->text(QAccessible::Name),
              tr2("Clean", "Καθάρισε") + " " + views::sizeq(m->reclaimable()));
    const QString cloudReview = reader(o.cloudReview())->text(QAccessible::Name);
    const QString junkReview = reader(o.junkReview())->text(QAccessible::Name);
    EXPECT_NE(cloudReview, junkReview);
    EXPECT_TRUE(cloudReview.contains("iCloud Drive"));
    EXPECT_TRUE(junkReview.contains(tr2("Temporary files", "Προσωρινά αρχεία")));

    // The sidebar: a list of pages; the usage bar with a value.
    QAccessibleInterface* pages = reader(window->entry(Section::cloud))->parent();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->role(), QAccessible::PageTabList);
    EXPECT_EQ(pages->childCount(), 5);
    EXPECT_EQ(reader(window->entry(Section::cloud))->role(), QAccessible::PageTab);
    QAccessibleInterface* usage = reader(window->usageBar());
    EXPECT_EQ(usage->role(), QAccessible::ProgressBar);
    EXPECT_EQ(usage->text(QAccessible::Name), tr2("Disk used", "Χρήση δίσκου"));
    EXPECT_TRUE(usage->text(QAccessible::Value).contains(views::sizeq(m->total())));
    ASSERT_NE(usage->valueInterface(), nullptr);
    EXPECT_EQ(usage->valueInterface()->maximumValue().toDouble(), 100.0);

    // Fields, lists and the picker are named by their labels, the picker's value its choice.
    auto& c = open<views::CloudView>(Section::cloud);
    QAccessibleInterface* grace = reader(c.gracePicker());
    EXPECT_EQ(grace->text(QAccessible::Name), tr2("Remove after", "Αφαίρεση μετά από"));
    EXPECT_EQ(grace->text(QAccessible::Value), c.gracePicker()->currentText());
    EXPECT_EQ(reader(c.list()->view())->text(QAccessible::Name), "iCloud Drive");
    fill(Section::apps);
    auto& apps = open<views::AppsView>(Section::apps);
    EXPECT_EQ(reader(apps.search())->text(QAccessible::Name), tr2("Search", "Αναζήτηση"));
    EXPECT_EQ(reader(apps.list()->view())->text(QAccessible::Name), tr2("Apps", "Εφαρμογές"));

    // A result line is a status line named by its text.
    fill(Section::large);
    auto& large = open<views::LargeView>(Section::large);
    QAccessibleInterface* line = reader(large.footer());
    EXPECT_EQ(line->role(), QAccessible::StatusBar);
    desk.byText = tr2("Move to Trash", "Στον Κάδο");
    large.list()->pressButton(0, 1);
    ASSERT_TRUE(waitFor(
        [&] { return large.footer()->text().startsWith(tr2("In the Trash", "Στον Κάδο")); }));
    EXPECT_EQ(line->text(QAccessible::Name), large.footer()->text());
}

TEST_F(Keyboard, BackspaceAltLeftAndAltUpGoBackAFolder) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
    };
    for (const Case& k : {Case{Qt::Key_Backspace, {}}, Case{Qt::Key_Left, Qt::AltModifier},
                          Case{Qt::Key_Up, Qt::AltModifier}}) {
        auto& c = open<views::CloudView>(Section::cloud);
        m->setPath({"Photos", "2024"});
        c.list()->view()->setFocus(Qt::TabFocusReason);
        key(k.key, k.mods);
        EXPECT_EQ(m->path(), std::vector<std::string>{"Photos"});
        key(k.key, k.mods);
        EXPECT_TRUE(m->path().empty());
        EXPECT_EQ(c.rows()->name(c.list()->currentRow()), "Photos") << "on the folder just left";
        key(k.key, k.mods);
        EXPECT_TRUE(m->path().empty()) << "the top stays the top";
    }
}

// A small screen at twice the scale leaves the window 683 x 371: each section gives
// way (the grace picker goes under its switch) and nothing is cut at the right.
TEST_F(Keyboard, OnASmallScreenTheSectionsGiveWayAndNothingIsCut) {
    window->setMinimumSize(0, 0);
    window->resize(683, 371);
    for (Section s :
         {Section::cloud, Section::junk, Section::large, Section::apps, Section::overview}) {
        SCOPED_TRACE(std::string(model::rawValue(s)));
        m->setSection(s);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (QWidget* w : window->page()->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->width() == 0) continue;
            const int right = w->mapTo(window.get(), QPoint(w->width(), 0)).x();
            EXPECT_LE(right, window->width())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
        // Nothing wider than the room: no scrolling sideways (the start panels' text wraps).
        QWidget* area = window->page();
        while (area && !qobject_cast<QScrollArea*>(area)) area = area->parentWidget();
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(static_cast<QScrollArea*>(area)->horizontalScrollBar()->maximum(), 0);
    }
    // The overview's orb shows whole without scrolling; the cards come after it.
    auto& o = open<views::OverviewView>(Section::overview);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QWidget* shown = o.parentWidget();
    while (shown && !qobject_cast<QScrollArea*>(shown)) shown = shown->parentWidget();
    ASSERT_NE(shown, nullptr);
    QWidget* viewport = static_cast<QScrollArea*>(shown)->viewport();
    const QRect orb(o.orb()->mapTo(viewport, QPoint()), o.orb()->size());
    EXPECT_TRUE(viewport->rect().contains(orb))
        << orb.y() << "+" << orb.height() << " in " << viewport->height();
    EXPECT_GE(o.orb()->height(), views::Orb::leastHeight());
    // Where the scroll bar comes and goes as the orb gives way, the two settle: a
    // choice that brought the bar must not undo itself (it once did, without end).
    for (int width : {683, 720})
        for (int height = 330; height < 520; height += 1) {
            window->resize(width, height);
            QCoreApplication::processEvents();
        }
    window->resize(683, 371);

    auto& c = open<views::CloudView>(Section::cloud);
    QCoreApplication::processEvents();
    EXPECT_GE(c.autoSwitch()->width(), c.autoSwitch()->minimumSizeHint().width());
    EXPECT_GT(c.gracePicker()->y(), c.autoSwitch()->y()) << "the picker went under the switch";
}

} // namespace
