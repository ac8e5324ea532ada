// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lists of the iCloud Drive, temporary-files, large-files and apps sections,
// drawn virtually: a list model gives each row's texts, icon and buttons on demand,
// a delegate paints them with the Line look, and the list finds the button under
// the pointer itself, so 100,000 rows cost no widgets, nothing is kept per row
// (UniformList) and only the rows on screen are drawn.

#include "views/pieces.h"
#include "views/uniform_list.h"

#include <QAbstractListModel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <span>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace views {

class Spinner;

// One button of a row: a text button, or a symbol (a folder's chevron) drawn with
// `LineGeometry::symbolPad` of clickable room around it.
struct LineButton {
    LineButton(QString title, bool enabled = true, QString tip = {})
        : title(std::move(title)), enabled(enabled), tip(std::move(tip)) {}
    // A symbol button; `shown` false for one that only holds its place.
    static LineButton symbolic(QString symbol, bool enabled, QString tip, bool shown) {
        LineButton b({}, enabled, std::move(tip));
        b.symbol = std::move(symbol);
        b.shown = shown;
        return b;
    }

    QString title;
    bool enabled = true;
    QString tip;       // tooltip; empty for none
    QString symbol;    // symbols.h name; empty for a text button
    bool shown = true; // false: keeps its place, is neither drawn nor clickable
};

// What a row answers besides its name (the display role) and icon (the decoration).
enum LineRole {
    noteRole = Qt::UserRole + 1, // text; empty for none
    sizeRole,                    // text, already formatted
    buttonsRole,                 // the buttons' titles, leading to trailing
    headingRole,                 // bool
};

// The rows of one list. Subclasses answer per row; the view reads nothing ahead.
class LineSource : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    virtual int count() const = 0;
    virtual QString name(int row) const = 0;
    virtual QString note(int row) const = 0;
    virtual QString size(int row) const = 0;
    // The icon, drawn into the 28 x 28 box.
    virtual QPixmap icon(int row) const = 0;
    virtual std::vector<LineButton> buttons(int row) const = 0;
    // The row's button number `button` was clicked (only enabled buttons are).
    virtual void press(int row, int button) = 0;
    // The heading rows, ascending: each shows its name alone, in semibold across
    // the width. None by default.
    virtual std::span<const int> headings() const { return {}; }
    bool heading(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the name; noteRole, sizeRole; buttonsRole: the buttons' titles;
    // headingRole; Decoration: the icon; ToolTip: none (the buttons carry theirs).
    QVariant data(const QModelIndex& index, int role) const override;

    // Everything may have changed (new findings, a new filter).
    void refresh();
    // The texts or buttons of every row may have changed, the rows stay.
    void repaintAll();
};

// Row geometry shared by painting and hit testing.
struct LineGeometry {
    static constexpr int padding = 14; // left and right inside the list
    static constexpr int vertical = 9; // above and below a line's content
    static constexpr int iconBox = 28;
    static constexpr int spacing = 12;
    static constexpr int buttonHeight = rowButtonHeight;
    static constexpr int buttonGap = 8;
    static constexpr int symbolSide = 12; // a symbol button's symbol
    static constexpr int symbolPad = 6;   // and its clickable room on each side
    static int lineHeight();
    static int headingHeight();
    // The buttons' boxes in a row's rectangle, in order.
    static std::vector<QRect> buttonBoxes(const QRect& row, const std::vector<LineButton>& buttons);
    // Where the name and the note go: after the icon, before the size (sizeWidth
    // wide) that stands before the buttons. What is drawn in it is clipped to it.
    static QRect textBox(const QRect& row, const std::vector<LineButton>& buttons, int sizeWidth);
    // The right edge of the size, before the first button's box.
    static int sizeRight(const QRect& row, const std::vector<QRect>& buttonBoxes);
};

class LineDelegate : public QStyledItemDelegate {
public:
    explicit LineDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The button under the pointer and the one held down: row and button, -1 for none.
    QPair<int, int> hovered{-1, -1};
    QPair<int, int> held{-1, -1};
};

// A list of Lines on the rounded black-20% ground, with a text in its middle when
// it has no rows, or a spinner while its rows are being found.
class LineList : public QWidget {
    Q_OBJECT
public:
    explicit LineList(LineSource* source, QWidget* parent = nullptr);

    UniformList* view() const { return view_; }
    LineSource* source() const { return source_; }
    // Shown in the middle while there are no rows; empty for none.
    void setEmptyText(const QString& text);
    QString emptyText() const;
    // True while the empty text is on screen.
    bool showsEmptyText() const;
    void setBusy(bool busy);
    // A row's button in the view's viewport coordinates; empty when off screen.
    QRect buttonRect(int row, int button) const;

    // The keyboard: the current row (-1 for none) and, when the focus is on one of
    // its buttons, that button (-1: on the row itself). Up, Down, Home, End and the
    // page keys move between rows; Tab and Shift+Tab, Left and Right between the
    // row and its buttons; Space or Return presses the button, Return on the row
    // opens it where it has a chevron.
    int currentRow() const;
    int focusedButton() const;
    // The buttons the keyboard reaches in a row: shown and enabled.
    std::vector<int> reachableButtons(int row) const;
    // Presses a row's button as a click does, when it is shown and enabled.
    void pressButton(int row, int button);
    // The next new set of rows keeps the list's place (UniformList::keepPlaceOnce).
    void keepPlace();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row and button at a viewport point: {-1, -1} for none.
    QPair<int, int> buttonAt(const QPoint& at) const;
    void updateEmpty();
    void setHovered(QPair<int, int> at);

    LineSource* source_;
    UniformList* view_;
    LineDelegate* delegate_;
    QLabel* empty_;
    Spinner* spinner_;
    bool busy_ = false;
};

// The column of a list section: 28 of padding (12 at the top, under the room the
// window keeps for its menu bar) and 16 between parts; without padding for a
// column inside one.
QVBoxLayout* sectionColumn(QWidget* w, bool padded = true);

// A wrapped line of body text in white 80%: results and notes under a list.
QLabel* footnote(QWidget* parent);

} // namespace views
