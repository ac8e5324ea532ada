#pragma once
// The apps section: a start panel until the first listing, then the installed
// applications with size and last use, a search field and "Uninstall" per app.

#include "apps/installed.h"
#include "model/model.h"
#include "views/line_list.h"

#include <QCache>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;

namespace views {

class Start;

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

class AppsView : public QWidget {
    Q_OBJECT
public:
    explicit AppsView(model::Model& m, QWidget* parent = nullptr);
    Start* start() const { return start_; }
    QWidget* listPart() const { return listPart_; }
    QLineEdit* search() const { return search_; }
    LineList* list() const { return list_; }
    AppRows* rows() const { return rows_; }
    QLabel* footer() const { return footer_; }

private:
    void changed(model::Model::Field f);
    void showState();
    model::Model& m_;
    QLineEdit* search_;
    Start* start_;
    QWidget* listPart_;
    AppRows* rows_;
    LineList* list_;
    QLabel* footer_;
    bool listed_ = false; // the list layout stays once the first inventory came
};

} // namespace views
