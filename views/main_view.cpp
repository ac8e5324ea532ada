// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/main_view.h"

#include "core/foundation.h"
#include "views/control_access.h"
#include "views/focus.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/section_style.h"
#include "views/symbols.h"
#include "views/welcome_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace views {

namespace {

using model::Section;

// Builds the window's content: a sidebar with one entry per section and the disk figures, beside a
// scroll area holding one page. A click on an entry only sets the model's section; the model's
// signal comes back through changed() to showSection, which swaps the page, moves the light and
// starts the fade. During a fade the old page's picture goes out on top while the backdrop blends
// from from_ to shown_, both following blend_. Pages come from the factories given to setView,
// with a plain title in their place until then. Entries and factories are indexed by the section's
// number.
constexpr int switchMillis = 500;

// Until the section views are plugged in: the section's title.
QWidget* placeholder(Section s) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(28, 12, 28, 28);
    auto* t = new QLabel(title(s), w);
    t->setFont(textFont(TextStyle::largeTitle, QFont::Bold));
    t->setObjectName(QStringLiteral("sectionTitle"));
    l->addWidget(t);
    l->addStretch(1);
    return w;
}

// The previous view's picture, fading out over the new one.
class Fading : public QWidget {
public:
    Fading(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
        // Clicks go through the picture to the new page, which can be used while the fade still
        // runs.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal o) {
        opacity_ = o;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        // Drawn from the corner without scaling, so the widget needs the old page's exact
        // geometry, which showSection gives it.
        p.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    qreal opacity_ = 1;
};

// The sidebar's black tint.
class Sidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), alpha(Qt::black, 0.22));
    }
};

} // namespace

// --- UsageBar ---

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(lq("Disk used", "Χρήση δίσκου"));
}

void UsageBar::setFigures(int64_t free, int64_t total) {
    // Sizes stay 64-bit: a progress bar's int range would overflow on real disks.
    const int64_t before = used_, beforeTotal = total_;
    total_ = total;
    // At least 1, so that fraction() does not divide by zero before a total is known.
    maximum_ = std::max<int64_t>(total, 1);
    // A total of 500 with 120 free gives 380 used. More free than total counts as 0 and not as a
    // negative number, and a negative free amount cannot push the result past the maximum.
    used_ = std::clamp<int64_t>(total > free ? total - free : 0, 0, maximum_);
    update();
    // Readers are told only about a real change. The total counts too, because valueText names
    // both.
    if (used_ != before || total_ != beforeTotal) tellValueChanged(this);
}

QString UsageBar::valueText() const {
    // Whole sentences with marks to fill in let each language keep its own word order. It uses
    // total_, not maximum_, so an unknown total is not read out as one byte.
    return lq("{used} of {total}", "{used} από {total}")
        .replace(QLatin1String("{used}"), sizeq(used_))
        .replace(QLatin1String("{total}"), sizeq(total_));
}

double UsageBar::fraction() const {
    return double(used_) / double(maximum_);
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    const qreal radius = r.height() / 2;
    p.setBrush(alpha(Qt::white, 0.18));
    p.drawRoundedRect(r, radius, radius);
    if (used_ > 0) {
        p.setBrush(Qt::white);
        // Never narrower than it is high, so a nearly empty disk still shows a round dot: 1% of a
        // bar 182 wide would be 1.82, and 6 is drawn.
        p.drawRoundedRect(
            QRectF(r.left(), r.top(), std::max(r.height(), r.width() * fraction()), r.height()),
            radius, radius);
    }
}

// --- SectionEntry ---

SectionEntry::SectionEntry(Section s, QWidget* parent) : QAbstractButton(parent), section_(s) {
    setFocusPolicy(Qt::ClickFocus);
    setText(title(s));
    setAccessibleName(title(s));
    setFont(textFont(TextStyle::body, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SectionEntry::setCurrent(bool on) {
    // showSection calls this on every entry, so this return keeps unchanged ones from being
    // announced.
    if (current_ == on) return;
    current_ = on;
    // One Tab stop for the sidebar: the current entry's.
    setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
    update();
    tellSelectionChanged(this);
}

QSize SectionEntry::sizeHint() const {
    return {182, fontMetrics().height() + 18};
}

void SectionEntry::keyPressEvent(QKeyEvent* e) {
    using model::allSections;
    // Taking the section's number as its position needs allSections to list the sections in number
    // order from 0.
    const int at = int(section_);
    const int last = int(std::size(allSections)) - 1;
    int to = -1;
    switch (e->key()) {
    case Qt::Key_Up:
        to = std::max(0, at - 1);
        break;
    case Qt::Key_Down:
        to = std::min(last, at + 1);
        break;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        to = 0;
        break;
    case Qt::Key_End:
    case Qt::Key_PageDown:
        to = last;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    default:
        QAbstractButton::keyPressEvent(e);
        return;
    }
    // At either end the key is used up without wrapping round: Up on the first entry gives 0 again
    // and nothing happens.
    if (to == at) return;
    // The entries are siblings in the sidebar's column, in section order.
    for (auto* other : parentWidget()->findChildren<SectionEntry*>(Qt::FindDirectChildrenOnly))
        if (int(other->section()) == to) {
            // The focus moves before the click, because the click leads to showSection, which
            // looks for the entry that has the focus.
            other->setFocus(Qt::TabFocusReason);
            other->click();
        }
}

void SectionEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (current_) {
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(Qt::white, 0.16));
        p.drawRoundedRect(r, 9, 9);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(Qt::white, 0.06));
        p.drawRoundedRect(r, 9, 9);
    }
    const QColor iconColour = current_ ? QColor(Qt::white) : styleOf(section_).glow;
    const qreal iconSide = 18;
    // The symbol, 18 wide, is centred in a column of 22 that starts at 12, so it begins at 14.
    paintSymbol(p, QString::fromLatin1(styleOf(section_).icon),
                QRectF(12 + (22 - iconSide) / 2, (r.height() - iconSide) / 2, iconSide, iconSide),
                iconColour);
    p.setPen(Qt::white);
    p.setFont(font());
    // The text starts at 12 + 22 + 8 = 42 and leaves 12 at the right; together these are the 54
    // taken off for cutting it. An entry 182 wide has 128 for its title.
    p.drawText(r.adjusted(12 + 22 + 8, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, int(r.width()) - 54));
}

// --- MainView ---

MainView::MainView(model::Model& m, QWidget* parent)
    : QWidget(parent), m_(m), still_(reduceMotion()), shown_(m.section()), from_(m.section()) {
    setPalette(darkPalette());
    setMinimumSize(960, 620);
    installControlAccess();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new Sidebar(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(14, 48, 14, 20);
    column->setSpacing(4);
    // The entries on a list of their own: for a reader, the list of the window's pages.
    auto* pages = new QWidget(sidebar);
    markPageList(pages, lq("Sections", "Ενότητες"));
    auto* pageColumn = new QVBoxLayout(pages);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(4);
    for (Section s : model::allSections) {
        auto* e = new SectionEntry(s, pages);
        entries_[size_t(s)] = e;
        connect(e, &QAbstractButton::clicked, this, [this, s] {
            // The model's section drives the view; a click on the current entry keeps it.
            if (s != m_.section()) m_.setSection(s);
        });
        pageColumn->addWidget(e);
    }
    column->addWidget(pages);
    column->addStretch(1);
    free_ = new QLabel(sidebar);
    free_->setFont(textFont(TextStyle::body, QFont::Medium));
    column->addWidget(free_);
    column->addSpacing(4);
    usage_ = new UsageBar(sidebar);
    column->addWidget(usage_);
    row->addWidget(sidebar);

    // On a screen too small for a section (a small one at a large scale) the section
    // scrolls rather than being cut off.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area itself is not a Tab stop; the keyboard goes straight to the controls of the
    // page.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    contentLayout_ = new QVBoxLayout(content_);
    // Leaves room at the top for the menu bar, which lies over the content and is in no layout.
    contentLayout_->setContentsMargins(0, topRoom, 0, 0);
    scroll->setWidget(content_);
    row->addWidget(scroll, 1);

    fade_ = new QVariantAnimation(this);
    fade_->setDuration(switchMillis);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        blend_ = v.toReal();
        // At a blend of 0.25 the old picture still has 0.75. The cast holds because showSection
        // puts only a Fading into fading_.
        if (auto* f = static_cast<Fading*>(fading_)) f->setOpacity(1 - blend_);
        update();
    });
    // Runs when a fade reaches its end, not when showSection stops one halfway, which is why
    // showSection deletes the picture itself.
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        blend_ = 1;
        delete fading_;
        fading_ = nullptr;
        update();
    });

    for (Section s : model::allSections) entries_[size_t(s)]->setCurrent(s == shown_);
    page_ = placeholder(shown_);
    contentLayout_->addWidget(page_);
    updateFigures();
    // Connected once the entries, the page and the figures exist, since changed() uses them all.
    connect(&m_, &model::Model::changed, this, &MainView::changed);
    ring_ = new FocusRing(this);
}

void MainView::setView(Section s, Factory make) {
    // For a section that is not on show, the factory is only kept; showSection calls it on each
    // visit, so a page is built anew every time.
    factories_[size_t(s)] = std::move(make);
    if (s != shown_) return;
    // Replace what shows now, without animation.
    QWidget* next = factories_[size_t(s)](m_);
    delete contentLayout_->replaceWidget(page_, next); // the old layout item is ours
    // Deleted at once, unlike in showSection, so setView must not be called from a handler of the
    // page that is showing.
    delete page_;
    page_ = next;
}

void MainView::setMenuBar(QMenuBar* bar) {
    menuBar_ = bar;
    bar->setParent(this);
    // Keeps the bar inside the window on desktops that would move it to a shared menu bar.
    bar->setNativeMenuBar(false);
    bar->setAutoFillBackground(false);
    bar->setStyleSheet(QStringLiteral(
        "QMenuBar { background: transparent; color: rgba(255,255,255,0.85); padding: 4px 8px; }"
        "QMenuBar::item { background: transparent; padding: 4px 10px; border-radius: 6px; }"
        "QMenuBar::item:selected { background: rgba(255,255,255,0.14); }"));
    // No layout places the bar, so its geometry is set here and again at each resize.
    bar->setGeometry(0, 0, width(), bar->sizeHint().height());
    bar->raise();
    // setParent hides a widget, so it has to be shown again.
    bar->show();
}

QString MainView::freeText() const {
    return free_->text();
}

bool MainView::animating() const {
    return fade_->state() == QAbstractAnimation::Running;
}

void MainView::changed(model::Model::Field f) {
    using F = model::Model::Field;
    if (f == F::section)
        showSection(m_.section());
    else if (f == F::free || f == F::total)
        updateFigures();
    else if (f == F::welcome)
        updateSheet();
}

void MainView::showSection(Section s) {
    if (s == shown_) return;
    // The keyboard goes with the lit entry when it was in the sidebar.
    const bool focusInSidebar = std::any_of(entries_.begin(), entries_.end(),
                                            [](SectionEntry* e) { return e->hasFocus(); });
    // The new entry is lit before it gets the focus below, so by then it is already the sidebar's
    // Tab stop.
    for (Section e : model::allSections) entries_[size_t(e)]->setCurrent(e == s);
    if (focusInSidebar) entries_[size_t(s)]->setFocus(Qt::OtherFocusReason);

    const bool animate = !still_ && isVisible();
    if (animate) {
        // A switch during a running fade drops the earlier picture and starts over from the page
        // that is showing now.
        fade_->stop();
        delete fading_;
        // The old view's picture stays on top and fades out while the new one is in.
        fading_ = new Fading(page_->grab(), content_);
        fading_->setGeometry(page_->geometry());
    }
    from_ = shown_;
    shown_ = s;
    // A control of the old view that had the focus ("Review") goes with it: the
    // keyboard goes on from the new section's entry.
    const bool focusInPage = page_->isAncestorOf(QApplication::focusWidget());
    QWidget* next = factories_[size_t(s)] ? factories_[size_t(s)](m_) : placeholder(s);
    delete contentLayout_->replaceWidget(page_, next); // the old layout item is ours
    // Later, not now: the change may come from a button on the old view itself (the
    // overview's "Review"), which is still inside its click when this runs.
    page_->hide();
    page_->deleteLater();
    page_ = next;
    page_->show();
    if (focusInPage) entries_[size_t(s)]->setFocus(Qt::OtherFocusReason);
    if (animate) {
        fading_->show();
        // The new page joined content_ after the picture and would cover it.
        fading_->raise();
        // Set before the start, so a repaint in between already shows the old backdrop.
        blend_ = 0;
        fade_->start();
    } else {
        blend_ = 1;
    }
    update();
}

void MainView::updateFigures() {
    const QString free = sizeq(m_.free());
    free_->setText(lq("{free} free", "{free} ελεύθερα").replace(QLatin1String("{free}"), free));
    usage_->setFigures(m_.free(), m_.total());
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area(rect());
    // The old backdrop is painted in full and the new one over it with the blend as its opacity:
    // at 0.25 a quarter of the new one shows. After the fade only the new one is painted.
    if (blend_ < 1) paintBackdrop(p, area, from_);
    paintBackdrop(p, area, shown_, blend_ < 1 ? blend_ : 1.0);
}

void MainView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Resizes can come before setMenuBar has been called.
    if (menuBar_) menuBar_->setGeometry(0, 0, width(), menuBar_->sizeHint().height());
}

void MainView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // After the window is up, so that the sheet has a window to sit on.
    QTimer::singleShot(0, this, &MainView::updateSheet);
}

// Brings the sheet in line with the model and may be called any number of times. It opens one when
// welcome is set and the window is up, opens it again if it was hidden meanwhile, and ends it when
// welcome is cleared. While the window is hidden nothing opens; showEvent asks again.
void MainView::updateSheet() {
    if (m_.welcome()) {
        if (!sheet_ && isVisible()) {
            sheet_ = new WelcomeView(m_, window());
            sheet_->open();
        } else if (sheet_ && isVisible() && !sheet_->isVisible()) {
            sheet_->open();
        }
        return;
    }
    if (sheet_) {
        sheet_->finish();
        // Deleted later, since the change may come from the sheet itself, which is given the
        // model. The pointer is cleared at once, so a later welcome gets a new sheet.
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
}

} // namespace views
