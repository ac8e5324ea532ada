// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame every list section of the window shares: a header (title, a line under
// it, an action at its right), the rows in a LineList, a footnote under them, an
// optional start panel that stands in for the list until the first listing, and
// the model's change signal wired to changed(). A new section derives from it,
// makes its rows and its action, and says what each change of the model means.

#include "model/model.h"

#include <QWidget>

#include <functional>
#include <initializer_list>

class QLabel;
class QVBoxLayout;

namespace views {

class Header;
class LineList;
class LineSource;
class Start;

class SectionView : public QWidget {
    Q_OBJECT
public:
    Header* header() const { return header_; }
    LineList* list() const { return list_; }
    // The footnote under the list; null for a section without one.
    QLabel* footer() const { return footer_; }
    // The start panel; null for a section without one.
    Start* start() const { return start_; }
    // What stands in the start panel's place once listed (the list, the footnote and
    // what goes above the list); the section itself when it has no start panel.
    QWidget* listPart() const { return listPart_; }

protected:
    SectionView(model::Model& m, QWidget* parent);

    // The header across the top: title, line and the action at its right (or none).
    // With listedAction, the action shows only once the section is listed.
    void addHeader(const QString& title, const QString& line, QWidget* action,
                   bool listedAction = false);
    // A start panel until the first listing: an icon, a line, a button that calls go.
    // What is added after it goes into the list part, hidden until listed.
    void addStart(const QString& icon, const QString& line, const QString& button,
                  std::function<void()> go);
    // Where the section's own widgets go: the list part's column (after addStart) or
    // the section's.
    QVBoxLayout* body() const { return body_; }
    // The list over rows, taking the height there is.
    void addList(LineSource* rows);
    // The footnote under the list.
    void addFooter();

    // Calls changed() for each of first now, and then on every change of the model.
    void follow(std::initializer_list<model::Model::Field> first);
    virtual void changed(model::Model::Field f) = 0;

    // A first listing came: from now on the list part stands in the start panel's place.
    void setListed() { listed_ = true; }
    // The start panel (its spinner while busy) until listed, then the list part and
    // the header's listed action; the keyboard's focus goes on to the list when the
    // start button had it.
    void showStart(bool busy);

    model::Model& m_;

private:
    QVBoxLayout* column_;
    QVBoxLayout* body_;
    QString title_;
    Header* header_ = nullptr;
    QWidget* action_ = nullptr; // shown once listed
    Start* start_ = nullptr;
    QWidget* listPart_;
    LineList* list_ = nullptr;
    QLabel* footer_ = nullptr;
    bool listed_ = false;
};

} // namespace views
