// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keyboard focus made visible in the window's own style: one ring, drawn by an
// overlay over a window's content around whatever holds the focus, so that every
// control (buttons, switches, pickers, the sidebar, list rows and their painted
// buttons, the orb) shows it the same way and on every section's background.
// As on the web's focus-visible, the ring shows while the keyboard is in use and
// goes at the next mouse click.

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace views {

// A control whose focus sits on a part of it: a row or a row's button in a list, the
// orb's disc.
class FocusShape {
public:
    virtual ~FocusShape() = default;
    // In the control's own coordinates; empty: the control has nothing to show.
    virtual QRect focusRect() const = 0;
    virtual qreal focusRadius() const { return 8; }
};

// Enables or disables a control. A disabled control cannot hold the keyboard's
// focus: one that had it takes it back once enabled again ("Measure again" after
// its measurement), unless the user has gone on to another control meanwhile.
void setEnabledHoldingFocus(QWidget* control, bool on);

class FocusRing : public QWidget {
public:
    // Lies over `host` (a window's content) and follows its size.
    explicit FocusRing(QWidget* host);

    // The ring's box in the host's coordinates; empty while none shows.
    QRect ring() const { return ring_; }
    // The control the ring is around, when it shows.
    QWidget* target() const { return ring_.isEmpty() ? nullptr : target_.data(); }

    // The focused part of `control` changed (a list moved to another row or button).
    static void refresh(QWidget* control);
    // Whether the latest input was the keyboard's (the ring shows only then).
    static bool keyboardInUse();

    static constexpr int gap = 3;   // between the control and the ring
    static constexpr int width = 2; // of the ring's line

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void place();

    QWidget* host_;
    QPointer<QWidget> target_;
    QRect ring_;
    qreal radius_ = 8;
    bool scheduled_ = false;
};

} // namespace views
