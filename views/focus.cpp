// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/focus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace views {

namespace {

// Return and Enter press the focused button of the window, as Space does. Dialogs
// keep their own rule (Return presses their default button).
bool pressesButton(QObject* watched, const QKeyEvent* e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
    // Enter on the keypad carries the keypad modifier, so that one is disregarded. Refusing
    // auto-repeat makes a held key click once.
    if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || e->isAutoRepeat()) return false;
    auto* b = qobject_cast<QAbstractButton*>(watched);
    // The application's filter sees an event for each object it is delivered to, so only the
    // delivery to the focused button counts. Checkable buttons are left out and keep Qt's
    // handling.
    if (!b || b != QApplication::focusWidget() || b->isCheckable() || !b->isEnabled()) return false;
    if (qobject_cast<QDialog*>(b->window())) return false;
    b->click();
    // True ends the delivery, so the button does not also handle the key.
    return true;
}

// Watches the whole program's input once: which device was used last, and which
// widgets move, so that each ring follows its control through layouts and scrolling.
class InputWatch : public QObject {
public:
    // Created on first use and owned by the application object, which must therefore exist before
    // the first ring is made.
    static InputWatch& get() {
        static InputWatch* watch = [] {
            auto* w = new InputWatch(qApp);
            qApp->installEventFilter(w);
            return w;
        }();
        return *watch;
    }
    bool keyboard = false;
    // Entries turn null when their ring is destroyed; the next ring constructed sweeps them out.
    std::vector<QPointer<FocusRing>> rings;

    void refreshAll() {
        // A ring that marks nothing at the moment is reached through its host, which refresh()
        // also accepts.
        for (const QPointer<FocusRing>& r : rings)
            if (r) FocusRing::refresh(r->target() ? r->target() : r->parentWidget());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // A modifier alone does not count as keyboard use, as it may belong to a click such as
            // Ctrl with the mouse.
            const bool modifier = key == Qt::Key_Shift || key == Qt::Key_Control ||
                                  key == Qt::Key_Alt || key == Qt::Key_Meta;
            if (!modifier && !keyboard) {
                keyboard = true;
                refreshAll();
            }
            return pressesButton(watched, static_cast<QKeyEvent*>(event));
        }
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            if (keyboard) {
                keyboard = false;
                refreshAll();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (watched->isWidgetType())
                for (const QPointer<FocusRing>& r : rings) {
                    if (!r) continue;
                    QWidget* t = QApplication::focusWidget();
                    auto* w = static_cast<QWidget*>(watched);
                    // A control inside a scrolled parent gets no move event of its own when the
                    // parent moves, so changes to any ancestor of the focused widget count as
                    // well.
                    if (t && (w == t || w->isAncestorOf(t))) FocusRing::refresh(t);
                }
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;
};

// Where the focus went when its control was disabled.
class FocusHold : public QObject {
public:
    using QObject::QObject;
    QPointer<QWidget> movedTo;
};

} // namespace

// Disabling a focused control makes Qt move the focus elsewhere. This notes where it went and, on
// enabling, gives it back only if the user has not moved it since.
void setEnabledHoldingFocus(QWidget* control, bool on) {
    auto* hold = control->findChild<FocusHold*>(QString(), Qt::FindDirectChildrenOnly);
    if (!on) {
        // Read before disabling, because afterwards the focus has already left.
        const bool focused = control->hasFocus();
        control->setEnabled(false);
        if (focused) {
            // As a child of the control, the note is found again by the next call and is deleted
            // with the control. A second disabling call leaves it as it was, since the control no
            // longer has focus.
            if (!hold) hold = new FocusHold(control);
            hold->movedTo = QApplication::focusWidget();
        }
        return;
    }
    control->setEnabled(true);
    if (!hold) return;
    QWidget* now = QApplication::focusWidget();
    // No focus at all also counts as untouched. If the user went on to a third widget, it keeps
    // the focus.
    const bool untouched = !now || now == hold->movedTo;
    delete hold;
    if (untouched && control->isVisible()) control->setFocus(Qt::OtherFocusReason);
}

// The ring is a transparent child covering its whole host, so it can draw around any control
// inside without taking clicks or focus.
FocusRing::FocusRing(QWidget* host) : QWidget(host), host_(host) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    InputWatch& watch = InputWatch::get();
    std::erase_if(watch.rings, [](const QPointer<FocusRing>& r) { return !r; });
    watch.rings.push_back(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { schedule(); });
    show();
}

bool FocusRing::keyboardInUse() {
    return InputWatch::get().keyboard;
}

void FocusRing::refresh(QWidget* control) {
    // A null control matches no ring. Scheduling only starts a timer, so the list does not change
    // during the loop.
    for (const QPointer<FocusRing>& r : InputWatch::get().rings)
        if (r && control && (r->host_ == control || r->host_->isAncestorOf(control))) r->schedule();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) setGeometry(host_->rect());
    return QWidget::eventFilter(watched, event);
}

void FocusRing::schedule() {
    // Many requests in one turn, as when a layout moves several widgets, end in one placement.
    if (scheduled_) return;
    scheduled_ = true;
    // After the event that moved things is done: layouts and scrolling settle first.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a request made during placement can schedule another.
        scheduled_ = false;
        place();
    });
}

void FocusRing::place() {
    QWidget* focus = QApplication::focusWidget();
    QRect box;
    qreal radius = 8;
    // The host itself is not its own ancestor, so a focused host gets no ring.
    if (focus && keyboardInUse() && host_->isAncestorOf(focus) && focus->isVisible()) {
        QRect part = focus->rect();
        if (const auto* shape = dynamic_cast<const FocusShape*>(focus)) {
            part = shape->focusRect();
            radius = shape->focusRadius();
        }
        if (!part.isEmpty()) {
            // The box grows on each side by the gap plus the line's width: if these were 2 and 2,
            // a 100 by 30 control would get a box of 108 by 38.
            const int out = gap + width;
            box = QRect(focus->mapTo(host_, part.topLeft()), part.size())
                      .adjusted(-out, -out, out, out);
        }
    }
    target_ = box.isEmpty() ? nullptr : focus;
    // Nothing to repaint when the ring stays where it is, though the target above is still
    // updated.
    if (box == ring_ && radius == radius_) return;
    const QRect old = ring_;
    ring_ = box;
    radius_ = radius;
    // Brings the ring above siblings added to the host later, which would otherwise cover it.
    if (!ring_.isEmpty()) raise();
    // Both the old and the new place are repainted, with a margin because the dark edge reaches
    // one pixel beyond the box.
    update(old.adjusted(-2, -2, 2, 2));
    update(ring_.adjusted(-2, -2, 2, 2));
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (ring_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const qreal r = radius_ + gap;
    // A pen draws centred on its path, so the path is inset by half the width to keep the white
    // line inside the box.
    const QRectF line =
        QRectF(ring_).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0);
    // A dark edge outside the white line keeps it clear on the lighter glows too.
    p.setPen(QPen(QColor(0, 0, 0, 110), width + 2));
    p.drawRoundedRect(line, r, r);
    p.setPen(QPen(QColor(255, 255, 255, 235), width));
    p.drawRoundedRect(line, r, r);
}

} // namespace views
