// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The graphical application's delegate: owns the model, the tray item with its menu,
// the main menu and the one main window.

#include "app/entry.h"
#include "model/model.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <memory>
#include <optional>

class QMainWindow;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;

namespace platform {
class System;
class Desktop;
} // namespace platform

namespace views {
class MainView;
}

namespace app {

// The section the first --section asks for: only when it is followed by one of the
// five raw values, exactly; a later --section is never looked at.
std::optional<model::Section> sectionOption(const Args& args);
// Whether the autostart entry started this process (platform::loginMark present).
bool loginStart(const Args& args);

// What the status menu shows, read from the model when it opens.
struct MenuState {
    bool welcome = true;
    bool working = false;
    bool autoMode = false;
    int64_t local = 0; // bytes of iCloud Drive stored here
    int64_t free = 0;  // free bytes of the disk, read when the menu opens
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(platform::System& sys, platform::Desktop& desktop, QObject* parent = nullptr);
    ~AppDelegate() override;

    model::Model& model() { return *model_; }

    // The launch: tray item and its menu, the change callback, the model's start, and
    // the window unless this is a login start.
    void launch(bool loginItem);

    // --- actions ---
    // Creates the window once; brings it up; measures unless a removal runs or the
    // welcome is pending.
    void show();
    // A removal of local copies with a grace time of 0, unless one runs.
    void cleanNow();
    void halt();
    void toggleAuto();
    void quit();

    // Fills `menu` with the status menu's rows for `state`.
    void fillStatusMenu(QMenu& menu, const MenuState& state);

    // Whether the desktop shows tray items, asked when the window closes: without a
    // tray, closing it ends the program unless the automatic mode is on (a later
    // start brings the window back).
    std::function<bool()> trayAvailable;

    // --- for the tests ---
    QMainWindow* window() const { return window_.get(); }
    views::MainView* mainView() const { return mainView_; }
    QSystemTrayIcon* item() const { return item_; }
    QMenu* statusMenu() const { return menu_.get(); }
    // The status item's title: " " and the local bytes; empty until the first change.
    QString title() const { return title_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildStatusMenu();
    void about();
    // The first size and place: 1040 x 680 centred, within the screen's free area
    // at any scale, the minimum size shrinking with a small screen.
    void place();
    void placeOnceFramed();
    void buildMainMenu(QMenuBar* bar);
    void updateTitle();

    std::unique_ptr<model::Model> model_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* item_ = nullptr;
    std::unique_ptr<QMainWindow> window_;
    views::MainView* mainView_ = nullptr;
    QString title_;
};

} // namespace app
