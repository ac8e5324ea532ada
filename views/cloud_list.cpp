#include "views/cloud_list.h"

#include "views/pieces.h"
#include "views/symbols.h"

#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <climits>

namespace views {

namespace {

constexpr int iconBox = 28;
constexpr int iconSide = 20;
constexpr int chevronSide = 12;
constexpr int chevronPad = 6; // around the chevron, all of it clickable
constexpr int gap = 12;       // between the parts of a row
constexpr int buttonGap = 8;  // between the text buttons
constexpr int buttonHeight = 26;

} // namespace

CloudDelegate::CloudDelegate(QObject* parent)
    : QStyledItemDelegate(parent), name_(textFont(TextStyle::body)),
      note_(textFont(TextStyle::callout)), size_(textFont(TextStyle::body, QFont::Medium)),
      button_(textFont(TextStyle::callout, QFont::Medium)) {}

QSize CloudDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // One height for every row, note or not, so the view needs no per-row measuring.
    return {200, rowHeight};
}

QRect CloudDelegate::chevronRect(const QRect& row) const {
    const int side = chevronSide + 2 * chevronPad;
    return {row.right() - padding - side + 1, row.center().y() - side / 2, side, side};
}

QRect CloudDelegate::buttonRect(const QRect& row, const QModelIndex& index, int which) const {
    const QStringList buttons = index.data(buttonsRole).toStringList();
    if (which < 0 || which >= buttons.size()) return {};
    const QFontMetrics fm(button_);
    int right = chevronRect(row).left() - buttonGap;
    for (int i = int(buttons.size()) - 1; i >= 0; --i) {
        const int w = fm.horizontalAdvance(buttons[i]) + 24;
        const QRect r(right - w, row.center().y() - buttonHeight / 2, w, buttonHeight);
        if (i == which) return r;
        right = r.left() - buttonGap;
    }
    return {};
}

void CloudDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const QRect row = option.rect;
    const QRect content = row.adjusted(padding, 0, -padding, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // Hairline along the bottom.
    p->fillRect(QRect(content.left(), row.bottom(), content.width(), 1), alpha(Qt::white, 0.08));

    // Icon in its box.
    const QRect box(content.left(), row.center().y() - iconBox / 2, iconBox, iconBox);
    const QColor tint = index.data(iconColourRole).value<QColor>();
    paintSymbol(*p, index.data(iconRole).toString(),
                QRectF(box).adjusted((iconBox - iconSide) / 2.0, (iconBox - iconSide) / 2.0,
                                     -(iconBox - iconSide) / 2.0, -(iconBox - iconSide) / 2.0),
                tint.isValid() ? tint : QColor(Qt::white));

    // Trailing side: chevron, then the text buttons, then the size.
    const QRect chevron = chevronRect(row);
    if (index.data(chevronRole).toBool()) {
        const bool down = pressed_ == -1 && pressedRow_ == index;
        paintSymbol(*p, QStringLiteral("chevron.right"),
                    QRectF(chevron).adjusted(chevronPad, chevronPad, -chevronPad, -chevronPad),
                    alpha(Qt::white, down ? 0.4 : 0.75));
    }
    const QStringList buttons = index.data(buttonsRole).toStringList();
    int sizeRight = chevron.left() - gap;
    p->setFont(button_);
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect b = buttonRect(row, index, i);
        if (i == 0) sizeRight = b.left() - gap;
        const bool down = pressed_ == i && pressedRow_ == index;
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(Qt::white, down ? 0.24 : 0.12));
        p->drawRoundedRect(QRectF(b), 7, 7);
        p->setPen(Qt::white);
        p->drawText(b, Qt::AlignCenter, buttons[i]);
    }
    const QString size = index.data(sizeRole).toString();
    const QFontMetrics sizeMetrics(size_);
    const int sizeWidth = sizeMetrics.horizontalAdvance(size);
    const QRect sizeBox(sizeRight - sizeWidth, row.top(), sizeWidth, row.height());
    p->setFont(size_);
    p->setPen(Qt::white);
    p->drawText(sizeBox, Qt::AlignVCenter | Qt::AlignRight, size);

    // Name over the note, both cut in the middle; the name alone sits centred.
    const int textLeft = box.right() + 1 + gap;
    const int textWidth = std::max(0, sizeBox.left() - gap - textLeft);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString note = index.data(noteRole).toString();
    const QFontMetrics nm(name_), om(note_);
    const int height = note.isEmpty() ? nm.height() : nm.height() + 2 + om.height();
    const int top = row.center().y() - height / 2;
    p->setFont(name_);
    p->setPen(Qt::white);
    p->drawText(QRect(textLeft, top, textWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(name, Qt::ElideMiddle, textWidth));
    if (!note.isEmpty()) {
        p->setFont(note_);
        p->setPen(alpha(Qt::white, 0.70));
        p->drawText(QRect(textLeft, top + nm.height() + 2, textWidth, om.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    om.elidedText(note, Qt::ElideMiddle, textWidth));
    }
    p->restore();
}

bool CloudDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    int part = -2;
    if (index.data(chevronRole).toBool() && chevronRect(option.rect).contains(at)) part = -1;
    const int count = int(index.data(buttonsRole).toStringList().size());
    for (int i = 0; i < count; ++i)
        if (buttonRect(option.rect, index, i).contains(at)) part = i;
    if (type != QEvent::MouseButtonRelease) {
        pressedRow_ = index;
        pressed_ = part;
        return part != -2;
    }
    const bool hit = part != -2 && part == pressed_ && pressedRow_ == index;
    pressed_ = -2;
    pressedRow_ = QPersistentModelIndex();
    if (!hit) return false;
    // The handler may replace the model's rows; nothing of `index` is used after this.
    if (part == -1)
        emit chevronClicked(index);
    else
        emit buttonClicked(index, part);
    return true;
}

bool CloudDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                              const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.data(chevronRole).toBool() &&
        chevronRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), index.data(chevronLabelRole).toString(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- UniformList ---

UniformList::UniformList(QWidget* parent) : QAbstractItemView(parent) {
    setVerticalScrollMode(ScrollPerPixel);
}

int UniformList::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformList::rowHeight() const {
    return CloudDelegate::rowHeight;
}

int UniformList::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect UniformList::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex()) return {};
    // 64-bit on the way: a million rows of 50 pass the range of int.
    const qint64 top = qint64(index.row()) * rowHeight() - verticalOffset();
    if (top > INT_MAX / 2 || top < INT_MIN / 2) return {};
    return {0, int(top), viewport()->width(), rowHeight()};
}

QModelIndex UniformList::indexAt(const QPoint& point) const {
    if (!model() || point.y() < 0) return {};
    const qint64 row = (qint64(point.y()) + verticalOffset()) / rowHeight();
    if (row >= rows()) return {};
    return model()->index(int(row), 0, rootIndex());
}

void UniformList::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    // The scroll range follows a new row count only at the next layout; do it now.
    executeDelayedItemsLayout();
    const int top = index.row() * rowHeight();
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(top);
        break;
    case PositionAtBottom:
        bar->setValue(top + rowHeight() - height);
        break;
    case PositionAtCenter:
        bar->setValue(top - (height - rowHeight()) / 2);
        break;
    case EnsureVisible:
        if (top < bar->value())
            bar->setValue(top);
        else if (top + rowHeight() > bar->value() + height)
            bar->setValue(top + rowHeight() - height);
        break;
    }
}

QModelIndex UniformList::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rows();
    if (count == 0) return {};
    const int page = std::max(1, viewport()->height() / rowHeight());
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(count - 1, row + 1);
        break;
    case MovePageUp:
        row = std::max(0, row - page);
        break;
    case MovePageDown:
        row = std::min(count - 1, std::max(0, row) + page);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    default:
        row = std::max(0, row);
        break;
    }
    return model()->index(row, 0, rootIndex());
}

void UniformList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    if (!selectionModel() || rows() == 0) return;
    const QRect r = rect.normalized();
    const QModelIndex first = indexAt(QPoint(0, std::max(0, r.top())));
    QModelIndex last = indexAt(QPoint(0, r.bottom()));
    if (!last.isValid()) last = model()->index(rows() - 1, 0, rootIndex());
    if (first.isValid()) selectionModel()->select(QItemSelection(first, last), flags);
}

QRegion UniformList::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0, rootIndex()));
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
    }
    return region;
}

void UniformList::updateGeometries() {
    const qint64 content = qint64(rows()) * rowHeight();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(rowHeight() / 2);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, int(std::clamp<qint64>(content - viewport()->height(), 0, INT_MAX)));
    QAbstractItemView::updateGeometries();
}

void UniformList::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

void UniformList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // After the removal, when the count is the new one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateGeometries();
            viewport()->update();
        },
        Qt::QueuedConnection);
}

void UniformList::paintEvent(QPaintEvent* e) {
    if (!model()) return;
    QPainter p(viewport());
    const QRect area = e->rect();
    const int count = rows();
    const qint64 offset = verticalOffset();
    // Only the rows that meet the area to paint.
    const int first = int(std::max<qint64>(0, (offset + area.top()) / rowHeight()));
    const int last = int(std::min<qint64>(count - 1, (offset + area.bottom()) / rowHeight()));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        option.state = QStyle::State_Enabled;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == currentIndex() && hasFocus()) option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&p, option, index);
    }
}

// --- CloudList ---

CloudList::CloudList(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 4);
    view_ = new UniformList(this);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setAutoFillBackground(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.28); border-radius: 4px;"
        " min-height: 28px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    delegate_ = new CloudDelegate(view_);
    view_->setItemDelegate(delegate_);
    grid->addWidget(view_, 0, 0);

    empty_ = new QLabel(this);
    empty_->setFont(textFont(TextStyle::body));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = empty_->palette();
    pal.setColor(QPalette::WindowText, alpha(Qt::white, 0.75));
    empty_->setPalette(pal);
    empty_->hide();
    grid->addWidget(empty_, 0, 0, Qt::AlignCenter);
}

void CloudList::setEmptyText(const QString& text) {
    empty_->setText(text);
    empty_->setVisible(!text.isEmpty());
}

void CloudList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(Qt::black, 0.20));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

} // namespace views
