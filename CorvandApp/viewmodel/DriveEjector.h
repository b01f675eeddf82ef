#pragma once
// Ejects a user drive through UDisks2 on the system bus: unmount its file system, then power the drive off (or eject
// its medium when it cannot be powered off). The block device is found from the mount's device number
// (/sys/dev/block/<major>:<minor> names the kernel's device, which is also UDisks2's object name), so no path from
// outside picks the object. Everything is asynchronous; `done` runs on the ejector's thread with none on success or
// the reason it failed.

#include <functional>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>

namespace vellumin {

// The UDisks2 object path of the block device `kernelName` ("sdb1", "dm-0"): letters and digits kept, every other
// byte written as "_" and two hex digits.
std::string udisksBlockObject(const std::string& kernelName);

class DriveEjector : public QObject {
    Q_OBJECT
public:
    struct Roots {
        std::string mountinfo = "/proc/self/mountinfo";
        std::string sys = "/sys";
    };
    DriveEjector(QDBusConnection bus, Roots roots, QObject* parent = nullptr);
    explicit DriveEjector(QDBusConnection bus, QObject* parent = nullptr) : DriveEjector(std::move(bus), Roots{}, parent) {}

    void eject(const std::string& mountPoint, std::function<void(std::optional<std::string> error)> done);

private:
    QDBusConnection bus_;
    Roots roots_;
};

} // namespace vellumin
