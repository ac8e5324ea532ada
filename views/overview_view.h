// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The smart-scan section: a headline and the line under it, the one orb that scans
// and, once something was found, cleans, and two cards that say what the scan found
// and let the user leave either kind out. Reads the model; every action is the model's.

#include "model/model.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace views {

class MainView;
class Orb;

class OverviewView : public QWidget {
    Q_OBJECT
public:
    explicit OverviewView(model::Model& m, QWidget* parent = nullptr);

    // Any long task runs: a smart scan, a smart clean or another section's operation,
    // or a removal pass.
    static bool active(const model::Model& m);
    // The large title and the line under it for the model's state.
    static QString headline(const model::Model& m);
    static QString detail(const model::Model& m);

    // --- the parts, for the tests ---
    QLabel* headlineLabel() const { return headline_; }
    QLabel* detailLabel() const { return detail_; }
    Orb* orb() const { return orb_; }
    // The two cards side by side; hidden without a scan result.
    QWidget* cards() const { return cards_; }
    QCheckBox* cloudBox() const { return cloudBox_; }
    QCheckBox* junkBox() const { return junkBox_; }
    QLabel* cloudBytes() const { return cloudBytes_; }
    QLabel* junkBytes() const { return junkBytes_; }
    QPushButton* cloudReview() const { return cloudReview_; }
    QPushButton* junkReview() const { return junkReview_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The orb whole within the height shown: on a short window the margins narrow
    // and the orb's halo gives way; the cards then come after it, by scrolling.
    void fit();
    void changed(model::Model::Field f);
    void refresh();
    // The orb offers the clean: a result with something to free.
    bool offersClean() const;
    QWidget* card(const QString& title, const QString& note, model::Section goesTo, QCheckBox*& box,
                  QLabel*& bytes, QPushButton*& review);

    model::Model& m_;
    QVBoxLayout* column_;
    QScrollArea* shownArea_ = nullptr; // where the section shows, scrolled when taller
    QLabel* headline_;
    QLabel* detail_;
    Orb* orb_;
    QWidget* cards_;
    QCheckBox* cloudBox_ = nullptr;
    QCheckBox* junkBox_ = nullptr;
    QLabel* cloudBytes_ = nullptr;
    QLabel* junkBytes_ = nullptr;
    QPushButton* cloudReview_ = nullptr;
    QPushButton* junkReview_ = nullptr;
};

// Plugs the overview and the iCloud Drive view into the window.
void installOverviewAndCloud(MainView& view);

} // namespace views
