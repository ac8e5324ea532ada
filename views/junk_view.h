// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary-files section: the cleanup catalogue with an "Empty" button per
// entry, then the view-only places with "Finder", and the last emptying's result.
// Measures every entry and place each time it comes on screen.

#include "model/model.h"
#include "views/line_list.h"
#include "views/section_view.h"

#include <vector>

class QLabel;
class QPushButton;

namespace views {

// The catalogue entries, the "View only" heading, then the places.
class JunkRows : public LineSource {
    Q_OBJECT
public:
    explicit JunkRows(model::Model& m, QObject* parent = nullptr);
    // Reads the model's lists again and asks again which owning apps run.
    void reload();
    // The row of the "View only" heading.
    int headingRow() const { return heading_; }

    int count() const override;
    QString name(int row) const override;
    QString note(int row) const override;
    QString size(int row) const override;
    QPixmap icon(int row) const override;
    std::vector<LineButton> buttons(int row) const override;
    void press(int row, int button) override;
    std::span<const int> headings() const override { return {&heading_, 1}; }

private:
    bool running(int row) const;
    model::Model& m_;
    std::vector<char> running_; // per catalogue entry, as of the last reload
    int heading_ = 0;           // after the catalogue entries
    int counted_ = -1;
    QPixmap wind_, folder_;
};

class JunkView : public SectionView {
    Q_OBJECT
public:
    explicit JunkView(model::Model& m, QWidget* parent = nullptr);
    JunkRows* rows() const { return rows_; }
    QPushButton* measureButton() const { return measure_; }
    // The last emptying's result, under the list.
    QLabel* message() const { return footer(); }

protected:
    void showEvent(QShowEvent*) override;

private:
    void changed(model::Model::Field f) override;
    JunkRows* rows_;
    QPushButton* measure_;
};

} // namespace views
