#include "model/model.h"

#include "core/foundation.h"
#include "platform/system.h"

#include <QMetaObject>
#include <QPointer>
#include <QRunnable>

namespace model {

namespace {

constexpr int timerSeconds = 600;

// QThread priorities are only hints on Linux; they order queued work in the pool.
constexpr int userInitiated = 2;
constexpr int utility = 0;

std::optional<bool> storedBool(platform::System& sys, const char* key) {
    auto v = sys.defaultsValue(key);
    if (v && v->kind == platform::PrefValue::Kind::boolean) return v->b;
    return std::nullopt;
}

std::optional<int64_t> storedInt(platform::System& sys, const char* key) {
    auto v = sys.defaultsValue(key);
    if (v && v->kind == platform::PrefValue::Kind::integer) return v->i;
    return std::nullopt;
}

} // namespace

Model::Model(platform::System& sys, platform::Desktop& desktop, QObject* parent)
    : QObject(parent), sys_(sys), desktop_(desktop) {
    const core::Disk d = core::disk();
    free_ = d.free;
    total_ = d.total;
    optimize_ = core::optimizeOn(sys_);
    welcome_ = !storedBool(sys_, "welcomed").value_or(false);
    auto_ = storedBool(sys_, "auto").value_or(false);
    grace_ = storedInt(sys_, "grace").value_or(3600);
}

Model::~Model() { pool_.waitForDone(); }

template <class R>
void Model::background(std::function<R()> work, std::function<void(R)> then, int priority) {
    QPointer<Model> self(this);
    pool_.start(
        [self, work = std::move(work), then = std::move(then), this]() mutable {
            R result = work();
            // Queued to the model's thread; dropped if the model is gone by then.
            QMetaObject::invokeMethod(
                this,
                [self, then = std::move(then), result = std::move(result)]() mutable {
                    if (self) then(std::move(result));
                },
                Qt::QueuedConnection);
        },
        priority);
}

const core::Node* Model::current() const {
    if (!root_) return nullptr;
    const core::Node* node = &root_->root();
    for (const std::string& name : path_) {
        const core::Node* next = nullptr;
        for (const core::Node& c : node->children())
            if (c.name() == name) {
                next = &c;
                break;
            }
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

void Model::start() {
    timer_ = new QTimer(this);
    timer_->setInterval(timerSeconds * 1000);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (auto_) clean(grace_);
    });
    timer_->start();
    if (welcome_) return;
    if (!auto_) {
        rescan();
        return;
    }
    if (!desktop_.loginItemEnabled()) setLogin(true);
    clean(grace_);
}

void Model::rescan() {
    if (measuring_) return;
    assign(measuring_, true, Field::measuring);
    readable_ = sys_.canOpenDir(core::cloudRoot());
    emit changed(Field::readable);
    background<core::TreePtr>([] { return core::scan(core::cloudRoot()); },
                              [this](core::TreePtr tree) {
                                  assign(root_, std::move(tree), Field::root);
                                  const core::Disk d = core::disk();
                                  assign(free_, d.free, Field::free);
                                  assign(total_, d.total, Field::total);
                                  assign(optimize_, core::optimizeOn(sys_), Field::optimize);
                                  assign(measuring_, false, Field::measuring);
                                  onChange();
                              },
                              userInitiated);
}

void Model::clean(int64_t grace) {
    if (working_) return;
    QMetaObject::invokeMethod(
        this, [this, grace] { cleanAndWait(grace, [] {}); }, Qt::QueuedConnection);
}

void Model::cleanAndWait(int64_t, std::function<void()> done) {
    // The removal pass is connected once the eviction engine is in.
    done();
}

void Model::halt() {}

void Model::setAuto(bool on) {
    assign(auto_, on, Field::autoMode);
    sys_.setDefaultsValue("auto", platform::PrefValue::ofBool(on));
    setLogin(on);
    if (on) clean(grace_);
}

void Model::setGrace(int64_t seconds) {
    assign(grace_, seconds, Field::grace);
    sys_.setDefaultsValue("grace", platform::PrefValue::ofInt(seconds));
}

void Model::setLogin(bool on) {
    if (on) {
        if (auto err = desktop_.registerLoginItem())
            assign(loginError_,
                   core::L("Could not add the login item: ", "Δεν μπήκε στα Login Items: ") +
                       err->description,
                   Field::loginError);
        else
            assign(loginError_, std::string(), Field::loginError);
        return;
    }
    // A failed unregistering is not reported.
    (void)desktop_.unregisterLoginItem();
    assign(loginError_, std::string(), Field::loginError);
}

void Model::finishWelcome(bool autoMode, bool warnings) {
    sys_.setDefaultsValue("welcomed", platform::PrefValue::ofBool(true));
    assign(welcome_, false, Field::welcome);
    if (warnings) desktop_.requestNotificationAuthorization();
    if (autoMode == auto_) rescan();
    else setAuto(autoMode);
}

bool Model::confirm(const std::string& title, const std::string& text, const std::string& button,
                    bool critical) {
    platform::Alert a;
    a.message = title;
    a.informative = text;
    const std::string cancel = core::L("Cancel", "Άκυρο");
    if (critical) {
        a.style = platform::Alert::Style::critical;
        a.buttons = {cancel, button};
        return desktop_.runAlert(a) == platform::firstButton + 1;
    }
    a.style = platform::Alert::Style::informational;
    a.buttons = {button, cancel};
    return desktop_.runAlert(a) == platform::firstButton;
}

} // namespace model
