#pragma once
// The iCloud Drive list, for folders of any length: a list view over an item model,
// with a delegate that paints each row in the Line look (icon box, name and note cut
// in the middle, size, text buttons and a chevron that opens a folder) on the rounded
// ground of Rows. Every row has the same height, so the view finds rows by
// arithmetic and keeps nothing per row.

#include "views/uniform_list.h"

#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;

namespace views {

// What a row shows, read from the item model by these roles (the name is the
// display role).
enum CloudLineRole {
    noteRole = Qt::UserRole + 1, // text; empty for none
    sizeRole,                    // text, already formatted
    iconRole,                    // symbol name (symbols.h)
    iconColourRole,              // QColor
    buttonsRole,                 // QStringList of text buttons, leading to trailing
    chevronRole,                 // bool: a working chevron at the trailing end; when
                                 // false its place stays empty
    chevronLabelRole,            // the chevron's accessible label and tooltip
};

class CloudDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CloudDelegate(QObject* parent = nullptr);

    static constexpr int rowHeight = 50; // 9 + two text lines (or the 28 icon box) + 9
    static constexpr int padding = 14;   // on each side of the rows

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a row's parts sit inside the row's rectangle.
    QRect chevronRect(const QRect& row) const;
    QRect buttonRect(const QRect& row, const QModelIndex& index, int which) const;

signals:
    void buttonClicked(const QModelIndex& index, int which);
    void chevronClicked(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QFont name_, note_, size_, button_;
    // The part under the pointer while a button is held down, to draw it pressed.
    QPersistentModelIndex pressedRow_;
    int pressed_ = -2; // -1 the chevron, 0.. a text button, -2 none
    QPoint hover_;
};

// The list with the ground of Rows and a text standing in the middle while empty.
class CloudList : public QWidget {
public:
    explicit CloudList(QWidget* parent = nullptr);
    UniformList* view() const { return view_; }
    CloudDelegate* delegate() const { return delegate_; }
    // Shows `text` in the middle of the list area; empty hides it.
    void setEmptyText(const QString& text);
    QLabel* emptyLabel() const { return empty_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    UniformList* view_;
    CloudDelegate* delegate_;
    QLabel* empty_;
};

} // namespace views
