#include "viewmodel/DriveEjector.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariantMap>

#include <sys/sysmacros.h>
#include <unistd.h>

#include "monitor/ProcText.h"
#include "scan/MountTable.h"

namespace vellumin {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");

void whenAnswered(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                  std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 120'000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

std::string failure(const QDBusMessage& reply) {
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return text.isEmpty() ? std::string("The drive did not answer.") : text.toStdString();
}

// The kernel's name of the block device mounted at `mountPoint`, or empty.
std::string kernelDevice(const DriveEjector::Roots& roots, const std::string& mountPoint) {
    const auto text = corvand::readSmallFile(roots.mountinfo, 4 << 20);
    if (!text) return {};
    const corvand::MountTable table = corvand::MountTable::parse(*text);
    for (const auto& m : table.mounts()) {
        if (m.mountPoint != mountPoint) continue;
        const std::string link = roots.sys + "/dev/block/" + std::to_string(major(m.device)) + ":" +
                                 std::to_string(minor(m.device));
        char target[4096];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) return {};
        const std::string_view path(target, size_t(n));
        return std::string(path.substr(path.rfind('/') + 1));
    }
    return {};
}

} // namespace

std::string udisksBlockObject(const std::string& kernelName) {
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    static constexpr char kHex[] = "0123456789abcdef";
    for (const unsigned char c : kernelName) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += char(c);
        } else {
            path += '_';
            path += kHex[c >> 4];
            path += kHex[c & 15];
        }
    }
    return path;
}

DriveEjector::DriveEjector(QDBusConnection bus, Roots roots, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), roots_(std::move(roots)) {}

void DriveEjector::eject(const std::string& mountPoint, std::function<void(std::optional<std::string>)> done) {
    const std::string device = kernelDevice(roots_, mountPoint);
    if (device.empty()) {
        done("The drive is no longer mounted.");
        return;
    }
    const QString block = QString::fromStdString(udisksBlockObject(device));
    QDBusMessage unmount = QDBusMessage::createMethodCall(kService, block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                                                          QStringLiteral("Unmount"));
    unmount << QVariantMap{};
    whenAnswered(bus_, unmount, this, [this, block, done](const QDBusMessage& unmounted) {
        if (unmounted.type() != QDBusMessage::ReplyMessage) return done(failure(unmounted));
        QDBusMessage get = QDBusMessage::createMethodCall(kService, block, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.UDisks2.Block") << QStringLiteral("Drive");
        whenAnswered(bus_, get, this, [this, done](const QDBusMessage& property) {
            QString drive;
            if (property.type() == QDBusMessage::ReplyMessage && property.arguments().size() == 1)
                drive = property.arguments().front().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
            if (drive.isEmpty() || drive == QStringLiteral("/")) return done(std::nullopt); // nothing to power off
            QDBusMessage off = QDBusMessage::createMethodCall(kService, drive, QStringLiteral("org.freedesktop.UDisks2.Drive"),
                                                              QStringLiteral("PowerOff"));
            off << QVariantMap{};
            whenAnswered(bus_, off, this, [this, drive, done](const QDBusMessage& powered) {
                if (powered.type() == QDBusMessage::ReplyMessage) return done(std::nullopt);
                // Drives that cannot be powered off (optical, some card readers) eject their medium instead.
                QDBusMessage eject = QDBusMessage::createMethodCall(
                    kService, drive, QStringLiteral("org.freedesktop.UDisks2.Drive"), QStringLiteral("Eject"));
                eject << QVariantMap{};
                whenAnswered(bus_, eject, this, [done](const QDBusMessage& ejected) {
                    // The file system is already unmounted: the drive is safe to remove either way.
                    (void)ejected;
                    done(std::nullopt);
                });
            });
        });
    });
}

} // namespace vellumin
