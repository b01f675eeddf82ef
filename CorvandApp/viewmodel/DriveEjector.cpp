#include "viewmodel/DriveEjector.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariantMap>

#include "kit/TextHelpers.h"

namespace vellumin {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kEncrypted = "org.freedesktop.UDisks2.Encrypted";
constexpr const char* kLogicalVolume = "org.freedesktop.UDisks2.LogicalVolume";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";

bool none(const std::string& object) { return object.empty() || object == "/"; }

constexpr const char* kNoAnswer = "The system’s disk service did not answer in time.";
// Where the user's removable media are mounted: UDisks2 mounts them below /media or /run/media, and people mount
// theirs below /mnt. A drive with a mount anywhere else (/, /opt, /var/lib/docker …) serves the system's own folders.
constexpr std::string_view kUserMediaFolders[] = {"/media/", "/run/media/", "/mnt/"};

// libdbus's "no time limit" for a call.
constexpr int kNoLimit = std::numeric_limits<int>::max();

// The reason a call failed. `limited`: the call had a time limit, so no answer means it ran out; without one, no answer
// means the service left the bus (or the connection broke) before answering.
std::string failure(const QDBusMessage& reply, bool limited) {
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
        reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout"))
        return limited ? kNoAnswer : "The system’s disk service stopped without answering.";
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return text.isEmpty() ? std::string("The drive did not answer.") : text.toStdString();
}

// ---- Reading GetManagedObjects' answer: a{oa{sa{sv}}}

std::string objectPath(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path().toStdString();
    return {};
}

// Filesystem.MountPoints (aay): each a byte string ending in NUL.
std::vector<std::string> mountPoints(const QVariant& value) {
    std::vector<std::string> points;
    const auto add = [&points](QByteArray bytes) {
        while (!bytes.isEmpty() && bytes.back() == '\0') bytes.chop(1);
        if (!bytes.isEmpty()) points.emplace_back(bytes.constData(), size_t(bytes.size()));
    };
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QStringLiteral("aay")) return points;
        argument.beginArray();
        while (!argument.atEnd()) {
            QByteArray bytes;
            argument >> bytes;
            add(bytes);
        }
        argument.endArray();
    } else if (value.canConvert<QByteArrayList>()) {
        for (const QByteArray& bytes : value.value<QByteArrayList>()) add(bytes);
    }
    return points;
}

std::optional<UDisksObjects> readObjects(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.signature() != QStringLiteral("a{oa{sa{sv}}}"))
        return std::nullopt;
    const QDBusArgument argument = reply.arguments().front().value<QDBusArgument>();
    UDisksObjects objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        argument.beginMapEntry();
        QDBusObjectPath path;
        argument >> path;
        std::map<QString, QVariantMap> interfaces;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            QString name;
            QVariantMap properties;
            argument >> name >> properties;
            interfaces.emplace(name, properties);
            argument.endMapEntry();
        }
        argument.endMap();
        argument.endMapEntry();

        const std::string object = path.path().toStdString();
        const auto property = [&interfaces](const char* interface, const char* name) {
            const auto found = interfaces.find(QString::fromLatin1(interface));
            return found == interfaces.end() ? QVariant() : found->second.value(QString::fromLatin1(name));
        };
        if (interfaces.contains(QStringLiteral("org.freedesktop.UDisks2.Block"))) {
            UDisksBlock block;
            block.object = object;
            block.drive = objectPath(property("org.freedesktop.UDisks2.Block", "Drive"));
            block.cryptoBackingDevice = objectPath(property("org.freedesktop.UDisks2.Block", "CryptoBackingDevice"));
            block.logicalVolume = objectPath(property("org.freedesktop.UDisks2.Block.LVM2", "LogicalVolume"));
            block.physicalVolumeGroup = objectPath(property("org.freedesktop.UDisks2.PhysicalVolume", "VolumeGroup"));
            block.filesystem = interfaces.contains(QString::fromLatin1(kFilesystem));
            if (block.filesystem) block.mountPoints = mountPoints(property(kFilesystem, "MountPoints"));
            block.activeSwap = property("org.freedesktop.UDisks2.Swapspace", "Active").toBool();
            objects.blocks.push_back(std::move(block));
        }
        if (interfaces.contains(QString::fromLatin1(kDrive))) {
            UDisksDrive drive;
            drive.object = object;
            drive.removable = property(kDrive, "Removable").toBool();
            drive.mediaRemovable = property(kDrive, "MediaRemovable").toBool();
            drive.ejectable = property(kDrive, "Ejectable").toBool();
            objects.drives.push_back(std::move(drive));
        }
        if (interfaces.contains(QString::fromLatin1(kLogicalVolume))) {
            UDisksLogicalVolume volume;
            volume.object = object;
            volume.volumeGroup = objectPath(property(kLogicalVolume, "VolumeGroup"));
            volume.active = property(kLogicalVolume, "Active").toBool();
            objects.logicalVolumes.push_back(std::move(volume));
        }
    }
    argument.endMap();
    return objects;
}

// ---- The plan

struct Walk {
    const UDisksObjects& objects;
    std::vector<EjectStep> steps;
    std::vector<std::string> drives;
    std::set<std::string> seen;

    const UDisksBlock* block(const std::string& object) const {
        for (const auto& b : objects.blocks)
            if (b.object == object) return &b;
        return nullptr;
    }

    void add(EjectStep step) {
        const bool known = std::any_of(steps.begin(), steps.end(), [&](const EjectStep& s) {
            return s.kind == step.kind && s.object == step.object;
        });
        if (!known) steps.push_back(std::move(step));
    }

    // The layers under `b` down to its drives: an encrypted volume is locked, a logical volume deactivated and the
    // walk goes on below them; a block device of a drive ends the walk at that drive.
    void down(const UDisksBlock& b) {
        if (!seen.insert(b.object).second) return;
        if (!none(b.cryptoBackingDevice)) {
            add({EjectStep::Kind::lock, b.cryptoBackingDevice});
            if (const UDisksBlock* backing = block(b.cryptoBackingDevice)) down(*backing);
            return;
        }
        if (!none(b.logicalVolume)) {
            add({EjectStep::Kind::deactivate, b.logicalVolume});
            std::string group;
            for (const auto& lv : objects.logicalVolumes)
                if (lv.object == b.logicalVolume) group = lv.volumeGroup;
            if (!none(group))
                for (const auto& pv : objects.blocks)
                    if (pv.physicalVolumeGroup == group) down(pv);
            return;
        }
        if (!none(b.drive) && std::find(drives.begin(), drives.end(), b.drive) == drives.end())
            drives.push_back(b.drive);
    }

    // The file system `b` and everything under it.
    void mounted(const UDisksBlock& b) {
        add({EjectStep::Kind::unmount, b.object, b.mountPoints});
        down(b);
    }
};

std::vector<std::string> drivesUnder(const UDisksObjects& objects, const UDisksBlock& b) {
    Walk walk{objects, {}, {}, {}};
    walk.down(b);
    return walk.drives;
}

bool mountedAt(const UDisksBlock& b, const std::string& mountPoint) {
    return b.filesystem && std::find(b.mountPoints.begin(), b.mountPoints.end(), mountPoint) != b.mountPoints.end();
}

bool removableDrive(const UDisksObjects& objects, const std::string& object) {
    return std::any_of(objects.drives.begin(), objects.drives.end(), [&](const UDisksDrive& d) {
        return d.object == object && (d.removable || d.mediaRemovable || d.ejectable);
    });
}

// A mount point below one of the user's media folders (a folder there, not the folder itself).
bool userMediaMount(std::string_view point) {
    while (point.size() > 1 && point.back() == '/') point.remove_suffix(1);
    return std::any_of(std::begin(kUserMediaFolders), std::end(kUserMediaFolders), [&](std::string_view folder) {
        return point.size() > folder.size() && point.starts_with(folder);
    });
}

// True when `b` is an active swap or has a mount that is not the user's removable media: one the system mounts for
// its own folders.
bool systemBlock(const UDisksBlock& b) {
    return b.activeSwap || (b.filesystem && std::any_of(b.mountPoints.begin(), b.mountPoints.end(),
                                                        [](const std::string& p) { return !userMediaMount(p); }));
}

} // namespace

EjectPlan planEject(const UDisksObjects& objects, const std::string& mountPoint) {
    EjectPlan plan;
    Walk walk{objects, {}, {}, {}};
    // A file system over several devices (btrfs) may list the mount point on each: one unmount, every device walked.
    for (const auto& b : objects.blocks) {
        if (!mountedAt(b, mountPoint)) continue;
        if (walk.steps.empty()) walk.mounted(b);
        else walk.down(b);
    }
    if (walk.steps.empty()) {
        plan.refusal = "The system’s disk service does not list a drive mounted there.";
        return plan;
    }
    if (walk.drives.empty()) {
        plan.refusal = "It does not stand on a drive that can be ejected.";
        return plan;
    }
    // The other file systems mounted from the same drives go too, as the drive cannot be powered off under them (and
    // the drives they stand on with them).
    const auto onTheseDrives = [&](const UDisksBlock& b) {
        const auto theirs = drivesUnder(objects, b);
        return std::any_of(theirs.begin(), theirs.end(), [&](const std::string& d) {
            return std::find(walk.drives.begin(), walk.drives.end(), d) != walk.drives.end();
        });
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& b : objects.blocks)
            if (b.filesystem && !b.mountPoints.empty() && !walk.seen.contains(b.object) && onTheseDrives(b)) {
                walk.mounted(b);
                grew = true;
            }
    }
    for (const auto& drive : walk.drives)
        if (!removableDrive(objects, drive)) {
            plan.refusal = "It is on a drive that is not removable.";
            return plan;
        }
    // A drive holding a mount other than the user's media, or swap, is never touched, whatever was asked.
    for (const auto& b : objects.blocks)
        if (systemBlock(b) && (walk.seen.contains(b.object) || onTheseDrives(b))) {
            plan.refusal = "Its drive holds the system’s own files.";
            return plan;
        }
    // Unmount every file system first, then release the layers under them.
    std::stable_partition(walk.steps.begin(), walk.steps.end(),
                          [](const EjectStep& s) { return s.kind == EjectStep::Kind::unmount; });
    plan.release = std::move(walk.steps);
    plan.drives = std::move(walk.drives);
    return plan;
}

std::set<std::string> ejectableMountPoints(const UDisksObjects& objects) {
    std::set<std::string> points;
    for (const auto& b : objects.blocks)
        for (const auto& point : b.mountPoints)
            if (b.filesystem && !points.contains(point) && !planEject(objects, point).refusal) points.insert(point);
    return points;
}

// ---- UDisks2 on the bus

UDisksBus::UDisksBus(QDBusConnection bus, QObject* parent, std::chrono::milliseconds callLimit)
    : QObject(parent), bus_(std::move(bus)),
      callLimit_(int(std::clamp<std::chrono::milliseconds::rep>(callLimit.count(), 1, 3'600'000))) {}

void UDisksBus::objects(std::function<void(std::optional<UDisksObjects>, std::string)> done) {
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2"),
                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                       QStringLiteral("GetManagedObjects"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callLimit_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) return done(std::nullopt, failure(reply, true));
        auto objects = readObjects(reply);
        if (!objects) return done(std::nullopt, "The system’s disk service gave an answer that could not be read.");
        done(std::move(objects), {});
    });
}

void UDisksBus::call(const std::string& object, const std::string& interface, const std::string& method,
                     std::function<void(std::optional<std::string>)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QString::fromStdString(object),
                                                       QString::fromStdString(interface), QString::fromStdString(method));
    call << QVariantMap{};
    // No time limit: the service goes on with an unmount or a power-off whether or not we wait, so only its answer
    // tells what happened.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kNoLimit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) return done(std::nullopt);
        done(failure(reply, false));
    });
}

// ---- The eject

struct DriveEjector::Run {
    EjectPlan plan;
    size_t next = 0;  // the next release step, then the next drive
    // How many of the plan's unmounts succeeded. They are its first steps, made in order, and the first is that of the
    // file system the eject was asked for: once it has succeeded, "it" is no longer mounted.
    size_t unmounts = 0;
    std::chrono::steady_clock::time_point deadline; // no call starts after it
    std::function<void(std::optional<std::string>)> done;
    // The end of the sentence "It is no longer mounted, but …", or the whole message while nothing was unmounted.
    void fail(const std::string& what) {
        done(unmounts > 0 ? "It is no longer mounted, but " + what : what);
    }
    // The mount points of the plan's file systems not unmounted (yet), in the plan's order, each once.
    std::vector<std::string> stillMounted() const {
        std::vector<std::string> points;
        for (size_t i = unmounts; i < plan.release.size(); ++i)
            if (plan.release[i].kind == EjectStep::Kind::unmount)
                for (const std::string& point : plan.release[i].mountPoints)
                    if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
        return points;
    }
};

namespace {

// What the user is told while other file systems of the drive are still mounted (`points`, perhaps none known): which
// they are, and that the drive must stay in until they have been unmounted.
std::string stillMountedAdvice(const std::vector<std::string>& points) {
    if (points.empty())
        return "Another file system on the same drive is still mounted, so the drive must not be unplugged yet: close "
               "what uses it, then eject the drive again.";
    std::string names;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) names += i + 1 == points.size() ? " and " : ", ";
        names += visibleText(points[i]);
    }
    const bool one = points.size() == 1;
    return names + " on the same drive " + (one ? "is" : "are") +
           " still mounted, so the drive must not be unplugged yet: close what uses " + (one ? "it" : "them") +
           ", then eject the drive again.";
}

// `text` ended as a sentence: with a full stop when it has no closing mark.
std::string sentence(std::string text) {
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
    return text;
}

} // namespace

DriveEjector::DriveEjector(std::unique_ptr<UDisksService> service, QObject* parent, std::chrono::milliseconds runLimit,
                           std::function<std::chrono::steady_clock::time_point()> clock)
    : QObject(parent), service_(std::move(service)), runLimit_(runLimit),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

DriveEjector::DriveEjector(QDBusConnection bus, QObject* parent, std::chrono::milliseconds runLimit)
    : DriveEjector(std::make_unique<UDisksBus>(std::move(bus)), parent, runLimit) {}

void DriveEjector::eject(const std::string& mountPoint, std::function<void(std::optional<std::string>)> done) {
    const auto deadline = clock_() + runLimit_;
    service_->objects([this, mountPoint, deadline, done = std::move(done)](std::optional<UDisksObjects> objects,
                                                                           std::string error) mutable {
        if (!objects) return done(error);
        auto run = std::make_shared<Run>();
        run->plan = planEject(*objects, mountPoint);
        run->deadline = deadline;
        if (run->plan.refusal) return done(*run->plan.refusal);
        const auto& drives = run->plan.drives;
        if (std::any_of(drives.begin(), drives.end(), [this](const std::string& d) { return busyDrives_.contains(d); }))
            return done(std::string("Its drive is already being ejected."));
        busyDrives_.insert(drives.begin(), drives.end());
        run->done = [this, drives, done = std::move(done)](std::optional<std::string> outcome) {
            for (const std::string& d : drives) busyDrives_.erase(d);
            done(std::move(outcome));
        };
        releaseNext(run);
    });
}

bool DriveEjector::pastLimit(Run& run) {
    if (clock_() < run.deadline) return false;
    // Nothing was done yet: the drive is as it was, and may be ejected again.
    if (run.unmounts == 0) {
        run.fail(kNoAnswer);
        return true;
    }
    // Once unmounted the volume leaves the panel, and its Eject with it: the message says what the user can do
    // instead. An unmount returns only when the file system has been written out, so once every file system of the
    // drive is unmounted, unplugging loses nothing; while one still is, the drive must stay in, and it still has its
    // Eject in the panel.
    const std::vector<std::string> mounted = run.stillMounted();
    run.fail("its drive was not switched off: the system’s disk service took too long. " +
             (mounted.empty() ? std::string("Everything on it was written, so it can be unplugged now.")
                              : stillMountedAdvice(mounted)));
    return true;
}

void DriveEjector::ejectable(std::function<void(std::set<std::string>)> done) {
    service_->objects([done = std::move(done)](std::optional<UDisksObjects> objects, std::string) {
        done(objects ? ejectableMountPoints(*objects) : std::set<std::string>{});
    });
}

void DriveEjector::releaseNext(std::shared_ptr<Run> run) {
    if (run->next == run->plan.release.size()) {
        run->next = 0;
        if (run->plan.drives.empty()) return run->fail("no drive was found under it to power off.");
        return powerOffNext(run);
    }
    if (pastLimit(*run)) return;
    const EjectStep step = run->plan.release[run->next];
    const char* interface = step.kind == EjectStep::Kind::unmount ? kFilesystem
                            : step.kind == EjectStep::Kind::lock  ? kEncrypted
                                                                  : kLogicalVolume;
    const char* method = step.kind == EjectStep::Kind::unmount ? "Unmount"
                         : step.kind == EjectStep::Kind::lock  ? "Lock"
                                                               : "Deactivate";
    service_->call(step.object, interface, method, [this, run, step](std::optional<std::string> error) {
        if (error) {
            switch (step.kind) {
            case EjectStep::Kind::unmount:
                // This file system and those after it are still mounted: say which, and that the drive must stay in.
                return run->fail(run->unmounts > 0 ? sentence("another file system on the drive could not be "
                                                              "unmounted: " + *error) + " " +
                                                         stillMountedAdvice(run->stillMounted())
                                                   : *error);
            case EjectStep::Kind::lock:
                return run->fail("its encrypted volume could not be locked: " + *error);
            case EjectStep::Kind::deactivate:
                return run->fail("its logical volume could not be deactivated: " + *error);
            }
        }
        if (step.kind == EjectStep::Kind::unmount) ++run->unmounts;
        ++run->next;
        releaseNext(run);
    });
}

void DriveEjector::powerOffNext(std::shared_ptr<Run> run) {
    if (run->next == run->plan.drives.size()) return run->done(std::nullopt);
    if (pastLimit(*run)) return;
    const std::string drive = run->plan.drives[run->next];
    service_->call(drive, kDrive, "PowerOff", [this, run, drive](std::optional<std::string> refused) {
        if (!refused) {
            ++run->next;
            return powerOffNext(run);
        }
        // Drives that cannot be powered off (optical drives, some card readers) eject their medium instead.
        if (pastLimit(*run)) return;
        service_->call(drive, kDrive, "Eject", [this, run, refused](std::optional<std::string> notEjected) {
            if (notEjected)
                return run->fail("the drive could be neither powered off (" + *refused + ") nor ejected (" +
                                 *notEjected + ").");
            ++run->next;
            powerOffNext(run);
        });
    });
}

} // namespace vellumin
