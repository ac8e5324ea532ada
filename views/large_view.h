// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The large-files section: a start panel until the first search, then the files
// found, largest first, with "Finder" and "Trash" per file and a toggle that keeps
// only those not used for 6 months.

#include "large/bigfile.h"
#include "model/model.h"
#include "views/line_list.h"
#include "views/section_view.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;

namespace views {

// Rows over a list of findings that someone else keeps (the model's): nothing is
// copied per row but the positions the age filter keeps.
class LargeRows : public LineSource {
    Q_OBJECT
public:
    // 182 days: a file counts as unused when its last use lies before now minus this.
    static constexpr std::time_t sixMonths = 15724800;
    static bool unused(const large::BigFile& f, std::time_t now) {
        return f.used < now - sixMonths;
    }

    explicit LargeRows(QObject* parent = nullptr);
    // The findings to show, or none; the list must stay in place until the next call.
    // The age filter, when on, counts from `now`.
    void setFiles(const std::vector<large::BigFile>* files, std::time_t now);
    // Keeps only the files unused at `now` while on.
    void setOld(bool on, std::time_t now);
    bool old() const { return old_; }
    bool hasFiles() const { return files_ != nullptr; }
    const large::BigFile& file(int row) const;

    // What the buttons do; both get the row's file.
    std::function<void(const large::BigFile&)> reveal;
    std::function<void(const large::BigFile&)> trash;
    // Whether the file's move to the Trash runs now: its row says so, its Trash waits.
    std::function<bool(const large::BigFile&)> moving;

    int count() const override;
    QString name(int row) const override;
    QString note(int row) const override;
    QString size(int row) const override;
    QPixmap icon(int row) const override;
    std::vector<LineButton> buttons(int row) const override;
    void press(int row, int button) override;

private:
    void filter();
    const std::vector<large::BigFile>* files_ = nullptr;
    bool old_ = false;
    std::time_t now_ = 0;
    std::vector<int> kept_; // while old_: positions in files_
    std::string home_;
    bool greek_;
    QPixmap doc_, cloud_;
};

// Its list part (toggle, list, footer) is hidden until the first findings.
class LargeView : public SectionView {
    Q_OBJECT
public:
    explicit LargeView(model::Model& m, QWidget* parent = nullptr);
    QPushButton* searchAgain() const { return again_; }
    QCheckBox* oldToggle() const { return old_; }
    LargeRows* rows() const { return rows_; }

private:
    void changed(model::Model::Field f) override;
    void showState();
    QPushButton* again_;
    QCheckBox* old_;
    LargeRows* rows_;
};

} // namespace views
