// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The root of the main window: the sidebar of the five sections with the free space
// under them, and the content area showing the chosen section's view over the
// section's tinted, glowing background. Presents the welcome sheet while the model's
// welcome is pending.

#include "model/model.h"
#include "model/section.h"
#include "views/welcome_view.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QKeyEvent;
class QLabel;
class QMenuBar;
class QVBoxLayout;
class QVariantAnimation;

namespace views {

class FocusRing;

// The disk-usage bar: used = total - free, never below 0; the bar's total never
// below 1.
class UsageBar : public QWidget {
public:
    explicit UsageBar(QWidget* parent = nullptr);
    void setFigures(int64_t free, int64_t total);
    int64_t used() const { return used_; }
    int64_t maximum() const { return maximum_; }
    // used / maximum, within 0 and 1.
    double fraction() const;
    // "{used} of {total}", as a reader hears the bar's value.
    QString valueText() const;
    QSize sizeHint() const override { return {180, 6}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int64_t used_ = 0;
    int64_t maximum_ = 1;
    int64_t total_ = 0;
};

// A sidebar entry: the section's symbol and title; lit when it is the current one.
// The sidebar is one stop for Tab: only the current entry takes it, the arrows move
// between the entries.
class SectionEntry : public QAbstractButton {
public:
    SectionEntry(model::Section s, QWidget* parent = nullptr);
    model::Section section() const { return section_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // Up, Down, Home and End choose the neighbouring, first or last section and keep
    // the keyboard in the sidebar; Return chooses this one as Space does.
    void keyPressEvent(QKeyEvent* e) override;

private:
    model::Section section_;
    bool current_ = false;
};

class MainView : public QWidget {
    Q_OBJECT
public:
    // Makes a fresh view of a section for the model; the content area owns it.
    using Factory = std::function<QWidget*(model::Model&)>;

    explicit MainView(model::Model& m, QWidget* parent = nullptr);

    // Plugs in the view of a section. Until one is plugged in, a section shows its
    // title. The view is made anew each time its section is chosen, so its own state
    // starts fresh.
    void setView(model::Section s, Factory make);

    // Lays the window's menu bar over the top edge (the space kept free above the
    // sidebar entries and the content).
    void setMenuBar(QMenuBar* bar);

    // The section on display and its view.
    model::Section shown() const { return shown_; }
    QWidget* page() const { return page_; }
    SectionEntry* entry(model::Section s) const { return entries_[size_t(s)]; }
    UsageBar* usageBar() const { return usage_; }
    QString freeText() const;
    // A section change is being animated.
    bool animating() const;
    // The welcome sheet while it is up.
    WelcomeView* sheet() const { return sheet_; }
    // The ring around the control that has the keyboard's focus.
    FocusRing* focusRing() const { return ring_; }

    static constexpr int sidebarWidth = 210;
    static constexpr int topRoom = 36; // above the content: room for the menu bar

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void changed(model::Model::Field f);
    void showSection(model::Section s);
    void updateFigures();
    void updateSheet();

    model::Model& m_;
    bool still_;
    std::array<Factory, 5> factories_;
    std::array<SectionEntry*, 5> entries_{};
    model::Section shown_;
    model::Section from_;
    qreal blend_ = 1.0; // 0: from_'s background, 1: shown_'s
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    QWidget* page_ = nullptr;
    QWidget* fading_ = nullptr; // picture of the previous view while it fades out
    QVariantAnimation* fade_;
    QLabel* free_;
    UsageBar* usage_;
    QPointer<QMenuBar> menuBar_;
    QPointer<WelcomeView> sheet_;
    FocusRing* ring_;
};

} // namespace views
