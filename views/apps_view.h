// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The apps section: a start panel until the first listing, then the installed
// applications with size and last use, a search field and "Uninstall" per app.

#include "apps/installed.h"
#include "model/model.h"
#include "views/line_list.h"
#include "views/section_view.h"

#include <QCache>

#include <functional>
#include <vector>

class QLineEdit;

namespace views {

// Rows over a list of applications that someone else keeps (the model's): nothing
// is copied per row but the positions a search keeps; icons are read for the rows
// drawn and a few hundred are kept.
class AppRows : public LineSource {
    Q_OBJECT
public:
    explicit AppRows(QObject* parent = nullptr);
    // The applications to show, or none; the list must stay in place until the next call.
    void setApps(const std::vector<apps::InstalledApp>* list);
    // Keeps only the apps whose name contains the text, ignoring case and accents.
    void setQuery(const QString& query);
    // While busy no app can be uninstalled.
    void setBusy(bool busy);
    const apps::InstalledApp& app(int row) const;
    bool hasApps() const { return apps_ != nullptr; }

    // What "Uninstall" does with the row's app.
    std::function<void(const apps::InstalledApp&)> uninstall;
    // Whether the app is being uninstalled now: its row says so.
    std::function<bool(const apps::InstalledApp&)> leaving;

    int count() const override;
    QString name(int row) const override;
    QString note(int row) const override;
    QString size(int row) const override;
    QPixmap icon(int row) const override;
    std::vector<LineButton> buttons(int row) const override;
    void press(int row, int button) override;

private:
    void filter();
    const std::vector<apps::InstalledApp>* apps_ = nullptr;
    QString query_;         // folded
    std::vector<int> kept_; // while searching: positions in apps_
    bool busy_ = false;
    bool greek_;
    mutable QCache<QString, QPixmap> icons_;
    QPixmap generic_;
};

class AppsView : public SectionView {
    Q_OBJECT
public:
    explicit AppsView(model::Model& m, QWidget* parent = nullptr);
    QLineEdit* search() const { return search_; }
    AppRows* rows() const { return rows_; }

private:
    void changed(model::Model::Field f) override;
    void showState();
    QLineEdit* search_;
    AppRows* rows_;
};

} // namespace views
