// SPDX-License-Identifier: GPL-3.0-or-later
// What a person reads on this host, in the window, the welcome sheet and the alerts,
// as the widgets and a screen reader's interfaces give it: nothing of a Mac, and in
// the Greek window no English in the reasons of a failure.
#include "model/model.h"
#include "platform/env.h"
#include "platform/fake.h"
#include "platform/host_alert.h"
#include "platform/host_login.h"
#include "tests/apps/bundles.h"
#include "tests/gui_support.h"
#include "tests/support/scratch.h"
#include "views/junk_large_apps.h"
#include "views/line_list.h"
#include "views/main_view.h"
#include "views/overview_view.h"
#include "views/welcome_view.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace {

using model::Section;
using testing_support::hostText;
using testing_support::scratchHome;
using testing_support::tr2;
using testing_support::waitFor;

const QStringList macWords = {"Mac",           "macOS",          "Finder", "System Settings",
                              "Apple Account", "Keep Downloaded"};

std::string home(const std::string& rel) {
    return scratchHome() + "/" + rel;
}
std::string cloud(const std::string& rel) {
    return core::cloudRoot() + "/" + rel;
}
void uploaded(const std::string& rel, int64_t size) {
    testing_support::writeFile(cloud(rel), size);
    platform::FakeSystem::setUploaded(cloud(rel), true);
}

// The catalogue is fixed at its first use in the process, so its folders exist first;
// the view-only places too (the model lists those it finds when it is made).
class HomeFolders : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* d : {".npm/_cacache", ".cache/pip", ".local/share/Trash/files",
                              "Library/Application Support/MobileSync/Backup"})
            fs::create_directories(home(d));
    }
};
const auto* homeFolders = ::testing::AddGlobalTestEnvironment(new HomeFolders);

// Every text a widget and its accessible interface give, below `top`.
void collect(QAccessibleInterface* a, QStringList& out, int depth = 0) {
    if (!a || !a->isValid() || depth > 40) return;
    for (QAccessible::Text t :
         {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        if (const QString s = a->text(t); !s.isEmpty()) out << s;
    for (int i = 0; i < a->childCount(); ++i) collect(a->child(i), out, depth + 1);
}

QStringList textsOf(QWidget* top) {
    QStringList out;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        for (const QString& s :
             {w->toolTip(), w->accessibleName(), w->accessibleDescription(), w->windowTitle()})
            if (!s.isEmpty()) out << s;
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        // The rows of a list, as the source gives them to painting and to the reader.
        if (auto* list = qobject_cast<views::LineList*>(w)) {
            views::LineSource* s = list->source();
            for (int r = 0; r < s->count(); ++r) {
                out << s->name(r) << s->note(r) << s->size(r);
                for (const views::LineButton& b : s->buttons(r)) out << b.title << b.tip;
            }
        }
    }
    collect(QAccessible::queryAccessibleInterface(top), out);
    out.removeAll(QString());
    return out;
}

// The texts that name something of a Mac, one a line.
std::string naming(const QStringList& texts) {
    QStringList bad;
    for (const QString& t : texts)
        for (const QString& w : macWords)
            if (t.contains(w)) bad << t;
    bad.removeDuplicates();
    return bad.join(QLatin1Char('\n')).toStdString();
}

// Latin words in a Greek text, apart from names between quotation marks, paths, and
// the program's and iCloud Drive's names.
QStringList latinWords(QString text) {
    static const QRegularExpression quoted(QStringLiteral("“[^”]*”"));
    static const QRegularExpression path(QStringLiteral("\\S*/\\S*"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    text.remove(quoted).remove(path);
    QStringList found;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        if (w != "Roomwell" && w != "iCloud" && w != "Drive") found << w;
    }
    return found;
}

// Alerts are the host's real ones; each one's texts are read while it is up, and its
// picture is kept, then the given button is chosen.
struct ReadDesktop : platform::FakeDesktop {
    int runAlert(const platform::Alert& a) override {
        alerts.push_back(a);
        testing_support::whenAlertUp([this](QMessageBox* box) {
            alertTexts << textsOf(box);
            shot(box, std::string("alert_") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                          std::to_string(alerts.size()) + "_" + (core::greek() ? "el" : "en"));
            // The confirming button: the one that is not Cancel.
            for (QAbstractButton* b : box->buttons())
                if (b->text() != tr2("Cancel", "Άκυρο") || box->buttons().size() == 1) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
        });
        return platform::runHostAlert(a);
    }
    // The real login item, in the interface language.
    std::optional<platform::Error> registerLoginItem() override {
        loginCalls.push_back(true);
        return platform::LoginItem(core::greek()).registerItem();
    }
    static void shot(QWidget* w, const std::string& name) {
        const char* dir = std::getenv("ROOMWELL_SCREENSHOTS");
        if (!dir) return;
        fs::create_directories(dir);
        QCoreApplication::processEvents();
        w->grab().save(QString::fromStdString(std::string(dir) + "/words_" + name + ".png"));
    }
    QStringList alertTexts;
};

class HostWords : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ROOMWELL_REDUCE_MOTION", "1", 1);
        sys.setDefaultsValue("auto", platform::PrefValue::ofBool(false));
    }
    void make(bool welcomed) {
        sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(welcomed));
        m = std::make_unique<model::Model>(sys, desk);
        window = std::make_unique<views::MainView>(*m);
        views::installJunkLargeApps(*window);
        views::installOverviewAndCloud(*window);
        window->resize(1040, 680);
        window->show();
    }
    void TearDown() override {
        if (m) m->waitForBackground();
        QCoreApplication::processEvents();
        window.reset();
        m.reset();
        std::error_code ec;
        for (const char* d : {"Downloads", "Applications", ".npm/_cacache", ".cache/pip",
                              ".local/share/Trash/files", ".local/share/Trash/info"})
            for (const auto& e : fs::directory_iterator(home(d), ec)) fs::remove_all(e.path(), ec);
        for (const auto& e : fs::directory_iterator(core::cloudRoot(), ec))
            fs::remove_all(e.path(), ec);
        unsetenv("ROOMWELL_REDUCE_MOTION");
    }
    // Until nothing runs: queued starts (a pass asked for) are let in first, and the
    // measurement a pass asks for at its end is waited for too.
    void idle() {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            ASSERT_TRUE(waitFor([&] { return !m->measuring() && !m->busy() && !m->working(); }));
            m->waitForBackground();
        }
        QCoreApplication::processEvents();
    }
    std::string language() const { return core::greek() ? "el" : "en"; }

    ReadDesktop desk;
    platform::FakeSystem sys;
    std::unique_ptr<model::Model> m;
    std::unique_ptr<views::MainView> window;
};

// Every section with its rows, its start panel and its messages, the welcome sheet,
// and each confirming alert: no text names a Mac, macOS, the Finder, a System
// Settings pane or Keep Downloaded. Each is also kept as a picture.
TEST_F(HostWords, NoSectionSheetOrAlertNamesAMac) {
    make(false);
    ASSERT_TRUE(waitFor([&] { return window->sheet() && window->sheet()->isVisible(); }));
    QStringList texts = textsOf(window->sheet());
    EXPECT_TRUE(texts.contains(hostText(platform::Text::welcomeHeadline)));
    EXPECT_EQ(naming(texts), "") << "welcome";
    ReadDesktop::shot(window->sheet(), "welcome_" + language());
    window->sheet()->close();
    m->finishWelcome(false, false);
    window.reset();
    m.reset();

    // No iCloud Drive folder at all: the section says so, and only that.
    const std::string away = core::cloudRoot() + ".away";
    fs::rename(core::cloudRoot(), away);
    make(true);
    m->rescan();
    idle();
    m->setSection(Section::cloud);
    QCoreApplication::processEvents();
    texts = textsOf(window.get());
    EXPECT_TRUE(texts.contains(hostText(platform::Text::cloudMissing)));
    EXPECT_EQ(naming(texts), "") << "no iCloud Drive";
    ReadDesktop::shot(window.get(), "cloud_missing_" + language());
    window.reset();
    m.reset();
    fs::rename(away, core::cloudRoot());

    // A drive with a kept folder, temporary files, a large file, an app.
    uploaded("Photos/beach.jpg", 400000);
    uploaded("Keep/inside.doc", 120000);
    ASSERT_EQ(lsetxattr(cloud("Keep").c_str(), "user.com.apple.fileprovider.pinned#PX", "", 0, 0),
              0);
    testing_support::writeFile(home(".npm/_cacache/blob"), 7000);
    testing_support::writeFile(home(".cache/pip/wheel"), 5000);
    testing_support::allocateFile(home("Downloads/backup.iso"), 120 * 1000 * 1000);
    testing_support::makeBundle(home("Applications/Notes.app"), "com.example.Notes", 4000);
    make(true);
    m->rescan();
    idle();
    // Overview: before a scan, then scanned, so its cards and figures show.
    m->setSection(Section::overview);
    QCoreApplication::processEvents();
    ReadDesktop::shot(window.get(), "overview_start_" + language());
    m->smartScan();
    idle();
    std::map<Section, std::string> names = {{Section::overview, "overview"},
                                            {Section::cloud, "cloud"},
                                            {Section::junk, "junk"},
                                            {Section::large, "large"},
                                            {Section::apps, "apps"}};
    for (const auto& [section, name] : names) {
        m->setSection(section);
        QCoreApplication::processEvents();
        // Before and after each list's first finding.
        QStringList seen = textsOf(window.get());
        if (section == Section::large) ReadDesktop::shot(window.get(), "large_start_" + language());
        if (section == Section::cloud) {
            m->clean(0);
            ASSERT_TRUE(waitFor([&] { return m->last().has_value(); }));
            idle();
            EXPECT_EQ(m->last()->keptPaths, std::vector<std::string>{cloud("Keep")});
        }
        if (section == Section::large) m->loadLarge();
        if (section == Section::apps) m->loadApps();
        idle();
        seen << textsOf(window.get());
        EXPECT_EQ(naming(seen), "") << name;
        ReadDesktop::shot(window.get(), name + "_" + language());
    }
    // The notice of a departure.
    m->setSection(Section::cloud);
    fs::remove_all(cloud("Photos"));
    m->left({cloud("Photos")});
    EXPECT_EQ(naming(textsOf(window.get())), "") << "departure";
    ASSERT_EQ(desk.posted.size(), 1u);
    EXPECT_EQ(naming({QString::fromStdString(desk.posted[0].title + desk.posted[0].body)}), "");

    // The alerts that confirm: emptying, the smart clean, a move to the Trash, an
    // uninstall, each answered with its confirming button.
    m->smartScan();
    idle();
    ASSERT_GT(m->reclaimable(), 0);
    m->smartClean();
    idle();
    m->empty(m->junk().front());
    idle();
    ASSERT_TRUE(m->large() && !m->large()->empty());
    m->trash(m->large()->front());
    idle();
    ASSERT_TRUE(m->apps() && !m->apps()->empty());
    m->uninstall(m->apps()->front());
    idle();
    EXPECT_GE(desk.alerts.size(), 4u);
    EXPECT_FALSE(desk.alertTexts.isEmpty());
    EXPECT_EQ(naming(desk.alertTexts), "") << "alerts";
}

// A move to the Trash, an uninstall and the login item, each failing, tell why in
// the interface language: the Greek window shows no English word.
TEST_F(HostWords, FailuresAreToldInTheWindowsLanguage) {
    make(true);
    idle();
    // A name too long for the Trash's record.
    std::string name;
    for (int i = 0; i < 120; ++i) name += "α"; // 240 bytes
    name += ".mov";
    testing_support::writeFile(home("Downloads/" + name), 1000);
    // An app whose bundle went away after the listing.
    const large::BigFile file{home("Downloads/" + name), 1000, std::time(nullptr), false};
    const apps::InstalledApp app{home("Applications/Σημειώσεις.app"), "Σημειώσεις",
                                 "com.example.Gone", 4000, std::nullopt};
    // The autostart folder is a file, so the entry cannot be written.
    const std::string config = platform::configHome();
    fs::create_directories(config);
    std::ofstream(config + "/autostart") << "not a folder";

    struct Case {
        const char* what;
        Section where; // the section that shows it
        std::function<void()> act;
        std::function<std::string()> shown;
        const char* reasonEn;
    };
    const Case cases[] = {
        {"a move to the Trash", Section::large, [&] { m->trash(file); }, [&] { return m->note(); },
         "the name is too long"},
        {"an uninstall", Section::apps, [&] { m->uninstall(app); }, [&] { return m->note(); },
         "it is no longer there"},
        {"the login item", Section::cloud, [&] { m->setAuto(true); },
         [&] { return m->loginError(); }, "something on its way is not a folder"},
    };
    // The lists are there, so the sections show their footers.
    m->loadLarge();
    idle();
    m->loadApps();
    idle();
    for (const Case& c : cases) {
        m->setSection(c.where);
        c.act();
        idle();
        ReadDesktop::shot(window.get(), std::string("failure_") + std::to_string(&c - cases + 1) +
                                            "_" + language());
        const QString text = QString::fromStdString(c.shown());
        ASSERT_FALSE(text.isEmpty()) << c.what;
        if (core::greek())
            EXPECT_TRUE(latinWords(text).isEmpty()) << c.what << ": " << text.toStdString();
        else
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.reasonEn))) << text.toStdString();
        EXPECT_EQ(naming({text}), "") << c.what;
    }
    m->setAuto(false);
    idle();
    fs::remove(config + "/autostart");
}

} // namespace
