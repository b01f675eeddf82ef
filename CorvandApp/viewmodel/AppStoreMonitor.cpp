// Keep watch: the live monitor loop, sleep and wake, mounts, drive ejects and the space watcher.
//
// The loop runs only while somebody looks (the tray panel is open, or the main window shows Monitor): each cycle
// takes one reading on the monitor worker, publishes it on the GUI thread, then waits 2 s before the next. A cycle
// carries the loop's token; stopping clears the token, so a reading that arrives after a stop (or after a restart,
// which takes a new token) is dropped. The first reading of each run asks for fresh baselines, so it shows 0 % and
// no network rate. A reading that throws is published as a reading with every source unavailable, and the next
// cycle follows as usual. The space watcher posts at most one notification per check, and only a notification the service
// accepted is remembered ("lastLowSpaceAlert" and friends): a refused one is tried again at the next check.

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QSocketNotifier>

#include "cleanup/ItemSize.h"
#include "common/Paths.h"
#include "concurrency/GuiHop.h"
#include "trash/TrashFolder.h"
#include "viewmodel/AppStore.h"
#include "viewmodel/DriveEjector.h"
#include "viewmodel/SpaceNotifier.h"

namespace vellumin {

using namespace corvand;

namespace {

void append(Published<std::vector<double>>& series, std::vector<double>& values) {
    if (values.size() > AppStore::kHistoryLength)
        values.erase(values.begin(), values.end() - static_cast<ptrdiff_t>(AppStore::kHistoryLength));
    series.set(std::move(values));
}

struct Reading {
    MonitorSample sample;
    MemoryPressure pressure = MemoryPressure::unknown;
};

} // namespace

void AppStore::installMonitor(Options& options) {
    monitorWorker_ = std::make_unique<SerialWorker>();
    spaceWorker_ = std::make_unique<SerialWorker>();
    SamplerSource source = options.samplerSource ? std::move(*options.samplerSource) : SamplerSource{};
    monitorRoots_ = source.roots;
    monitorListsVolumes_ = source.listVolumes;
    sampler_ = std::make_shared<SystemSampler>(std::move(source));
    monitorTimer_.setSingleShot(true);
    monitorTimer_.setInterval(options.monitorPeriod);
    connect(&monitorTimer_, &QTimer::timeout, this, [this] {
        if (monitorTask_) monitorCycle(monitorTask_, false);
    });
    spaceCheckPeriod_ = options.spaceCheckPeriod;
    firstSpaceCheck_ = options.firstSpaceCheck;
    clock_ = std::move(options.clock);
    trashPath_ = std::move(options.trashPath);
    notifier_ = std::move(options.notifier);
    ejector_ = std::move(options.ejector);
    ejectableDrives_ = std::move(options.ejectableDrives);
    ejectLimit_ = options.ejectLimit;
    connect(this, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::volumes) refreshEjectableDrives();
    });
    mountTablePath_ = options.mountTable;
    spaceVolume_ = options.spaceVolume;
    menuBarVisible.observe([this] { updateMonitorDemand(); });
    mainWindowVisible.observe([this] { updateMonitorDemand(); });
}

double AppStore::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- The live monitor loop

void AppStore::updateMonitorDemand() {
    if (monitorRequested()) startMonitor();
    else stopMonitor();
}

void AppStore::startMonitor() {
    if (monitorTask_) return;
    monitorTask_ = ++nextTask_;
    monitorCycle(monitorTask_, true);
}

void AppStore::stopMonitor() {
    monitorTask_ = 0;
    monitorTimer_.stop();
}

void AppStore::monitorCycle(uint64_t task, bool resetBaselines) {
    runOn(
        *monitorWorker_, this,
        [sampler = sampler_, roots = monitorRoots_, resetBaselines] {
            return Reading{sampler->sample(resetBaselines), currentMemoryPressure(roots)};
        },
        [this, task](Outcome<Reading> outcome) {
            if (task != monitorTask_) return; // stopped or restarted meanwhile
            if (!outcome.ok()) {
                // A reading that failed as a whole (not one source, which only clears its flag) is shown as a
                // reading of nothing, so no figure stays on screen as if it were current; the loop goes on.
                MonitorSample failed;
                failed.volumes = *volumes;
                monitor.set(std::move(failed));
                monitorTimer_.start();
                return;
            }
            Reading& r = *outcome.value;
            const MonitorSample& m = r.sample;
            std::vector<double> cpu = *cpuHistory, net = *netHistory, memory = *memoryHistory;
            if (m.cpuAvailable) cpu.push_back(m.cpu);
            if (m.networkAvailable) net.push_back(m.download);
            if (m.memoryAvailable) memory.push_back(static_cast<double>(m.memory));
            monitor.set(m);
            // Every announcement refreshes the shell's commands and the screens that show the field; the volumes and
            // the pressure level rarely change between readings, so they are announced only when they do.
            if (monitorListsVolumes_ && m.volumes != *volumes) volumes.set(m.volumes);
            if (r.pressure != *memoryPressure) memoryPressure.set(r.pressure);
            append(memoryHistory, memory);
            append(cpuHistory, cpu);
            append(netHistory, net);
            monitorTimer_.start();
        });
}

void AppStore::willSleep() { stopMonitor(); }

void AppStore::didWake() {
    refreshVolumes();
    stopMonitor();
    updateMonitorDemand();
}

void AppStore::prepareForSleep(bool sleeping) {
    if (sleeping) willSleep();
    else didWake();
}

// ---- Mounts and sleep

void AppStore::observeWorkspace() {
    if (workspaceObserved_) return;
    workspaceObserved_ = true;
    // The kernel marks /proc/self/mountinfo with POLLPRI after every mount and unmount.
    mountTableFd_ = ::open(mountTablePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (mountTableFd_ >= 0) {
        mountNotifier_ = new QSocketNotifier(mountTableFd_, QSocketNotifier::Exception, this);
        connect(mountNotifier_, &QSocketNotifier::activated, this, [this] { mountTableChanged(); });
    }
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void AppStore::mountTableChanged() {
    // Reading the table to its end re-arms the notice; the list itself comes from the volume source.
    char buffer[4096];
    ::lseek(mountTableFd_, 0, SEEK_SET);
    while (::read(mountTableFd_, buffer, sizeof buffer) > 0) {
    }
    // The new list is compared with the one shown now once it is answered, on its worker.
    refreshVolumes([this, before = *volumes] {
        bool unmounted = false;
        for (const VolumeInfo& v : before) {
            const bool still =
                std::any_of(volumes->begin(), volumes->end(), [&](const auto& n) { return n.path == v.path; });
            if (!still) {
                volumeChanged(v.path);
                unmounted = true;
            }
        }
        if (!unmounted) volumeChanged(std::nullopt);
    });
}

// ---- Drives

void AppStore::makeUDisksEjector() {
    // The run stops making calls early enough that, with the call in hand, its answer comes within the eject limit.
    const auto runLimit = std::max(std::chrono::milliseconds(0), ejectLimit_ - UDisksBus::kCallLimit);
    auto* udisks = new DriveEjector(QDBusConnection::systemBus(), this, runLimit);
    if (!ejector_)
        ejector_ = [udisks](const std::string& path, std::function<void(std::optional<std::string>)> done) {
            udisks->eject(path, std::move(done));
        };
    if (!ejectableDrives_)
        ejectableDrives_ = [udisks](std::function<void(std::set<std::string>)> done) { udisks->ejectable(std::move(done)); };
}

// Asks which drives may be ejected whenever the volumes are not those last asked about; one question at a time, and
// an answer that arrives after the volumes changed again is followed by a new question.
void AppStore::refreshEjectableDrives() {
    std::vector<std::string> paths;
    for (const VolumeInfo& v : *volumes) paths.push_back(normalizedPath(v.path));
    if (ejectableAsking_ || paths == ejectableAskedFor_) return;
    if (!ejectableDrives_) makeUDisksEjector();
    ejectableAsking_ = true;
    ejectableAskedFor_ = paths;
    QPointer<AppStore> self(this);
    ejectableDrives_([self](std::set<std::string> mounts) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self, [self, mounts = std::move(mounts)]() mutable {
                if (!self) return;
                self->ejectableAsking_ = false;
                std::set<std::string> normalized;
                for (const std::string& m : mounts) normalized.insert(normalizedPath(m));
                const bool changed = normalized != self->ejectableMounts_;
                self->ejectableMounts_ = std::move(normalized);
                if (changed) self->announce(StoreField::volumes); // the panel shows the new eject offers
                else self->refreshEjectableDrives();
            },
            Qt::QueuedConnection);
    });
}

std::vector<VolumeInfo> AppStore::connectedVolumes() const {
    std::vector<VolumeInfo> drives;
    for (const VolumeInfo& v : *volumes)
        if (ejectableMounts_.contains(normalizedPath(v.path))) drives.push_back(v);
    return drives;
}

void AppStore::ejectVolume(const VolumeInfo& volume) {
    const auto drives = connectedVolumes();
    if (std::none_of(drives.begin(), drives.end(), [&](const auto& d) { return d.path == volume.path; })) return;
    // Several drives may be ejected at once; one drive only once at a time (the ejector also refuses a second eject
    // of a drive through another of its volumes).
    if (ejectingVolumes->contains(volume.path) || cleanupBusy()) return;
    if (*scanning || *guardBusy || snapshotBusy()) {
        menuMessage.set(std::string("Finish or stop the current check before ejecting a drive."));
        return;
    }
    auto ejecting = *ejectingVolumes;
    ejecting.insert(volume.path);
    ejectingVolumes.set(std::move(ejecting));
    menuMessage.set(std::nullopt);
    if (!ejector_) makeUDisksEjector();
    QPointer<AppStore> self(this);
    // The eject ends once, with the ejector's answer, however late: until then the drive stays marked as being
    // ejected, so no cleanup and no second eject of it start while the disk service may still unmount it. Past the
    // limit the message says only what is known: the eject is still waiting for the service.
    auto ended = std::make_shared<bool>(false);
    auto finish = [self, volume, ended](std::optional<std::string> error) {
        if (!self || *ended) return;
        *ended = true;
        auto remaining = *self->ejectingVolumes;
        remaining.erase(volume.path);
        self->ejectingVolumes.set(std::move(remaining));
        self->volumeChanged(std::nullopt);
        self->menuMessage.set(error ? "Couldn’t eject " + volume.name + ". " + *error : volume.name + " was ejected.");
    };
    QTimer::singleShot(ejectLimit_, this, [self, volume, ended] {
        if (!self || *ended) return;
        self->menuMessage.set("Still ejecting " + volume.name + ": the system’s disk service has not answered yet.");
    });
    ejector_(volume.path, finish);
}

// ---- The tray panel's verdict

MenuHealth AppStore::menuHealth() const {
    return menuHealthOf({*monitor, *memoryPressure, startupVolume(), *guardReport, *lastCleanup, now()});
}

MenuRecommendation AppStore::menuRecommendation() const {
    return menuRecommendationOf({*monitor, *memoryPressure, startupVolume(), *guardReport, *lastCleanup, now()});
}

// ---- Space watcher

SpaceNotifier& AppStore::spaceNotifier() {
    if (!notifier_) {
        auto desktop = std::make_shared<DesktopNotifier>(QDBusConnection::sessionBus());
        notifier_ = desktop;
    }
    if (!notifier_->activated) {
        notifier_->activated = [self = QPointer<AppStore>(this)](const std::string&) {
            if (!self) return;
            self->showIntroduction.set(false);
            self->navigate(Workspace::clean);
            // The window's own way back: a minimised window is restored, not just raised behind its icon.
            if (self->mainWindow_ && self->bringMainWindowForward_) self->bringMainWindowForward_();
        };
    }
    return *notifier_;
}

void AppStore::startSpaceWatcher() {
    if (!*spaceAlerts || spaceTimer_) return;
    spaceTimer_ = std::make_unique<QTimer>();
    spaceTimer_->setInterval(spaceCheckPeriod_);
    connect(spaceTimer_.get(), &QTimer::timeout, this, [this] { checkSpace(); });
    spaceTimer_->start();
    QTimer::singleShot(firstSpaceCheck_, this, [this] { checkSpace(); });
}

void AppStore::checkSpace() {
    if (!*spaceAlerts) {
        spaceTimer_.reset();
        return;
    }
    // The figures are read afresh on the volume worker; the check goes on when they are answered.
    refreshVolumes([this] { checkSpaceOf(*volumes); });
}

void AppStore::checkSpaceOf(const std::vector<VolumeInfo>& fresh) {
    if (!*spaceAlerts) return;
    const auto root = std::find_if(fresh.begin(), fresh.end(),
                                   [this](const auto& v) { return v.path == spaceVolume_ && v.available; });
    if (root != fresh.end()) {
        const auto lastAlert = preferences_->date(PreferenceKey::lastLowSpaceAlert);
        const auto lastAvailable = preferences_->integer(PreferenceKey::lastLowSpaceAvailable);
        if (auto alert = SpaceAlertPolicy::lowSpace(root->free, root->total, lastAlert, lastAvailable, now())) {
            const int64_t free = root->free;
            deliver("low-space", *alert, [this, free] {
                preferences_->set(PreferenceDate{now()}, PreferenceKey::lastLowSpaceAlert);
                preferences_->set(free, PreferenceKey::lastLowSpaceAvailable);
            });
        }
    }
    const double lastCheck = preferences_->date(PreferenceKey::lastTrashCheck).value_or(-1e300);
    if (!(now() - lastCheck > 21'600)) return;
    preferences_->set(PreferenceDate{now()}, PreferenceKey::lastTrashCheck);
    const std::string trash = trashPath_ ? *trashPath_ : places_.trash;
    runOn(
        *spaceWorker_, this,
        [trash] {
            const ScanControlPtr control = makeScanControl();
            return measureReclaimable(trash, *control).reclaimable;
        },
        [this](Outcome<int64_t> measured) {
            if (!measured.ok()) return;
            const auto lastAlert = preferences_->date(PreferenceKey::lastTrashAlert);
            if (auto alert = SpaceAlertPolicy::largeTrashAlert(*measured.value, lastAlert, now()))
                deliver("large-trash", *alert,
                        [this] { preferences_->set(PreferenceDate{now()}, PreferenceKey::lastTrashAlert); });
        });
}

void AppStore::deliver(const std::string& kind, const SpaceAlert& alert, std::function<void()> accepted) {
    QPointer<AppStore> self(this);
    spaceNotifier().post(kind, alert, [self, accepted = std::move(accepted)](bool ok) {
        if (self && ok) accepted();
    });
}

void AppStore::setSpaceAlerts(bool on) {
    if (!on) {
        spaceAlerts.set(false);
        return;
    }
    QPointer<AppStore> self(this);
    spaceNotifier().requestPermission([self](bool granted) {
        if (!self) return;
        self->spaceAlerts.set(granted);
        if (granted) {
            self->startSpaceWatcher();
            return;
        }
        self->notify("Notifications are off for Vellumin. Turn them on in the desktop's notification settings to get low-space alerts.",
                     false);
    });
}

} // namespace vellumin
