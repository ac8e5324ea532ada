// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/section_view.h"

#include "views/control_access.h"
#include "views/line_list.h"
#include "views/pieces.h"
#include "views/section_style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace views {

// Assembles a section's page and swaps its start panel for its list. At first body_ is the page's
// own column and listPart_ the page itself; addStart() points both at an inner widget, so the list
// and the footnote must be added after it to be hidden with it. addList() reads the title that
// addHeader() stored, so the header comes first. Later, setListed() and showStart() make the swap.
SectionView::SectionView(model::Model& m, QWidget* parent)
    : QWidget(parent), m_(m), column_(sectionColumn(this)), body_(column_), listPart_(this) {}

void SectionView::addHeader(const QString& title, const QString& line, QWidget* action,
                            bool listedAction) {
    title_ = title;
    header_ = new Header(title, line, action, this);
    if (listedAction) action_ = action;
    column_->addWidget(header_);
}

void SectionView::addStart(const QString& icon, const QString& line, const QString& button,
                           std::function<void()> go) {
    start_ =
        new Start(icon, line, button, m_.busy(), styleOf(m_.section()).glow, std::move(go), this);
    column_->addWidget(start_, 1);
    listPart_ = new QWidget(this);
    body_ = sectionColumn(listPart_, false);
    column_->addWidget(listPart_, 1);
}

void SectionView::addList(LineSource* rows) {
    list_ = new LineList(rows, listPart_);
    // The list has no label of its own: the section's title names it.
    list_->view()->setAccessibleName(title_);
    body_->addWidget(list_, 1);
}

void SectionView::addFooter() {
    footer_ = footnote(listPart_);
    markResultLine(footer_);
    body_->addWidget(footer_);
}

// The first calls run before the connection and reach the derived class's changed(), so its
// widgets must already exist.
void SectionView::follow(std::initializer_list<model::Model::Field> first) {
    for (model::Model::Field f : first) changed(f);
    connect(&m_, &model::Model::changed, this, &SectionView::changed);
}

void SectionView::showStart(bool busy) {
    // Without a start panel nothing is swapped, and a listed action keeps its visibility.
    if (!start_) return;
    start_->setVisible(!listed_);
    start_->setBusy(busy);
    listPart_->setVisible(listed_);
    if (action_) action_->setVisible(listed_);
    // takeFocus() is asked only once listed; a section with a start panel needs its list by then.
    if (listed_ && start_->takeFocus()) list_->view()->setFocus(Qt::OtherFocusReason);
}

} // namespace views
