// SPDX-License-Identifier: GPL-3.0-or-later
// The window by keyboard alone: Tab and Shift+Tab through every section in reading
// order, the rows and their buttons by keys, the focus ring where the focus is, what
// a screen reader finds in a list, where a list opens, and the real alerts.
#include "model/model.h"
#include "platform/fake.h"
#include "platform/host_alert.h"
#include "platform/host_desktop.h"
#include "tests/apps/bundles.h"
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
#include "views/welcome_view.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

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
// chooses the button at `button` (-1: Escape).
void answerAlert(const std::string& name, int button, QString* seenText = nullptr) {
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
        if (button < 0 || button >= buttons.size())
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(buttons[button], Qt::LeftButton);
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
        answerAlert(name, button);
        return platform::runHostAlert(a);
    }
    std::vector<std::pair<std::string, int>> next;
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
        m = std::make_unique<model::Model>(sys, desk);
        window = std::make_unique<views::MainView>(*m);
        views::installJunkLargeApps(*window);
        views::installOverviewAndCloud(*window);
        window->resize(1040, 680);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        m->rescan();
        ASSERT_TRUE(waitFor([&] { return !m->measuring(); }));
    }
    void TearDown() override {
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

    // The stops from the first sidebar entry round to it again, by Tab or Shift+Tab.
    std::vector<Stop> cycle(bool back) {
        QWidget* first = window->entry(Section::overview);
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
        QWidget* sidebar = window->entry(Section::overview)->parentWidget();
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

    platform::FakeSystem sys;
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
        for (Section e : model::allSections)
            if (e != Section::overview) want.push_back({window->entry(e), -1});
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
        want.push_back({window->entry(Section::overview), -1});

        const std::vector<Stop> forward = cycle(false);
        EXPECT_EQ(forward, want);
        std::vector<Stop> backward = cycle(true);
        ASSERT_EQ(backward.size(), want.size());
        std::reverse(backward.begin(), backward.end() - 1);
        EXPECT_EQ(backward, want) << "Shift+Tab goes the same way back";

        // The ring shows round each stop, and goes once the mouse is used.
        window->entry(Section::overview)->setFocus(Qt::TabFocusReason);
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

} // namespace
