// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/delegate.h"

#include "core/foundation.h"
#include "platform/host_alert.h"
#include "platform/host_login.h"
#include "views/junk_large_apps.h"
#include "views/main_view.h"
#include "views/overview_view.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/symbols.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cmath>
#include <memory>

#include <algorithm>

namespace app {

namespace {

using views::lq;

QString sized(const QString& text, int64_t bytes) {
    return QString(text).replace(QLatin1String("{size}"), views::sizeq(bytes));
}

} // namespace

std::optional<model::Section> sectionOption(const Args& args) {
    auto it = std::find(args.begin(), args.end(), "--section");
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return model::sectionFromRaw(*(it + 1));
}

bool loginStart(const Args& args) {
    return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), platform::loginMark) !=
           args.end();
}

AppDelegate::AppDelegate(platform::System& sys, platform::Desktop& desktop, QObject* parent)
    : QObject(parent), trayAvailable(&QSystemTrayIcon::isSystemTrayAvailable),
      model_(std::make_unique<model::Model>(sys, desktop)) {
    // The whole program is dark, its alerts and menus too.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(views::darkPalette());
    QApplication::setFont(views::textFont(views::TextStyle::body));
    QApplication::setWindowIcon(views::appIcon());
    QApplication::setQuitOnLastWindowClosed(false);
}

// The window goes before the model it shows.
AppDelegate::~AppDelegate() {
    window_.reset();
    delete item_;
}

void AppDelegate::launch(bool loginItem) {
    item_ = new QSystemTrayIcon(views::trayIcon(), this);
    item_->setToolTip(QStringLiteral("Roomwell"));
    menu_ = std::make_unique<QMenu>();
    connect(menu_.get(), &QMenu::aboutToShow, this, &AppDelegate::rebuildStatusMenu);
    item_->setContextMenu(menu_.get());
    // A click on the item opens its menu, as a menu-bar item does.
    connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    // Shown even where no tray is there yet: the tray picks it up when it appears.
    item_->show();

    QPointer<AppDelegate> self(this);
    model_->onChange = [self] {
        if (self) self->updateTitle();
    };
    model_->start();
    if (!loginItem) show();
}

void AppDelegate::updateTitle() {
    const core::TreePtr& root = model_->root();
    title_ = QStringLiteral(" ") + views::sizeq(root ? root->root().local : 0);
    // Trays show no text: the title goes into the tooltip.
    if (item_) item_->setToolTip(QStringLiteral("Roomwell") + title_);
}

void AppDelegate::show() {
    const bool first = !window_;
    if (first) {
        window_ = std::make_unique<QMainWindow>();
        window_->setWindowTitle(QStringLiteral("Roomwell"));
        window_->setPalette(views::darkPalette());
        mainView_ = new views::MainView(*model_, window_.get());
        views::installJunkLargeApps(*mainView_);
        views::installOverviewAndCloud(*mainView_);
        window_->setCentralWidget(mainView_);
        auto* bar = new QMenuBar;
        buildMainMenu(bar);
        mainView_->setMenuBar(bar);
        window_->installEventFilter(this);
    }
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    if (first) {
        place();
        placeOnceFramed();
    }
    window_->raise();
    window_->activateWindow();
    if (!model_->working() && !model_->welcome()) model_->rescan();
}

void AppDelegate::place() {
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame around the content is known a moment after the window is up
    // (placeOnceFramed); until then room is kept for a usual one, so the window never
    // starts as large as the screen, which some window managers then keep.
    QSize frame = window_->frameGeometry().size() - window_->size();
    if (frame.isEmpty()) frame = QSize(4, 32);
    // At a fractional scale the frame's logical size is rounded: a pixel to spare.
    const qreal scale = window_->devicePixelRatioF();
    const int spare = scale == std::floor(scale) ? 0 : 1;
    const QSize room = (area.size() - frame - QSize(spare, spare)).expandedTo(QSize(1, 1));
    mainView_->setMinimumSize(QSize(960, 620).boundedTo(room));
    // The window's own minimum follows at its next layout: now, before the resize.
    if (QLayout* l = window_->layout()) l->activate();
    window_->resize(QSize(1040, 680).boundedTo(room));
    const QSize outer = window_->size() + frame;
    // Centred; never above or left of the free area, so its menu and sidebar show.
    const QPoint at(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                    area.top() + std::max(0, (area.height() - outer.height()) / 2));
    window_->move(at);
}

void AppDelegate::placeOnceFramed() {
    // The window manager puts its frame round the window a moment after it shows;
    // until then the frame counts as nothing and a window as large as the screen
    // would have its title bar push it off the bottom. Placed again once the frame
    // is known, unless the user moved or resized it meanwhile; a window manager
    // that draws no frame leaves the first place as it is.
    auto* poll = new QTimer(window_.get());
    const QRect placed = window_->geometry();
    auto tries = std::make_shared<int>(0);
    connect(poll, &QTimer::timeout, this, [this, poll, placed, tries] {
        const bool framed = window_->frameGeometry().size() != window_->size();
        if (framed && window_->geometry().size() == placed.size()) place();
        if (framed || ++*tries >= 40 || window_->geometry().size() != placed.size()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(50);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close && event->isAccepted()) {
        // With no tray to come back from, closing the window is leaving the program,
        // except while the automatic mode keeps it working.
        if (!(trayAvailable && trayAvailable()) && !model_->autoMode())
            QTimer::singleShot(0, this, &AppDelegate::quit);
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::cleanNow() {
    if (model_->working()) return;
    model_->clean(0);
}

void AppDelegate::halt() {
    model_->halt();
}

void AppDelegate::toggleAuto() {
    model_->setAuto(!model_->autoMode());
}

void AppDelegate::quit() {
    QCoreApplication::quit();
}

void AppDelegate::rebuildStatusMenu() {
    MenuState s;
    s.welcome = model_->welcome();
    s.working = model_->working();
    s.autoMode = model_->autoMode();
    s.local = model_->root() ? model_->root()->root().local : 0;
    s.free = core::disk().free;
    fillStatusMenu(*menu_, s);
}

void AppDelegate::fillStatusMenu(QMenu& menu, const MenuState& s) {
    menu.clear();
    if (!s.welcome) {
        menu.addAction(sized(lq(platform::Text::menuCloudSize), s.local))->setEnabled(false);
        menu.addAction(sized(lq("Free: {size}", "Ελεύθερα: {size}"), s.free))->setEnabled(false);
        menu.addSeparator();
        if (s.working)
            menu.addAction(lq("Stop", "Διακοπή"), this, &AppDelegate::halt);
        else
            menu.addAction(lq("Remove now", "Αφαίρεση τώρα"), this, &AppDelegate::cleanNow);
        QAction* keep =
            menu.addAction(lq(platform::Text::keepClear), this, &AppDelegate::toggleAuto);
        keep->setCheckable(true);
        keep->setChecked(s.autoMode);
        menu.addSeparator();
    }
    menu.addAction(lq("Open Roomwell", "Άνοιγμα Roomwell"), this, &AppDelegate::show);
    menu.addAction(lq("Quit", "Έξοδος"), this, &AppDelegate::quit);
}

void AppDelegate::about() {
    // A box of our own rather than QMessageBox::about: its button would read "OK"
    // in every language, as Qt ships no Greek.
    QMessageBox box(window_.get());
    box.setWindowTitle(QStringLiteral("Roomwell"));
    box.setIconPixmap(views::appIcon().pixmap(64, 64));
    box.setText(QStringLiteral("Roomwell %1").arg(QStringLiteral(ROOMWELL_VERSION)));
    box.setInformativeText(lq("Gives disk space back without losing your data.",
                              "Επιστρέφει χώρο στον δίσκο χωρίς να χάνονται τα δεδομένα σου."));
    QPushButton* ok = box.addButton(lq("OK", "Εντάξει"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    platform::styleHostAlert(box);
    box.exec();
}

void AppDelegate::buildMainMenu(QMenuBar* bar) {
    // The application menu carries the program's name: a menu bar on this desktop
    // has no place for an untitled one.
    QMenu* appMenu = bar->addMenu(QStringLiteral("Roomwell"));
    appMenu->addAction(lq("About Roomwell", "Σχετικά με το Roomwell"), this, &AppDelegate::about);
    appMenu->addSeparator();
    QAction* quitAction =
        appMenu->addAction(lq("Quit Roomwell", "Έξοδος από το Roomwell"), this, &AppDelegate::quit);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* windowMenu = bar->addMenu(lq("Window", "Παράθυρο"));
    QAction* close = windowMenu->addAction(lq("Close", "Κλείσιμο"), this, [] {
        if (QWidget* w = QApplication::activeWindow()) w->close();
    });
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction* minimize = windowMenu->addAction(lq("Minimize", "Ελαχιστοποίηση"), this, [] {
        if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
    });
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
}

} // namespace app
