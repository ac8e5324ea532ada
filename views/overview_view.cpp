// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/overview_view.h"

#include "core/foundation.h"
#include "views/cloud_view.h"
#include "views/main_view.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/section_style.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace views {

namespace {

using Field = model::Model::Field;
using model::Section;

// Kept on the four sides of the column while the window has room; fit() also takes it twice off
// the width when it works out how the texts wrap.
constexpr int margin = 36;
constexpr int shortMargin = 0; // the window keeps its own room above the page

} // namespace

// One answer from the model's three flags. refresh() turns the orb and disables the cards on it.
bool OverviewView::active(const model::Model& m) {
    return m.scanning() || m.busy() || m.working();
}

// The order of the tests decides. A running scan hides an earlier result, and a result hides the
// message of an earlier clean, so "All done" needs a message and no result. A result with 0 bytes
// reclaimable reads "Nothing to clean".
QString OverviewView::headline(const model::Model& m) {
    if (m.scanning()) return lq("Looking around…", "Ψάχνω…");
    if (m.found() && m.reclaimable() <= 0)
        return lq("Nothing to clean", "Δεν υπάρχει κάτι για καθάρισμα");
    if (m.found()) return lq("This can go", "Αυτά μπορούν να φύγουν");
    if (!m.smartMessage().empty()) return lq("All done", "Έτοιμο");
    return lq(platform::Text::overviewTitle);
}

// Progress comes first, so a removal pass shows its current line even while a result is still
// held. The message of the last clean shows only once there is no result.
QString OverviewView::detail(const model::Model& m) {
    if (m.working()) return shownq(m.progress());
    if (m.found())
        return lq("Nothing is removed until you confirm.",
                  "Δεν αφαιρείται τίποτα πριν το επιβεβαιώσεις.");
    if (!m.smartMessage().empty()) return shownq(m.smartMessage());
    return lq("Finds iCloud Drive copies and temporary files you can do without.",
              "Βρίσκει αντίγραφα του iCloud Drive και προσωρινά αρχεία που δεν χρειάζεσαι.");
}

// Builds the column from top to bottom with empty texts and leaves it to refresh() to fill them.
// The headline, the detail line, the orb and the cards must all exist before that call, since
// refresh() and the fit() inside it use them without a check.
OverviewView::OverviewView(model::Model& m, QWidget* parent) : QWidget(parent), m_(m) {
    auto* column = column_ = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    column->addStretch(1);

    headline_ = label(QString(), textFont(TextStyle::largeTitle, QFont::Bold), Qt::white, this);
    headline_->setAlignment(Qt::AlignCenter);
    headline_->setWordWrap(true);
    column->addWidget(headline_);
    column->addSpacing(8);
    detail_ = label(QString(), textFont(TextStyle::body), alpha(Qt::white, 0.78), this);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    column->addWidget(detail_);
    // The orb's square leaves room for its halo: part of the 30 between the parts.
    column->addSpacing(6);

    orb_ = new Orb(
        QString(), QString(), false, styleOf(Section::overview).glow,
        [this] {
            // Decided at the moment of the click from the model, not when the orb is made, so one
            // action serves both of the orb's titles.
            if (offersClean())
                m_.smartClean();
            else
                m_.smartScan();
        },
        this);
    column->addWidget(orb_, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    cards_ = new QWidget(this);
    cards_->setMaximumWidth(600);
    cards_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* cardRow = new QHBoxLayout(cards_);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(14);
    cardRow->addWidget(card(QStringLiteral("iCloud Drive"), lq(platform::Text::overviewCloudDetail),
                            Section::cloud, cloudBox_, cloudBytes_, cloudReview_));
    cardRow->addWidget(
        card(lq("Temporary files", "Προσωρινά αρχεία"),
             lq("Rebuilt by the apps when needed", "Ξαναφτιάχνονται όταν χρειαστούν"),
             Section::junk, junkBox_, junkBytes_, junkReview_));
    // clicked comes from the user's own clicks and not from setChecked(), so refresh() can set the
    // boxes from the model without writing back to it. The connections follow the card() calls
    // because those fill in the box pointers.
    connect(cloudBox_, &QCheckBox::clicked, this, [this](bool on) { m_.setUseCloud(on); });
    connect(junkBox_, &QCheckBox::clicked, this, [this](bool on) { m_.setUseJunk(on); });
    // Centred, as wide as 600 allows.
    auto* cardLine = new QHBoxLayout;
    cardLine->addStretch(0);
    cardLine->addWidget(cards_, 1);
    cardLine->addStretch(0);
    column->addLayout(cardLine);
    column->addStretch(1);

    // The first fill is done by hand; from then on the model's change signal drives the view.
    refresh();
    connect(&m_, &model::Model::changed, this, &OverviewView::changed);
}

// Builds one card and hands its changing parts back through the three reference parameters, so the
// constructor can use them as soon as this returns. The content starts without a parent and gets
// one when the Panel puts it in its layout.
QWidget* OverviewView::card(const QString& title, const QString& note, Section goesTo,
                            QCheckBox*& box, QLabel*& bytes, QPushButton*& review) {
    auto* content = new QWidget;
    // Panel gives its full width only to content whose policy expands; without this the card's
    // content would stay at its size hint on the left.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    box = new CheckBox(title, content);
    box->setFont(textFont(TextStyle::body, QFont::DemiBold));
    column->addWidget(box);
    bytes = label(QString(), textFont(TextStyle::title2, QFont::Bold), Qt::white, content);
    column->addWidget(bytes);
    QLabel* n = label(note, textFont(TextStyle::callout), alpha(Qt::white, 0.75), content);
    n->setWordWrap(true);
    column->addWidget(n);
    review = new RowButton(lq("Review", "Δες τι είναι"), content);
    // Two buttons of one text: a reader hears whose card each is.
    review->setAccessibleName(review->text() + QStringLiteral(": ") + title);
    connect(review, &QPushButton::clicked, this, [this, goesTo] { m_.setSection(goesTo); });
    column->addWidget(review, 0, Qt::AlignLeft);
    return new Panel(content);
}

// A new width can wrap the two texts differently and so change the height left for the orb.
void OverviewView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fit();
}

// The view can be made without a parent, so the scroll area is looked for when it is shown, by
// walking up to the nearest one. Once found it is kept and the search is not repeated; if there is
// none, the next show tries again.
void OverviewView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (shownArea_) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            shownArea_ = area;
            area->viewport()->installEventFilter(this);
            break;
        }
    fit();
}

// The viewport can change height without this view being resized, so its resizes are watched too.
// The event is passed on, not swallowed.
bool OverviewView::eventFilter(QObject* watched, QEvent* e) {
    if (shownArea_ && watched == shownArea_->viewport() && e->type() == QEvent::Resize) fit();
    return QWidget::eventFilter(watched, e);
}

// Chooses the margins and the orb's height for the room shown. With 60 taken above the orb, the
// full layout needs 36 + 60 + 300 = 396. A room of 350 drops the edge to 0 and gives the orb 290;
// a room of 200 would leave 140, so the orb stays at its least, 170, and the rest is reached by
// scrolling.
void OverviewView::fit() {
    // The height shown below this view's top in the scrolled area.
    const int room =
        shownArea_ && shownArea_->widget()
            ? shownArea_->viewport()->height() - mapTo(shownArea_->widget(), QPoint()).y()
            : 0;
    // The texts' width as it is with the scroll bar shown, whether it is or not: a
    // choice that made the bar come or go would change the width and so the choice.
    QScrollBar* bar = shownArea_ ? shownArea_->verticalScrollBar() : nullptr;
    // With a bar 14 wide, a view of 700 without it and one of 686 beside it both give a text width
    // of 614.
    const int barRoom = bar && !bar->isVisible() ? bar->sizeHint().width() : 0;
    const int w = std::max(1, width() - barRoom - 2 * margin);
    // What stands above the orb: the headline, the line under it and their gaps.
    const int above = headline_->heightForWidth(w) + 8 + detail_->heightForWidth(w) + 6;
    int edge = margin, orb = Orb::side();
    // Without a scroll area room is 0, which means unknown, and the full margins and orb are kept.
    if (room > 0 && edge + above + orb > room) {
        edge = shortMargin;
        orb = std::clamp(room - edge - above, Orb::leastHeight(), Orb::side());
    }
    // Margins and height are written only when they differ, so a fit() that changes nothing sets
    // off no new layout pass.
    if (column_->contentsMargins().top() != edge)
        column_->setContentsMargins(margin, edge, margin, edge);
    if (orb_->height() != orb || orb_->minimumHeight() != orb) orb_->setFixedHeight(orb);
}

// A result that frees 0 bytes does not count, so the orb then offers a new scan.
bool OverviewView::offersClean() const {
    return m_.found() && m_.reclaimable() > 0;
}

// Progress can change very often, so it takes the short path and leaves the orb and the cards
// alone. The fields listed below it redo the whole view; other fields are ignored.
void OverviewView::changed(Field f) {
    switch (f) {
    case Field::progress:
        // One line per removed file: only the detail reads it.
        detail_->setText(detail(m_));
        fit();
        break;
    case Field::scanning:
    case Field::busy:
    case Field::working:
    case Field::found:
    case Field::junk:
    case Field::smartMessage:
    case Field::useCloud:
    case Field::useJunk:
        refresh();
        break;
    default:
        break;
    }
}

void OverviewView::refresh() {
    const bool busy = active(m_);
    headline_->setText(headline(m_));
    detail_->setText(detail(m_));
    // Must follow the new texts, whose wrapped heights it measures.
    fit();

    // Clean while there is something to free, otherwise Scan; while a task runs the
    // orb turns and takes no clicks.
    const bool clean = offersClean();
    orb_->setTitle(clean ? (busy ? lq("Cleaning", "Καθαρίζει") : lq("Clean", "Καθάρισε"))
                         : (busy ? lq("Working", "Δουλεύει") : lq("Scan", "Σάρωση")));
    // An empty number makes the orb draw its cloud symbol instead.
    orb_->setNumber(clean ? sizeq(m_.reclaimable()) : QString());
    if (orb_->active() != busy) orb_->setActive(busy);

    cards_->setVisible(m_.found().has_value());
    // Keeps the choices and the review buttons from being used while a task runs.
    cards_->setEnabled(!busy);
    // The lines below read through found(), so they need a result. Without one the cards are
    // hidden and their old figures don't show.
    if (!m_.found()) return;
    // Setting the boxes from the model sends no signal to anyone listening to them.
    const QSignalBlocker c(cloudBox_), j(junkBox_);
    cloudBox_->setChecked(m_.useCloud());
    junkBox_->setChecked(m_.useJunk());
    cloudBytes_->setText(sizeq(m_.found()->freed));
    junkBytes_->setText(sizeq(m_.junkBytes()));
}

// The factories keep nothing and make each view without a parent; the window's content area takes
// it over.
void installOverviewAndCloud(MainView& view) {
    view.setView(Section::overview, [](model::Model& m) { return new OverviewView(m); });
    view.setView(Section::cloud, [](model::Model& m) { return new CloudView(m); });
}

} // namespace views
