#pragma once
// Ejects a user drive through UDisks2, and says what really happened.
//
// The drive behind a mount point is found among UDisks2's own objects: the block device whose file system lists the
// mount point among its mount points. That holds for every file system UDisks2 manages, btrfs ones too, whose mounts
// carry a device number of no block device. From that block device the eject walks down the stack to the drive: the
// file system is unmounted, an encrypted volume under it is locked, a logical volume is deactivated, and then each
// drive it stands on is powered off (or, when it cannot be, its medium ejected). Other file systems mounted from the
// same drive are unmounted with it, since the drive cannot go while they stand.
//
// Only a drive that may be ejected is touched: every drive under the mount must be one UDisks2 reports as removable
// or with removable or ejectable media, and every file system on those drives must be the user's removable media,
// mounted (if at all) below /media, /run/media or /mnt, where UDisks2 and people mount them; a drive with a mount
// anywhere else (/, /opt, /var/lib/docker …) or an active swap serves the system's own folders. Anything else is
// refused before the first call, and the panel offers no eject for it (ejectableMountPoints). Each step waits for
// UDisks2's answer, however long it takes (a password typed late, a slow flush): a call given up early would still go
// on in the service and unmount the drive after the eject had been reported as failed. The first refusal ends the eject
// and the result tells which steps were done and which one failed, so "ejected" is said only when the drive is off, and
// the drive is said to be safe to unplug only once every file system on it is unmounted; while some still are, the
// result names them. The whole run has a limit too: once it has passed, no further call starts and the run ends with
// what the call in hand did, so nothing happens after the answer.
//
// UDisks2 sits behind `UDisksService`, so tests drive the eject with a fake; `UDisksBus` is the real one on the
// system bus.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QObject>

namespace vellumin {

// What UDisks2 tells of its objects, reduced to what an eject needs. Object paths are kept as text; "/" and the
// empty text both mean none.
struct UDisksBlock {
    std::string object;
    std::string drive;                     // Block.Drive
    std::string cryptoBackingDevice;       // Block.CryptoBackingDevice: the encrypted block device under this one
    std::string logicalVolume;             // Block.LVM2.LogicalVolume: the logical volume this block device is
    std::string physicalVolumeGroup;       // PhysicalVolume.VolumeGroup: the group this block device belongs to
    bool filesystem = false;               // has the Filesystem interface
    std::vector<std::string> mountPoints;  // Filesystem.MountPoints, without their terminating NUL
    bool activeSwap = false;               // Swapspace.Active
};

// Drive: whether it may leave the computer.
struct UDisksDrive {
    std::string object;
    bool removable = false;      // Drive.Removable (the drive itself can be unplugged)
    bool mediaRemovable = false; // Drive.MediaRemovable
    bool ejectable = false;      // Drive.Ejectable
};

struct UDisksLogicalVolume {
    std::string object;
    std::string volumeGroup;
    bool active = false;
};

struct UDisksObjects {
    std::vector<UDisksBlock> blocks;
    std::vector<UDisksLogicalVolume> logicalVolumes;
    std::vector<UDisksDrive> drives;
};

// The few UDisks2 calls an eject makes. Answers arrive later, on the thread of the caller's event loop.
class UDisksService {
public:
    virtual ~UDisksService() = default;
    // The managed objects (ObjectManager.GetManagedObjects), or none and the reason they could not be had.
    virtual void objects(std::function<void(std::optional<UDisksObjects>, std::string error)> done) = 0;
    // `method` of `interface` on `object` with empty options; none on success, else the reason it was refused.
    virtual void call(const std::string& object, const std::string& interface, const std::string& method,
                      std::function<void(std::optional<std::string> error)> done) = 0;
};

// UDisks2 on a D-Bus connection (the system bus in the program). Reading the objects changes nothing and is given up
// after `callLimit` with "The system’s disk service did not answer in time."; a call that changes a drive waits for the
// service's answer without a limit, since the service carries on with it whether or not anybody waits (it ends with
// an error only when the service leaves the bus without answering).
class UDisksBus : public QObject, public UDisksService {
public:
    static constexpr std::chrono::milliseconds kCallLimit{60'000};
    explicit UDisksBus(QDBusConnection bus, QObject* parent = nullptr,
                       std::chrono::milliseconds callLimit = kCallLimit);
    void objects(std::function<void(std::optional<UDisksObjects>, std::string error)> done) override;
    void call(const std::string& object, const std::string& interface, const std::string& method,
              std::function<void(std::optional<std::string> error)> done) override;

private:
    QDBusConnection bus_;
    int callLimit_;
};

// One call of an eject's plan, in order.
struct EjectStep {
    enum class Kind { unmount, lock, deactivate };
    Kind kind;
    std::string object;
    std::vector<std::string> mountPoints; // an unmount's: where the file system was mounted when the plan was made
};

// What an eject of the drive behind `mountPoint` has to do: release the layers from the file system down (with every
// other file system mounted from the same drives), then power off `drives`. The unmounts come first, that of the file
// system at `mountPoint` first of all. `refusal` is set, and nothing may be done, when the mount is not UDisks2's,
// stands on no drive (a loop device), on a drive that is not removable, or on a drive that holds one of the system's
// own mounts or an active swap.
struct EjectPlan {
    std::vector<EjectStep> release;
    std::vector<std::string> drives;
    std::optional<std::string> refusal;
};
EjectPlan planEject(const UDisksObjects& objects, const std::string& mountPoint);
// The mount points whose eject would be planned without a refusal: the drives the panel offers to eject.
std::set<std::string> ejectableMountPoints(const UDisksObjects& objects);

class DriveEjector : public QObject {
public:
    // How long a run may go on starting calls; the call in hand then ends it whenever the service answers.
    static constexpr std::chrono::milliseconds kRunLimit{90'000};
    // `clock` (tests) tells the time the run's limit is measured on; default: the steady clock.
    DriveEjector(std::unique_ptr<UDisksService> service, QObject* parent = nullptr,
                 std::chrono::milliseconds runLimit = kRunLimit,
                 std::function<std::chrono::steady_clock::time_point()> clock = {});
    explicit DriveEjector(QDBusConnection bus, QObject* parent = nullptr, std::chrono::milliseconds runLimit = kRunLimit);

    // Ejects the drive behind `mountPoint`; `done` gets none when the drive was powered off or its medium ejected,
    // else what happened, as a sentence for the user. Several drives may be ejected at once; a drive already being
    // ejected (through any of its volumes) is refused until that eject ends.
    void eject(const std::string& mountPoint, std::function<void(std::optional<std::string> error)> done);
    // The mount points that may be ejected now (ejectableMountPoints); none when UDisks2 cannot be asked.
    void ejectable(std::function<void(std::set<std::string>)> done);

private:
    struct Run;
    void releaseNext(std::shared_ptr<Run> run);
    // The drives of the runs under way: a second eject of one of them (through another of its volumes) is refused.
    std::set<std::string> busyDrives_;
    void powerOffNext(std::shared_ptr<Run> run);
    // Ends the run as not answered in time, and says so, once its limit has passed.
    bool pastLimit(Run& run);

    std::unique_ptr<UDisksService> service_;
    std::chrono::milliseconds runLimit_;
    std::function<std::chrono::steady_clock::time_point()> clock_;
};

} // namespace vellumin
