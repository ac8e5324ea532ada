// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/line_access.h"

#include "views/line_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace views {

namespace {

// Presents a painted list to screen readers as a tree whose rows and buttons have no widgets of
// their own. The factory makes a ListAccess when Qt asks for the view's interface; rows and their
// shown buttons are made on first request and registered with Qt, and the parent keeps their ids.
// They hold a plain pointer to the list's object plus index numbers, and read their content from
// the LineSource at each call. When rows are reset, inserted or removed, the list deletes its row
// objects, and each row deletes its buttons. Presses travel back to LineList through the event
// loop.
class ListAccess;

// A row's button: a push button named by its text (a symbol button by its tooltip,
// "Open Photos"), pressed as a click presses it.
class ButtonAccess final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonAccess(ListAccess* list, int row, int button) : list_(list), row_(row), button_(button) {}

    bool isValid() const override;
    // With no QObject behind it, the button's lifetime is not tied to one: it lasts until its row
    // deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    // Qt finds the press action through this call. The cast matters because the class has two
    // bases: the void pointer must hold the address of the action base, not that of the whole
    // object.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    LineButton info() const;
    // Not owned. The list's object outlives its buttons, because its destructor drops the rows and
    // they drop the buttons.
    ListAccess* list_;
    int row_, button_;
};

// A row: its name, and for a reader the size and the note as its description.
class RowAccess final : public QAccessibleInterface {
public:
    RowAccess(ListAccess* list, int row) : list_(list), row_(row) {}
    // The buttons are in Qt's registry, so they are deleted through it, which also removes their
    // ids.
    ~RowAccess() override {
        for (QAccessible::Id id : std::as_const(buttons_))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override { return int(shown().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

    int row() const { return row_; }
    // The shown buttons, by their index in the row.
    std::vector<int> shown() const;

private:
    ListAccess* list_;
    int row_;
    // Mutable because Qt declares child() const, yet it fills this cache. The key is the button's
    // index in the row, not its place among the shown ones, so hiding one button does not shift
    // the others.
    mutable QHash<int, QAccessible::Id> buttons_; // by button index
};

// The list: its rows as children, made when a reader asks and dropped with the rows.
class ListAccess final : public QAccessibleWidget {
public:
    ListAccess(UniformList* view, LineList* list)
        : QAccessibleWidget(view, QAccessible::List), list_(list) {
        const auto drop = [this] { dropRows(); };
        LineSource* s = list->source();
        // Kept for the destructor: the lambda captures this object, while the connections are tied
        // to the view, which can outlive it.
        connections_ = {
            QObject::connect(s, &QAbstractItemModel::modelReset, view, drop),
            QObject::connect(s, &QAbstractItemModel::rowsInserted, view, drop),
            QObject::connect(s, &QAbstractItemModel::rowsRemoved, view, drop),
        };
    }
    ~ListAccess() override {
        // Disconnected first, so that no model signal can reach an object being destroyed.
        for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
        dropRows();
    }

    LineList* list() const { return list_; }
    UniformList* view() const { return list_ ? list_->view() : nullptr; }

    int childCount() const override { return list_ ? list_->source()->count() : 0; }
    // Gives the same object for a row until the rows are dropped. An index outside the list gives
    // null, so RowAccess starts with a row that exists.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (auto it = rows_.constFind(index); it != rows_.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto* row = new RowAccess(const_cast<ListAccess*>(this), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The child may be a button or belong to another list; the cast rejects the first and the
        // parent test the second.
        if (auto* row = dynamic_cast<const RowAccess*>(child); row && row->parent() == this)
            return row->row();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!list_) return nullptr;
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    // Null unless the view has the keyboard focus and a current row. Otherwise the answer is the
    // row, or its button when the focus sits on one.
    QAccessibleInterface* focusChild() const override {
        if (!list_ || !view()->hasFocus() || list_->currentRow() < 0) return nullptr;
        QAccessibleInterface* row = child(list_->currentRow());
        if (list_->focusedButton() < 0 || !row) return row;
        // Turns a button index into a child position: with buttons 0 and 2 shown, focused button 2
        // is child 1. If the focused button is not shown, the row stands in for it.
        const std::vector<int> shown = static_cast<RowAccess*>(row)->shown();
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == list_->focusedButton()) return row->child(int(i));
        return row;
    }
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        // A nameless list reads as its empty text when it has one.
        if (t == QAccessible::Description && s.isEmpty() && list_ && list_->showsEmptyText())
            return list_->emptyText();
        return s;
    }

private:
    void dropRows() {
        // The cache is emptied before the deletions, so a call arriving meanwhile cannot find the
        // id of a row that is going away.
        const auto ids = std::exchange(rows_, {});
        for (QAccessible::Id id : ids) QAccessible::deleteAccessibleInterface(id);
    }
    QPointer<LineList> list_;
    mutable QHash<int, QAccessible::Id> rows_; // by row
    std::vector<QMetaObject::Connection> connections_;
};

// Qt offers objects of many kinds here; null means this factory does not handle the object. Only a
// UniformList that its parent LineList names as its own view is taken.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* view = dynamic_cast<UniformList*>(object);
    auto* list = view ? qobject_cast<LineList*>(view->parentWidget()) : nullptr;
    if (!list || list->view() != view) return nullptr;
    return new ListAccess(view, list);
}

// Only the corner is mapped to the screen, as the size stays the same. An empty box stays empty,
// so something without a place in the list does not get a position on screen.
QRect onScreen(const UniformList* view, const QRect& inViewport) {
    if (inViewport.isEmpty()) return {};
    return QRect(view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

QWindow* windowOf(const ListAccess* list) {
    return list && list->view() ? list->view()->window()->windowHandle() : nullptr;
}

} // namespace

// --- RowAccess ---

bool RowAccess::isValid() const {
    return list_->list() && row_ < list_->childCount();
}

QWindow* RowAccess::window() const {
    return windowOf(list_);
}

QAccessibleInterface* RowAccess::parent() const {
    return list_;
}

// Maps child positions to button indexes: a row whose second of three buttons is hidden gives {0,
// 2}. It is worked out at each call because the source may change what it shows.
std::vector<int> RowAccess::shown() const {
    std::vector<int> out;
    if (!isValid()) return out;
    const std::vector<LineButton> b = list_->list()->source()->buttons(row_);
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i].shown) out.push_back(int(i));
    return out;
}

// The index counts shown buttons only, so it is translated to the button's own index before the
// cache is searched.
QAccessibleInterface* RowAccess::child(int index) const {
    const std::vector<int> s = shown();
    if (index < 0 || size_t(index) >= s.size()) return nullptr;
    const int button = s[size_t(index)];
    if (auto it = buttons_.constFind(button); it != buttons_.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto* b = new ButtonAccess(list_, row_, button);
    buttons_.insert(button, QAccessible::registerAccessibleInterface(b));
    return b;
}

// Looks for the object among the buttons already made, then turns its key into a position among
// those shown now. A button hidden since then gives -1.
int RowAccess::indexOfChild(const QAccessibleInterface* child) const {
    for (auto it = buttons_.constBegin(); it != buttons_.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child) {
            const std::vector<int> s = shown();
            const auto at = std::find(s.begin(), s.end(), it.key());
            return at == s.end() ? -1 : int(at - s.begin());
        }
    return -1;
}

QAccessibleInterface* RowAccess::childAt(int x, int y) const {
    for (int i = 0; i < childCount(); ++i)
        if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
    return nullptr;
}

QString RowAccess::text(QAccessible::Text t) const {
    if (!isValid()) return {};
    const LineSource* s = list_->list()->source();
    switch (t) {
    case QAccessible::Name:
        return s->name(row_);
    case QAccessible::Value:
        return s->size(row_);
    case QAccessible::Description: {
        // Read after the name: the size, then the note ("Keep Downloaded", a date).
        const QString size = s->size(row_), note = s->note(row_);
        // The comma appears only when both parts exist: "2 GB" and "Keep Downloaded" read as "2
        // GB, Keep Downloaded", while a lone part is read as it is.
        return note.isEmpty() ? size : size.isEmpty() ? note : size + QStringLiteral(", ") + note;
    }
    default:
        return {};
    }
}

QRect RowAccess::rect() const {
    if (!isValid()) return {};
    const UniformList* v = list_->view();
    return onScreen(v, v->visualRect(list_->list()->source()->index(row_)));
}

QAccessible::Role RowAccess::role() const {
    return isValid() && list_->list()->source()->heading(row_) ? QAccessible::Heading
                                                               : QAccessible::ListItem;
}

QAccessible::State RowAccess::state() const {
    QAccessible::State st;
    if (!isValid()) {
        st.invalid = true;
        return st;
    }
    const LineList* l = list_->list();
    const bool heading = l->source()->heading(row_);
    st.focusable = !heading;
    st.selectable = !heading;
    // A focused button takes the focus away from its row, so the two do not both report it.
    st.focused = l->view()->hasFocus() && l->currentRow() == row_ && l->focusedButton() < 0;
    st.selected = l->currentRow() == row_;
    const QRect r = l->view()->visualRect(l->source()->index(row_));
    // A row scrolled wholly out of the viewport counts as invisible; one that is partly in view
    // does not.
    st.invisible = !r.intersects(l->view()->viewport()->rect());
    st.offscreen = st.invisible;
    st.disabled = !l->isEnabled();
    return st;
}

// --- ButtonAccess ---

bool ButtonAccess::isValid() const {
    // The row is tested before its buttons are asked for, since a source may index its list
    // unchecked, as LargeRows::file() does.
    if (!list_->list() || row_ >= list_->childCount()) return false;
    return size_t(button_) < list_->list()->source()->buttons(row_).size();
}

QWindow* ButtonAccess::window() const {
    return windowOf(list_);
}

QAccessibleInterface* ButtonAccess::parent() const {
    // Goes through the list's cache, so the button reports the same row object that a reader gets
    // from the list.
    return list_->child(row_);
}

LineButton ButtonAccess::info() const {
    // A disabled button without a title stands in for one that no longer exists, so callers need
    // no test of their own.
    if (!isValid()) return LineButton(QString(), false);
    return list_->list()->source()->buttons(row_)[size_t(button_)];
}

QString ButtonAccess::text(QAccessible::Text t) const {
    const LineButton b = info();
    // A symbol button has no title, so its tooltip becomes the name; the description then stays
    // empty, or the same words would be read twice.
    if (t == QAccessible::Name) return b.title.isEmpty() ? b.tip : b.title;
    if (t == QAccessible::Description) return b.title.isEmpty() ? QString() : b.tip;
    return {};
}

QRect ButtonAccess::rect() const {
    if (!isValid()) return {};
    return onScreen(list_->view(), list_->list()->buttonRect(row_, button_));
}

QAccessible::State ButtonAccess::state() const {
    QAccessible::State st;
    if (!isValid()) {
        st.invalid = true;
        return st;
    }
    const LineButton b = info();
    const LineList* l = list_->list();
    st.disabled = !b.enabled || !l->isEnabled();
    st.focusable = b.enabled;
    st.focused = l->view()->hasFocus() && l->currentRow() == row_ && l->focusedButton() == button_;
    // An empty box from the list counts as invisible, even if the source marks the button as
    // shown.
    st.invisible = !b.shown || l->buttonRect(row_, button_).isEmpty();
    st.offscreen = st.invisible;
    return st;
}

void ButtonAccess::doAction(const QString& name) {
    if (name != pressAction() || !isValid()) return;
    // Later, from the event loop: a press may run a modal alert, which must not
    // block inside the reader's request.
    QPointer<LineList> list = list_->list();
    // Copied out because this object may be deleted with its row before the timer fires. The list
    // is held by a QPointer and is also the timer's context, so nothing runs once it is gone.
    const int row = row_, button = button_;
    QTimer::singleShot(0, list, [list, row, button] {
        if (list) list->pressButton(row, button);
    });
}

// --- the rest ---

void installLineAccess() {
    // A local static is initialised once, so repeated calls install the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

// Tells the reader where the keyboard focus has moved inside the list, which Qt sees as one
// widget. Without an active reader it returns early and makes no interface objects.
void announceFocus(LineList* list) {
    if (!QAccessible::isActive() || !list) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list->view());
    // focusChild() picks the row or the button; when it gives null, for instance because the view
    // lacks the focus, no event is sent.
    if (QAccessibleInterface* focused = iface ? iface->focusChild() : nullptr) {
        QAccessibleEvent e(focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&e);
    }
}

} // namespace views
