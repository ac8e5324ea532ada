// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/control_access.h"

#include "core/foundation.h"
#include "views/main_view.h"
#include "views/pieces.h"
#include "views/row_text.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace views {

namespace {

// Gives Qt's accessibility layer its own interfaces for the window's controls and for the
// application object. The factory picks a class by the object's type, or by one of two dynamic
// properties set through the mark functions. Each interface keeps no copy of its widget's state,
// so every question from a reader is answered from the live widget, while actions go back through
// the event loop as clicks or an opened popup. A mark has to be set before Qt first asks for that
// widget's interface, since Qt caches the one it gets. The tell functions and setResultText send
// the change events that make readers ask again.
const char* const pageListProperty = "roomwellPageList";
const char* const resultLineProperty = "roomwellResultLine";

// Strips the shortcut marker from a button's text, so "&Stop" is read as "Stop".
QString withoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Later, from the event loop: a click may run a modal alert, which must not block
// inside the reader's request.
void clickLater(QAbstractButton* b) {
    // The button is also the timer's context object, so the call is dropped if the button is
    // deleted first.
    QPointer<QAbstractButton> button = b;
    QTimer::singleShot(0, b, [button] {
        // Checked again here because the button may have been disabled or hidden between the
        // reader's request and this turn of the event loop.
        if (button && button->isEnabled() && button->isVisible()) button->click();
    });
}

// A push button, checkbox, switch, the orb or a sidebar entry.
class ClickAccess final : public QAccessibleWidget {
public:
    ClickAccess(QAbstractButton* b, QAccessible::Role role) : QAccessibleWidget(b, role) {}

    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    // Null for every button that is not a sidebar entry; state() branches on this.
    const SectionEntry* entry() const { return dynamic_cast<const SectionEntry*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // A name set on the widget wins over the button's text, which serves buttons that have
            // no text or too short a one.
            const QString given = widget()->accessibleName();
            return given.isEmpty() ? withoutMnemonic(button()->text()) : given;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        // An entry is reported as a selected or unselected item. The early return keeps the
        // checked and pressed flags set below out of its state.
        if (const SectionEntry* e = entry()) {
            st.selectable = true;
            st.selected = e->isCurrent();
            return st;
        }
        if (button()->isCheckable()) {
            st.checkable = true;
            st.checked = button()->isChecked();
        }
        st.pressed = button()->isDown();
        return st;
    }

    QStringList actionNames() const override {
        // Toggle is offered only where there is something to toggle; the base class adds its own
        // actions, such as taking the focus.
        QStringList names{pressAction()};
        if (button()->isCheckable()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Both names end in the same single click, so a checkable button flips once and its click
        // handlers run. Toggle on a button that is not checkable falls through to the base class.
        if (name == pressAction() || (name == toggleAction() && button()->isCheckable())) {
            if (widget()->isEnabled()) clickLater(button());
            return;
        }
        QAccessibleWidget::doAction(name); // the focus
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The grace-time picker: its label as the name (Qt's own reads the choice there on
// this desktop), the choice as its value, Press opening the choices.
class PickerAccess final : public QAccessibleWidget {
public:
    explicit PickerAccess(QComboBox* c) : QAccessibleWidget(c, QAccessible::ComboBox) {}
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        // Only the value is answered here, so the name still comes from the base class and the two
        // are not mixed up.
        if (t == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Show menu and Press are treated alike; anything else is left to the base class.
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name); // the focus
            return;
        }
        if (!widget()->isEnabled()) return;
        // Deferred as in clickLater, so that the request returns before the popup opens.
        QPointer<QComboBox> c = box();
        QTimer::singleShot(0, c, [c] {
            if (c) c->showPopup();
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The disk-usage bar: a progress bar from 0 to 100 (percent used), its value read
// out as the used and total sizes.
class UsageAccess final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit UsageAccess(UsageBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    const UsageBar* bar() const { return static_cast<const UsageBar*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // Qt finds the value methods through this cast; without it the bar would have a role and a
        // text but no readable number.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return bar()->valueText();
        return QAccessibleWidget::text(t);
    }
    // The fraction becomes a whole percentage: 0.426 gives 42.6, which rounds to 43.
    QVariant currentValue() const override { return std::round(bar()->fraction() * 100); }
    // The bar only displays, so a reader's attempt to set it is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }
};

// A line that tells the result of the latest action: a status line named by its text.
class ResultAccess final : public QAccessibleWidget {
public:
    explicit ResultAccess(QLabel* l) : QAccessibleWidget(l, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        // Read from the label at each request, so the label must hold its new text before a name
        // change is announced.
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// The application: its windows, and also its open popup menus, which Qt's own
// leaves out. A menu with no window of its own under it (the tray's) would
// otherwise be nowhere in a reader's tree while it is open.
class ProgramAccess final : public QAccessibleObject {
public:
    explicit ProgramAccess(QApplication* app) : QAccessibleObject(app) {}

    // Built afresh on each call, as windows and menus come and go. childCount, child and
    // indexOfChild all use this list, so their indexes agree as long as no window opens or closes
    // between the calls.
    static QList<QWindow*> windows() {
        QList<QWindow*> out;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible() && w->type() != Qt::Desktop && w->type() != Qt::ToolTip &&
                w->accessibleRoot())
                out << w;
        return out;
    }
    // The application is the root of the tree, so it has no parent.
    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return int(windows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWindow*> w = windows();
        // An index out of range, perhaps from a reader's older count, gives null.
        return index >= 0 && index < w.size() ? w[index]->accessibleRoot() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QList<QWindow*> w = windows();
        for (qsizetype i = 0; i < w.size(); ++i)
            if (w[i]->accessibleRoot() == child) return int(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        QWidget* focus = QApplication::focusWidget();
        return focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QGuiApplication::applicationDisplayName();
        if (t == QAccessible::Description) return QGuiApplication::applicationName();
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }
    QWindow* window() const override { return nullptr; }
};

// Returning null leaves the object to Qt's other factories. The program's own button types are
// tested before the general Qt classes, so that one derived from such a class still gets its own
// role.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* app = qobject_cast<QApplication*>(object)) return new ProgramAccess(app);
    // Everything below may treat the object as a widget, which the static cast further down relies
    // on.
    if (!object || !object->isWidgetType()) return nullptr;
    if (auto* e = dynamic_cast<SectionEntry*>(object))
        return new ClickAccess(e, QAccessible::PageTab);
    if (auto* o = dynamic_cast<Orb*>(object)) return new ClickAccess(o, QAccessible::Button);
    if (auto* c = qobject_cast<QCheckBox*>(object))
        return new ClickAccess(c, QAccessible::CheckBox);
    if (auto* p = qobject_cast<QPushButton*>(object))
        return new ClickAccess(p, QAccessible::Button);
    // An editable box keeps Qt's own interface, since its text can be typed as well as chosen.
    if (auto* c = qobject_cast<QComboBox*>(object); c && !c->isEditable())
        return new PickerAccess(c);
    if (auto* u = dynamic_cast<UsageBar*>(object)) return new UsageAccess(u);
    auto* w = static_cast<QWidget*>(object);
    // A property that was never set reads as false, so unmarked widgets pass on.
    if (w->property(pageListProperty).toBool())
        return new QAccessibleWidget(w, QAccessible::PageTabList);
    if (auto* l = qobject_cast<QLabel*>(object); l && l->property(resultLineProperty).toBool())
        return new ResultAccess(l);
    return nullptr;
}

} // namespace

void installControlAccess() {
    // A static local is initialized once, so the factory is registered a single time however many
    // widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void markPageList(QWidget* w, const QString& name) {
    // Installing here spares callers a separate call before they mark a widget.
    installControlAccess();
    w->setProperty(pageListProperty, true);
    w->setAccessibleName(name);
}

void markResultLine(QLabel* line) {
    installControlAccess();
    line->setProperty(resultLineProperty, true);
}

void setResultText(QLabel* line, const QString& text) {
    // An unchanged text sends no event, so repeating the same result is not announced again.
    if (line->text() == text) return;
    line->setText(text);
    // Sent after setText, because readers respond by asking for the name, which is the label's
    // current text.
    QAccessibleEvent e(line, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&e);
}

void tellValueChanged(QWidget* w) {
    // With no reader active, this avoids creating an interface just to fill an event.
    if (!QAccessible::isActive()) return;
    // Starts with an empty value, which is replaced when the widget has a value interface: a bar
    // at 0.426 sends 43.
    QAccessibleValueChangeEvent e(w, QVariant());
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
        if (QAccessibleValueInterface* v = iface->valueInterface()) e.setValue(v->currentValue());
    QAccessible::updateAccessibility(&e);
}

void tellSelectionChanged(QWidget* w) {
    if (!QAccessible::isActive()) return;
    // These flags say which parts of the state changed, not what they are now. The same event
    // therefore serves an entry gaining the selection and one losing it; the reader gets the
    // current value from state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent e(w, changed);
    QAccessible::updateAccessibility(&e);
}

} // namespace views
