// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The iCloud Drive section: how much of it is on this Mac, "Remove now" or "Stop",
// the automatic mode with its grace time, the warnings, the departure notice, the
// measured tree folder by folder, and the state of the last removal.

#include "core/node.h"
#include "core/outcome.h"
#include "model/model.h"
#include "views/line_list.h"
#include "views/section_view.h"

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace views {

class Spinner;
class Switch;

// The rows of one measured folder: its children in stored order, without ".DS_Store"
// and, when only local items are wanted, without those of no local bytes. Holds the
// tree, not a copy of its rows: the children are sorted largest local first, so the
// local ones are a prefix, and a folder holds at most one ".DS_Store" to step over.
// Each row is a Line with a "Finder" button and, for a folder, a chevron that opens it.
class CloudRows : public LineSource {
    Q_OBJECT
public:
    enum Role {
        iconRole = Qt::UserRole + 100, // the icon's symbol name
        chevronRole,                   // bool: the chevron works (a folder)
        chevronLabelRole,              // the chevron's accessible label and tooltip
        pathRole,
        keptRole,
    };

    explicit CloudRows(QObject* parent = nullptr);

    // Shows `folder`'s children (null: none); `tree` keeps the nodes alive; `last`
    // marks what its pass kept.
    void set(core::TreePtr tree, const core::Node* folder, bool onlyLocal,
             std::optional<core::Outcome> last);
    const core::Node* node(int row) const;

    // What "Finder" does with the row's path, and the chevron with the folder's name.
    std::function<void(const std::string& path)> reveal;
    std::function<void(const std::string& name)> open;

    int count() const override;
    QString name(int row) const override;
    QString note(int row) const override;
    QString size(int row) const override;
    QPixmap icon(int row) const override;
    std::vector<LineButton> buttons(int row) const override;
    void press(int row, int button) override;
    // The roles of LineSource and those above.
    QVariant data(const QModelIndex& index, int role) const override;

    // Whether a pass that kept `keptPaths` kept the item at `path`, or a folder above it.
    static bool kept(const std::string& path, const std::vector<std::string>& keptPaths);

private:
    bool isKept(const core::Node& n) const;

    core::TreePtr tree_;
    const core::Node* folder_ = nullptr;
    int count_ = 0;
    int skip_ = -1; // index among the children of the ".DS_Store" left out
    std::optional<core::Outcome> last_;
    QPixmap folderIcon_, docIcon_, pinIcon_;
};

class CloudView : public SectionView {
    Q_OBJECT
public:
    explicit CloudView(model::Model& m, QWidget* parent = nullptr);

    // The status line's text for the model's state.
    static QString status(const model::Model& m);

    bool onlyLocal() const { return onlyLocal_; }

    // --- the parts, for the tests ---
    QPushButton* removeButton() const { return remove_; }
    QPushButton* stopButton() const { return stop_; }
    Switch* autoSwitch() const { return auto_; }
    QComboBox* gracePicker() const { return grace_; }
    // The texts of the warnings on show, in order.
    QStringList warnings() const;
    QWidget* notice() const { return notice_; }
    QString noticeText() const;
    QPushButton* trashButton() const { return trash_; }
    QPushButton* okButton() const { return ok_; }
    // The location bar's buttons: the root first, then one per name of the path.
    QList<QPushButton*> crumbs() const { return crumbs_; }
    QCheckBox* onlyLocalBox() const { return onlyLocalBox_; }
    CloudRows* rows() const { return rows_; }
    QLabel* statusLabel() const { return status_; }
    Spinner* statusSpinner() const { return spinner_; }
    QPushButton* measureButton() const { return measure_; }

private:
    void buildHeader();
    void buildAutoPanel();
    void buildNotice();
    void buildLocationBar();
    void buildList();
    void buildStatusLine();

    void changed(model::Model::Field f) override;
    void updateHeader();
    void updateWarnings();
    void updateNotice();
    void updateCrumbs();
    // `keepPlace`: the same folder again (a new measurement), the list stays put.
    void updateRows(bool keepPlace);
    void updateStatus();
    void updateAuto();
    // One folder up, when not at the top.
    void goUp();

    bool onlyLocal_ = true;
    QPushButton* remove_;
    QPushButton* stop_;
    Switch* auto_;
    QComboBox* grace_;
    QVBoxLayout* warningsColumn_;
    QList<QWidget*> warningWidgets_;
    QWidget* notice_;
    QHBoxLayout* noticeRow_;
    QWidget* noticeWarning_ = nullptr;
    QPushButton* trash_;
    QPushButton* ok_;
    QHBoxLayout* crumbRow_;
    QList<QPushButton*> crumbs_;
    QList<QWidget*> crumbParts_;
    QCheckBox* onlyLocalBox_;
    CloudRows* rows_;
    Spinner* spinner_;
    QLabel* status_;
    QPushButton* measure_;
};

} // namespace views
