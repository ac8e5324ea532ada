// SPDX-License-Identifier: GPL-3.0-or-later
// The notifier over a scripted desktop, and the host's notification centre and
// folder opening against a real (private) session bus with a notification server
// and a file manager of the test's own.
#include "platform/fake.h"
#include "platform/host_desktop.h"
#include "tests/support/private_bus.h"
#include "tests/support/scratch.h"
#include "watch/notifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sys/stat.h>

using testing_support::Scratch;
using watch::Notifier;

namespace {

// The system with its Trash folder where the host keeps it.
struct TrashSystem : platform::FakeSystem {
    std::string trashFolder() override {
        return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files";
    }
};

} // namespace

TEST(Notifier, RegistersOneCategoryPostsAndOpensTheTrash) {
    platform::FakeDesktop desk;
    TrashSystem sys;
    Notifier n(desk, sys);
    n.setUp(false);
    n.setUp(false);
    ASSERT_EQ(desk.categories.size(), 1u);
    EXPECT_EQ(desk.categories[0].id, "gone");
    ASSERT_EQ(desk.categories[0].actions.size(), 1u);
    EXPECT_EQ(desk.categories[0].actions[0].id, "trash");
    EXPECT_EQ(desk.categories[0].actions[0].title, "Open Trash");
    n.setUp(true);
    ASSERT_EQ(desk.categories.size(), 1u);
    EXPECT_EQ(desk.categories[0].actions[0].title, "Άνοιγμα Κάδου");

    n.ask();
    EXPECT_EQ(desk.authorizationRequests, 1);

    n.send("Left iCloud Drive", "a.txt");
    n.send("Left iCloud Drive", "b.txt");
    ASSERT_EQ(desk.posted.size(), 2u);
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const auto& r : desk.posted) {
        EXPECT_TRUE(std::regex_match(r.id, uuid)) << r.id;
        EXPECT_EQ(r.category, "gone");
        EXPECT_TRUE(r.sound);
    }
    EXPECT_EQ(desk.posted[0].title, "Left iCloud Drive");
    EXPECT_EQ(desk.posted[1].body, "b.txt");
    EXPECT_NE(desk.posted[0].id, desk.posted[1].id);

    // The body or the action: the Trash either way.
    ASSERT_TRUE(desk.response);
    desk.response(desk.posted[0].id, "default");
    desk.response(desk.posted[1].id, "trash");
    EXPECT_EQ(desk.opened, (std::vector<std::string>(2, sys.trashFolder())));

    const auto p = Notifier::willPresent();
    EXPECT_TRUE(p.banner && p.list && p.sound);
    EXPECT_FALSE(p.badge);
}

// --- the host over a private bus ---

namespace {

// A notification server or file manager: records each call and answers it.
class Service : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        QDBusMessage reply;
        if (m.member() == "Notify")
            reply = m.createReply(QVariant::fromValue(uint(next++)));
        else if (m.member() == "GetCapabilities")
            reply = m.createReply(QStringList{"actions", "body", "body-markup"});
        else if (m.member() == "ShowFolders" || m.member() == "ShowItems")
            reply = m.createReply();
        else
            return false;
        c.send(reply);
        // Recorded after the answer, so what the test sends next comes after it.
        std::lock_guard lock(mutex);
        calls.push_back(m);
        return true;
    }
    std::vector<QDBusMessage> named(const QString& member) {
        std::lock_guard lock(mutex);
        std::vector<QDBusMessage> out;
        for (const auto& m : calls)
            if (m.member() == member) out.push_back(m);
        return out;
    }
    std::mutex mutex;
    std::vector<QDBusMessage> calls;
    uint next = 41;
};

const QString notifications = "org.freedesktop.Notifications";
const QString notifyPath = "/org/freedesktop/Notifications";
const QString fileManager = "org.freedesktop.FileManager1";

// Each test has a bus of its own, so nothing one test leaves (a name, a connection,
// a signal in flight) reaches the next, and the suite can run again in one process.
class HostDesktopBus : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "notify_test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        thread = new QThread;
        thread->start();
    }
    static void TearDownTestSuite() {
        thread->quit();
        thread->wait();
        delete thread;
    }

    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        const QString address = QString::fromStdString(bus.address());
        server = QDBusConnection::connectToBus(address, "server " + address);
        rogue = QDBusConnection::connectToBus(address, "rogue " + address);
        ASSERT_TRUE(server.isConnected() && rogue.isConnected());
        notify.moveToThread(thread);
        files.moveToThread(thread);
        ASSERT_TRUE(server.registerVirtualObject(notifyPath, &notify));
        ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/FileManager1", &files));
    }
    void TearDown() override {
        server.unregisterObject(notifyPath);
        server.unregisterObject("/org/freedesktop/FileManager1");
        QDBusConnection::disconnectFromBus(server.name());
        QDBusConnection::disconnectFromBus(rogue.name());
    }

    static void signal(QDBusConnection& from, const char* name, uint id, const QVariant& arg) {
        QDBusMessage s = QDBusMessage::createSignal(notifyPath, notifications, name);
        s << id << arg;
        from.send(s);
        // A round trip to the bus: the signal is on its way before anything sent later.
        from.interface()->serviceOwner(notifications);
    }

    static inline QThread* thread = nullptr;
    testing_support::PrivateBus bus;
    QDBusConnection server{QString()};
    QDBusConnection rogue{QString()};
    Service notify;
    Service files;
};

} // namespace

TEST_F(HostDesktopBus, NotifyCarriesTheRequestAndOnlyItsServerOpensTheTrash) {
    ASSERT_TRUE(server.registerService(notifications));
    ASSERT_TRUE(server.registerService(fileManager));
    platform::HostDesktop desk(false, bus.address());
    TrashSystem sys;
    Notifier n(desk, sys);
    n.setUp(false);
    n.setUp(false);
    // Which clicks arrive, passed on to the notifier.
    std::vector<std::string> clicks;
    desk.setNotificationResponse([&](std::string request, std::string action) {
        clicks.push_back(action);
        n.didReceive(request, action);
    });
    n.send("2 items left iCloud Drive", "<b>Report</b> & more");
    // Sent, answered, and the answer's id recorded by the client: only then can a click
    // on it be told from one on another program's notification.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.notificationsShown() == 1; }, 20000));
    ASSERT_EQ(notify.named("Notify").size(), 1u);

    const QVariantList a = notify.named("Notify")[0].arguments();
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a[0].toString(), "Roomwell");
    EXPECT_EQ(a[1].toUInt(), 0u);
    EXPECT_EQ(a[2].toString(), "app.roomwell.Roomwell") << "the program's own icon";
    EXPECT_EQ(a[3].toString(), "2 items left iCloud Drive");
    // The server reads markup, so the body's own is escaped.
    EXPECT_EQ(a[4].toString(), "&lt;b&gt;Report&lt;/b&gt; &amp; more");
    EXPECT_EQ(a[5].toStringList(), (QStringList{"default", "", "trash", "Open Trash"}));
    const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
    EXPECT_EQ(hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(hints.value("desktop-entry").toString(), "app.roomwell.Roomwell");
    EXPECT_EQ(hints.value("urgency").toInt(), 1);
    EXPECT_EQ(a[7].toInt(), -1);
    const uint id = 41; // the server numbers from 41

    // Another sender, or another notification: nothing. Then the body click from the
    // server itself opens the Trash once; its repeat does not.
    signal(rogue, "ActionInvoked", id, QString("trash"));
    signal(server, "ActionInvoked", 999, QString("trash"));
    signal(server, "ActionInvoked", id, QString("default"));
    signal(server, "ActionInvoked", id, QString("trash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.notificationsShown() == 0; }, 20000));

    // A second notification closed before its click; a third clicked on its action.
    n.send("t2", "b2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.notificationsShown() == 1; }, 20000));
    ASSERT_EQ(notify.named("Notify").size(), 2u);
    signal(server, "NotificationClosed", 42, QVariant::fromValue(uint(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.notificationsShown() == 0; }, 20000));
    signal(server, "ActionInvoked", 42, QString("trash"));
    n.send("t3", "b3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.notificationsShown() == 1; }, 20000));
    ASSERT_EQ(notify.named("Notify").size(), 3u);
    signal(server, "ActionInvoked", 43, QString("trash"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return files.named("ShowFolders").size() == 2; }, 20000));
    EXPECT_EQ(clicks, (std::vector<std::string>{"default", "trash"}));
    // The file manager's Trash view, where things can be put back.
    for (const QDBusMessage& m : files.named("ShowFolders"))
        EXPECT_EQ(m.arguments().value(0).toStringList(), QStringList{"trash:///"});
    // Nothing more was on its way: a reveal now is the next call the file manager sees.
    desk.revealItem("/tmp/some where/a b.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.named("ShowItems").size() == 1; }, 20000));
    EXPECT_EQ(files.named("ShowFolders").size(), 2u);
    EXPECT_EQ(files.named("ShowItems")[0].arguments().value(0).toStringList(),
              QStringList{"file:///tmp/some%20where/a%20b.txt"});
    // Each server answer was counted once per notification.
    EXPECT_EQ(notify.named("GetCapabilities").size(), 1u);
}

TEST_F(HostDesktopBus, WithoutServersNothingFailsAndTheOpenerTakesOver) {
    Scratch s;
    const std::string record = s / "opened";
    const std::string opener = s / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << "'\n";
    chmod(opener.c_str(), 0755);

    {
        // No notification server: the notification goes nowhere, quietly.
        platform::HostDesktop desk(false, bus.address());
        desk.postNotification({"id", "t", "b", "gone", true});
        QTest::qWait(200);
    }
    // A server that appears later gets a later notification.
    ASSERT_TRUE(server.registerService(notifications));
    platform::HostDesktop desk(false, bus.address());
    desk.openers = {{opener}};
    desk.postNotification({"id2", "later", "b", "gone", false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notify.named("Notify").size() == 1; }, 20000));
    EXPECT_EQ(notify.named("Notify")[0].arguments().value(3).toString(), "later");
    EXPECT_FALSE(qdbus_cast<QVariantMap>(notify.named("Notify")[0].arguments().value(6))
                     .contains("sound-name"));

    // No file manager on the bus: the opener gets the folder's URL.
    desk.openFolder(s / "-rf folder");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::ifstream in(record);
            return in.good() && in.peek() != EOF;
        },
        20000));
    std::string got;
    std::getline(std::ifstream(record), got);
    EXPECT_EQ(got, "file://" + s.path() + "/-rf%20folder");
}

namespace {

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

} // namespace

// No file manager on the bus: the opener is asked for the Trash view first, and for
// the Trash's files folder only when it cannot show that.
TEST_F(HostDesktopBus, TheTrashOpensAsItsViewAndAsItsFolderOnlyWhenNothingShowsTheView) {
    Scratch s;
    const std::string record = s / "opened";
    const std::string opener = s / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record
                          << "'\n[ \"$1\" = trash:/// ] && exit 1\nexit 0\n";
    chmod(opener.c_str(), 0755);
    platform::HostDesktop desk(false, bus.address());
    desk.openers = {{"/nonexistent/opener"}, {opener}};
    desk.openTrash(s / "Trash/files");
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesOf(record).size() == 2; }, 20000));
    EXPECT_EQ(linesOf(record),
              (std::vector<std::string>{"trash:///", "file://" + s.path() + "/Trash/files"}));

    // An opener that shows the view is the end of it.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\nexit 0\n";
    std::filesystem::remove(record);
    desk.openTrash(s / "Trash/files");
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesOf(record).size() == 1; }, 20000));
    EXPECT_EQ(linesOf(record), std::vector<std::string>{"trash:///"});
}
