// SPDX-License-Identifier: GPL-3.0-or-later
// The window's frame, its shared pieces and the welcome sheet, with real widgets.
#include "model/model.h"
#include "platform/fake.h"
#include "tests/gui_support.h"
#include "tests/support/scratch.h"
#include "views/line_list.h"
#include "views/main_view.h"
#include "views/pieces.h"
#include "views/section_style.h"
#include "views/welcome_view.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using model::Section;
using testing_support::hostText;
using testing_support::shownSize;
using testing_support::tr2;
using testing_support::waitFor;
using views::MainView;

// Drives real widgets with synthetic clicks, keys and hover events, then compares what they show
// with what the model and the fake desktop recorded. Tests of the whole window share the fixture
// below, which builds a model on fakes and a window on that model; the smaller pieces are built
// alone. Effects that need the event loop, such as fades and the sheet's coming and going, are
// waited for, while the rest is checked straight after the event.
class Views : public ::testing::Test {
protected:
    model::Model& makeModel(bool welcomed) {
        sys.setDefaultsValue("welcomed", platform::PrefValue::ofBool(welcomed));
        sys.setDefaultsValue("auto", platform::PrefValue::ofBool(false));
        m = std::make_unique<model::Model>(sys, desktop);
        return *m;
    }
    MainView& makeView(bool welcomed, bool still = false) {
        // Either value overrides the desktop's own setting, so a test gets the motion it asks for
        // on every machine. It is unset again below so that it does not leak into later tests.
        setenv("ROOMWELL_REDUCE_MOTION", still ? "1" : "0", 1);
        makeModel(welcomed);
        view = std::make_unique<MainView>(*m);
        view->resize(1040, 680);
        view->show();
        unsetenv("ROOMWELL_REDUCE_MOTION");
        return *view;
    }
    static QString shownTitle(MainView& v) {
        // The title is looked up by object name in the current page. A page without one gives an
        // empty string, so the comparison fails instead of crashing.
        auto* l = v.page()->findChild<QLabel*>(QStringLiteral("sectionTitle"));
        return l ? l->text() : QString();
    }
    void TearDown() override {
        // The window goes first because it was built on the model.
        view.reset();
        m.reset();
    }

    // The fakes are declared before the model, so they are destroyed after it. Tests also read the
    // desktop's counters directly to see what the model asked for.
    platform::FakeSystem sys;
    platform::FakeDesktop desktop;
    std::unique_ptr<model::Model> m;
    std::unique_ptr<MainView> view;
};

TEST_F(Views, SidebarListsTheFiveSectionsWithTheirTitles) {
    MainView& v = makeView(true);
    struct Case {
        Section s;
        const char* en;
        const char* el;
    };
    const Case cases[] = {
        {Section::overview, "Smart scan", "Έξυπνη σάρωση"},
        {Section::cloud, "iCloud Drive", "iCloud Drive"},
        {Section::junk, "Temporary files", "Προσωρινά αρχεία"},
        {Section::large, "Large files", "Μεγάλα αρχεία"},
        {Section::apps, "Apps", "Εφαρμογές"},
    };
    // Starts above the window's top edge, so a first entry at y 0 still passes; after that each
    // entry must lie strictly below the one before.
    int lastY = -1;
    for (const Case& c : cases) {
        EXPECT_EQ(v.entry(c.s)->text(), tr2(c.en, c.el));
        // Both languages are asked for explicitly here, whichever one the sidebar itself is
        // showing.
        EXPECT_EQ(views::title(c.s, false), QString::fromUtf8(c.en));
        EXPECT_EQ(views::title(c.s, true), QString::fromUtf8(c.el));
        EXPECT_GT(v.entry(c.s)->y(), lastY) << "sidebar order";
        lastY = v.entry(c.s)->y();
        EXPECT_EQ(v.entry(c.s)->isCurrent(), c.s == Section::overview);
    }
    EXPECT_EQ(v.usageBar()->parentWidget()->width(), MainView::sidebarWidth);
    EXPECT_EQ(v.minimumSize(), QSize(960, 620));
    EXPECT_EQ(shownTitle(v), tr2("Smart scan", "Έξυπνη σάρωση"));
    EXPECT_EQ(v.freeText(), shownSize(m->free()) + tr2(" free", " ελεύθερα"));
    EXPECT_EQ(v.usageBar()->accessibleName(), tr2("Disk used", "Χρήση δίσκου"));
}

TEST(UsageBar, NeverNegativeAndNeverOverFull) {
    struct Case {
        int64_t free, total, used, maximum;
    };
    // Used is total minus free, held between 0 and the total: 200 free of 100 would give -100 and
    // becomes 0, and -50 free would give 150 and becomes 100. A total of 0 gets a maximum of 1,
    // which keeps the fraction from dividing by zero. The last two rows hold figures far beyond 32
    // bits.
    const Case cases[] = {
        {25, 100, 75, 100},
        {0, 0, 0, 1},
        {200, 100, 0, 100},
        {5, 0, 0, 1},
        {-50, 100, 100, 100},
        {0, INT64_MAX, INT64_MAX, INT64_MAX},
        {1000000000, 4000000000000, 3999000000000, 4000000000000},
    };
    for (const Case& c : cases) {
        views::UsageBar bar;
        bar.setFigures(c.free, c.total);
        EXPECT_EQ(bar.used(), c.used) << c.free << " " << c.total;
        EXPECT_EQ(bar.maximum(), c.maximum);
        EXPECT_GE(bar.fraction(), 0.0);
        EXPECT_LE(bar.fraction(), 1.0);
    }
}

TEST_F(Views, ClickingAnEntrySwitchesTheSectionWithAFade) {
    MainView& v = makeView(true);
    QTest::mouseClick(v.entry(Section::apps), Qt::LeftButton);
    EXPECT_EQ(m->section(), Section::apps);
    EXPECT_EQ(v.shown(), Section::apps);
    EXPECT_TRUE(v.entry(Section::apps)->isCurrent());
    EXPECT_FALSE(v.entry(Section::overview)->isCurrent());
    EXPECT_EQ(shownTitle(v), tr2("Apps", "Εφαρμογές"));
    // The section, the entry and the title have already changed by now; the fade only follows
    // them.
    EXPECT_TRUE(v.animating());
    // The first fade must end here, or the check after the second click could not tell a leftover
    // animation from a new one.
    ASSERT_TRUE(waitFor([&] { return !v.animating(); }));

    // The current entry again changes nothing.
    QWidget* page = v.page();
    QTest::mouseClick(v.entry(Section::apps), Qt::LeftButton);
    EXPECT_EQ(v.page(), page);
    EXPECT_FALSE(v.animating());
    EXPECT_TRUE(v.entry(Section::apps)->isCurrent());
}

TEST_F(Views, WithReducedMotionTheSwitchIsInstant) {
    MainView& v = makeView(true, true);
    QTest::mouseClick(v.entry(Section::large), Qt::LeftButton);
    EXPECT_EQ(v.shown(), Section::large);
    EXPECT_FALSE(v.animating());
    EXPECT_EQ(shownTitle(v), tr2("Large files", "Μεγάλα αρχεία"));
}

TEST_F(Views, APluggedViewIsMadeAfreshEachTimeItsSectionIsChosen) {
    MainView& v = makeView(true, true);
    int made = 0;
    // The factory counts its calls, which tells a page that was built again from one that was kept
    // and shown a second time.
    v.setView(Section::junk, [&](model::Model&) {
        ++made;
        return new QLabel(QStringLiteral("junk view"));
    });
    EXPECT_EQ(made, 0) << "not shown yet";
    // The section is set on the model, not clicked, so this also shows that the window follows the
    // model.
    m->setSection(Section::junk);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(qobject_cast<QLabel*>(v.page())->text(), QStringLiteral("junk view"));
    // Leaving and coming back must call the factory again, taking the count from 1 to 2.
    m->setSection(Section::overview);
    m->setSection(Section::junk);
    EXPECT_EQ(made, 2);
}

TEST(ReduceMotion, FollowsTheDesktopSettings) {
    testing_support::Scratch config;
    // An empty configuration folder keeps the settings of whoever runs the tests out of the
    // result.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    unsetenv("ROOMWELL_REDUCE_MOTION");
    EXPECT_FALSE(views::reduceMotion());
    testing_support::makeParents(config / "gtk-3.0/settings.ini");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(config / "gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
    EXPECT_TRUE(views::reduceMotion());
    // The variable wins over the file, which still turns animations off.
    setenv("ROOMWELL_REDUCE_MOTION", "0", 1);
    EXPECT_FALSE(views::reduceMotion());
    unsetenv("ROOMWELL_REDUCE_MOTION");
    // The two files now disagree: GTK's allows animations while KDE's factor of 0 forbids them.
    // Removing GTK's file further down leaves KDE's to decide, and the answer flips.
    std::ofstream(config / "gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=true\n";
    std::ofstream(config / "kdeglobals") << "[KDE]\nAnimationDurationFactor=0\n";
    EXPECT_FALSE(views::reduceMotion()) << "GTK's setting is read first";
    std::filesystem::remove(config / "gtk-3.0/settings.ini");
    EXPECT_TRUE(views::reduceMotion());
    // The scratch folder is deleted when the test ends, so later tests are pointed at the scratch
    // home instead.
    setenv("XDG_CONFIG_HOME", (testing_support::scratchHome() + "/.config").c_str(), 1);
}

TEST(Orb, ClicksOnlyOnTheDiscAndNeverWhileActive) {
    int clicks = 0;
    views::Orb orb("Scan", "", false, QColor(0x4C, 0x7D, 0xF0), [&] { ++clicks; });
    orb.show();
    const QPoint centre = orb.rect().center();
    QTest::mouseClick(&orb, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks, 1);
    // The widget is a rectangle around a round disc, so its corner belongs to the widget but not
    // to the disc.
    QTest::mouseClick(&orb, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks, 1) << "outside the disc";
    orb.setActive(true);
    EXPECT_FALSE(orb.isEnabled());
    QTest::mouseClick(&orb, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks, 1);
    setenv("ROOMWELL_REDUCE_MOTION", "0", 1);
    // This orb is active from its construction and gets an empty click handler, as nothing clicks
    // it. The variable is gone before the arc is watched, so the test relies on the orb taking the
    // setting as it is built.
    views::Orb turning("Scan", "12 GB", true, Qt::blue, {});
    unsetenv("ROOMWELL_REDUCE_MOTION");
    EXPECT_TRUE(waitFor([&] { return turning.arcAngle() > 0; }));
    turning.setActive(false);
    EXPECT_TRUE(turning.isEnabled());
}

TEST(Orb, HaloGrowsOnHoverAndStandsStillWithReducedMotion) {
    setenv("ROOMWELL_REDUCE_MOTION", "1", 1);
    views::Orb still("Scan", "", true, Qt::blue, {});
    unsetenv("ROOMWELL_REDUCE_MOTION");
    // The hover event is made by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(150, 150), QPointF(150, 150), QPointF(150, 150));
    QApplication::sendEvent(&still, &enter);
    EXPECT_DOUBLE_EQ(still.haloScale(), 1.12) << "at once";
    // Gives a timer that is already due the chance to run, which would show up as a turned arc.
    QCoreApplication::processEvents();
    EXPECT_EQ(still.arcAngle(), 0) << "the busy arc does not turn";

    setenv("ROOMWELL_REDUCE_MOTION", "0", 1);
    views::Orb moving("Scan", "", false, Qt::blue, {});
    unsetenv("ROOMWELL_REDUCE_MOTION");
    QApplication::sendEvent(&moving, &enter);
    // No event loop has run since the hover, so the easing cannot have reached its end yet.
    EXPECT_LT(moving.haloScale(), 1.12) << "eases in";
    // The limits here and after the leave event stop just short of 1.12 and 1, so the test does
    // not hang on the exact last step of the easing.
    EXPECT_TRUE(waitFor([&] { return moving.haloScale() > 1.119; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&moving, &leave);
    EXPECT_TRUE(waitFor([&] { return moving.haloScale() < 1.001; }));
}

TEST(Orb, ALongNumberShrinksButNotBelowSixtyPercent) {
    views::Orb small("Scan", "1 GB", false, Qt::blue, {});
    EXPECT_EQ(small.numberSize(), 32);
    views::Orb wide("Scan", "123,456,789.12 GB", false, Qt::blue, {});
    EXPECT_LT(wide.numberSize(), 32);
    // The floor is 32 * 0.6 = 19.2; a number too long even for that size must not shrink further.
    EXPECT_GE(wide.numberSize(), 32 * 0.6);
}

TEST(Line, ANoteOnlyWhenThereIsOneAndLongTextsAreCutInTheMiddle) {
    views::Line plain("Name", "", "1 KB", nullptr, nullptr);
    EXPECT_EQ(plain.noteLabel(), nullptr);
    // 222 characters, far more than a row 400 wide can show, with a distinct start and end to look
    // for.
    const QString name = QStringLiteral("beginning-") + QString(200, QLatin1Char('x')) +
                         QStringLiteral("-the-end.mov");
    views::Line cut(name, "Downloads", "3 GB", nullptr, nullptr);
    cut.resize(400, 60);
    cut.show();
    ASSERT_NE(cut.noteLabel(), nullptr);
    const QString shown = cut.nameLabel()->shownText();
    // U+2026 is the ellipsis that stands for the removed middle; the start and the file extension
    // must both survive.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("beg")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".mov")));
}

TEST(Start, ShowsTheButtonOrTheSpinner) {
    int calls = 0;
    views::Start start("doc.fill", "Find large files", "Search", false, Qt::red, [&] { ++calls; });
    start.show();
    EXPECT_TRUE(start.button()->isVisible());
    EXPECT_FALSE(start.spinner()->isVisible());
    QTest::mouseClick(start.button(), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    start.setBusy(true);
    EXPECT_FALSE(start.button()->isVisible());
    EXPECT_TRUE(start.spinner()->isVisible());
}

// --- the welcome sheet ---

TEST_F(Views, ReturnOnAFreshWelcomeStartsWithAutoOffAndNotificationsOn) {
    MainView& v = makeView(false);
    // The sheet opens some time after the window is shown, so it has to be waited for before it is
    // touched.
    ASSERT_TRUE(waitFor([&] { return v.sheet() && v.sheet()->isVisible(); }));
    views::WelcomeView* sheet = v.sheet();
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->width(), 560);
    EXPECT_EQ(sheet->startButton()->text(), tr2("Start", "Ξεκίνα"));
    EXPECT_TRUE(sheet->startButton()->isDefault());
    EXPECT_EQ(sheet->autoSwitch()->text(), hostText(platform::Text::welcomeAuto));
    EXPECT_EQ(sheet->warningsSwitch()->text(),
              tr2("Notify me when documents or folders leave iCloud Drive",
                  "Ειδοποίηση όταν φεύγουν έγγραφα ή φάκελοι από το iCloud Drive"));
    QStringList texts;
    for (QLabel* l : sheet->findChildren<QLabel*>()) texts << l->text();
    for (const QString& want :
         {hostText(platform::Text::welcomeHeadline),
          tr2("Removes only the local copy", "Αφαιρεί μόνο το τοπικό αντίγραφο"),
          tr2("Never deletes from iCloud Drive", "Δεν σβήνει ποτέ από το iCloud Drive")})
        EXPECT_TRUE(texts.contains(want)) << want.toStdString();
    // This host has no way to mark what stays and asks for no access: neither is told.
    EXPECT_FALSE(texts.contains(tr2("You choose what stays", "Εσύ διαλέγεις τι μένει")));
    QStringList shownTexts;
    // Picture labels have no text of their own and hidden ones leave no gap, so both are skipped;
    // otherwise they would count as empty lines.
    for (QLabel* l : sheet->findChildren<QLabel*>())
        if (l->isVisibleTo(sheet) && l->pixmap().isNull()) shownTexts << l->text();
    EXPECT_FALSE(shownTexts.contains(QString())) << "no empty line where a text is left out";

    // Neither Escape nor a close request may dismiss the sheet, because the welcome ends only
    // through its start button. Events are processed before checking, so a delayed close would be
    // noticed.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(v.sheet(), sheet);
    EXPECT_TRUE(m->welcome());

    // Return reaches the start button because it is the default one.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(m->welcome());
    EXPECT_FALSE(m->autoMode());
    // The notifications switch was left on, which costs one permission request; the automatic
    // switch was left off, so the login item is not touched.
    EXPECT_EQ(desktop.authorizationRequests, 1);
    EXPECT_TRUE(desktop.loginCalls.empty());
    EXPECT_TRUE(m->measuring());
    EXPECT_TRUE(waitFor([&] { return v.sheet() == nullptr; }));
}

TEST_F(Views, TurningTheAutomaticSwitchOnHandsItToTheModel) {
    MainView& v = makeView(false);
    ASSERT_TRUE(waitFor([&] { return v.sheet() && v.sheet()->isVisible(); }));
    // Each click flips a switch from its starting state: automatic goes from off to on,
    // notifications from on to off. The expected calls are therefore the reverse of those in the
    // test above.
    QTest::mouseClick(v.sheet()->autoSwitch(), Qt::LeftButton);
    QTest::mouseClick(v.sheet()->warningsSwitch(), Qt::LeftButton);
    QTest::mouseClick(v.sheet()->startButton(), Qt::LeftButton);
    EXPECT_FALSE(m->welcome());
    EXPECT_TRUE(m->autoMode());
    EXPECT_EQ(desktop.authorizationRequests, 0);
    EXPECT_EQ(desktop.loginCalls, std::vector<bool>{true});
}

TEST_F(Views, NoSheetOnceWelcomed) {
    MainView& v = makeView(true);
    // A sheet would open only once events run, so checking without this would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(v.sheet(), nullptr);
}

// One row: a name beside its size and two buttons, as the large files list shows it.
class OneLine : public views::LineSource {
public:
    // Public so that the test can swap the name between two paintings of the same row.
    QString name_;
    int count() const override { return 1; }
    QString name(int) const override { return name_; }
    QString note(int) const override { return {}; }
    QString size(int) const override { return tr2("242.3 MB", "242,3 MB"); }
    QPixmap icon(int) const override { return {}; }
    std::vector<views::LineButton> buttons(int) const override {
        return {views::LineButton(tr2("Show", "Εμφάνιση")),
                views::LineButton(tr2("Trash", "Κάδος"))};
    }
    // The row is only painted, so its buttons have nothing to do.
    void press(int, int) override {}
};

// A long name is cut in its middle and what shows of it is whole: at every scale and
// width, its painted ink keeps off the last pixel column of its box (a glyph that
// passed the box would be clipped there, half shown).
TEST(LineRows, ALongNameBesideItsSizeIsNeverHalfCut) {
    OneLine line;
    views::LineDelegate delegate;
    const QFont sizeFont = views::textFont(views::TextStyle::body, QFont::Medium);
    // The text box depends on how much room the size takes, so the size is measured here and
    // handed to the geometry below.
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(line.size(0));
    const int height = views::LineGeometry::lineHeight();
    auto paint = [&](const QString& name, int width, qreal scale) {
        line.name_ = name;
        // Rounded up so that a partly covered last column or row is kept: 401 wide at scale 1.25
        // is 501.25 pixels and gets 502.
        QImage image(QSize(int(std::ceil(width * scale)), int(std::ceil(height * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        // The delegate goes on painting in logical units while the pixels read below are device
        // pixels, hence the scale in the final comparison.
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, height);
        delegate.paint(&p, option, line.index(0));
        return image;
    };
    const QString name =
        tr2("Family photographs from the summer trip to the islands, edited.mov",
            "Οικογενειακές φωτογραφίες από το καλοκαιρινό ταξίδι στα νησιά, επεξεργασμένες.mov");
    // At fractional scales the edge of the box often falls inside a pixel, where rounding could
    // let a glyph pass it.
    for (qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (int width = 400; width < 560; width += 3) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " width " << width);
            // The two images differ only in the name, so the size and the buttons cancel out and
            // what remains is the name's ink. The threshold of 40 leaves out the faintest
            // smoothing at glyph edges.
            const QImage with = paint(name, width, scale), without = paint(QString(), width, scale);
            int inkRight = -1;
            for (int y = 0; y < with.height(); ++y)
                for (int x = 0; x < with.width(); ++x)
                    if (std::abs(qRed(with.pixel(x, y)) - qRed(without.pixel(x, y))) > 40)
                        inkRight = std::max(inkRight, x);
            const QRect box = views::LineGeometry::textBox(QRect(0, 0, width, height),
                                                           line.buttons(0), sizeWidth);
            // Without any ink the next check would pass for nothing.
            ASSERT_GT(inkRight, 0) << "the name is painted";
            // QRect's right() is the last column inside, so the edge is one further. With right()
            // 199 at scale 1.25 the edge is pixel 250, the box's last column is 249, and ink may
            // reach 248 at most.
            EXPECT_LT(inkRight, int(std::floor((box.right() + 1) * scale)) - 1);
        }
    }
}

} // namespace
