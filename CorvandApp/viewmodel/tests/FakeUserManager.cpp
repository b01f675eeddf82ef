/*
 * Answers a small part of systemd's D-Bus interface from values kept in memory, over a real bus
 * private to the test. UserManagerBus opens two connections to that bus and registers its manager
 * on the server one. A call made on the client connection therefore crosses the bus and arrives in
 * handleMessage, which may record it and replies on the connection it came by. ListUnits replies
 * can be parked until releaseLists sends them.
 */
#include "FakeUserManager.h"

#include <filesystem>
#include <iterator>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QTimer>

#include "PrivateBus.h"

namespace vellumin::testing {

// Clearing the list means a second call sends nothing twice. `holdLists` stays as it is, so later
// ListUnits calls are held again until it is turned off.
void FakeUserManager::releaseLists() {
    for (auto& [connection, answer] : heldLists_) connection.send(answer);
    heldLists_.clear();
}

// Returning true means a reply was sent or is still to come, error replies included. False leaves
// the call to QtDBus, which answers it with an error of its own.
bool FakeUserManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    const QString unitPrefix = QStringLiteral("/org/freedesktop/systemd1/unit/");
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get") &&
        message.path().startsWith(unitPrefix)) {
        // The end of the path is the position in `fragments` that GetUnit handed out. With
        // a.service and b.service in the map, GetUnit for b.service gives .../unit/1, and Get
        // there returns b.service's file. Adding an earlier name between the two calls would shift
        // the positions.
        const int index = message.path().mid(unitPrefix.size()).toInt();
        if (args.value(1).toString() != QLatin1String("FragmentPath") || index < 0 ||
            index >= static_cast<int>(fragments.size()))
            return false;
        connection.send(message.createReply(
            QVariant::fromValue(QDBusVariant(std::next(fragments.begin(), index)->second))));
        return true;
    }
    if (message.interface() != QLatin1String("org.freedesktop.systemd1.Manager")) return false;
    if (member == QLatin1String("GetUnit")) {
        const auto found = fragments.find(args.value(0).toString());
        if (found == fragments.end()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                                                     "Unit " + args.value(0).toString() + " not loaded."));
            return true;
        }
        const auto index = std::distance(fragments.begin(), found);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(unitPrefix + QString::number(index)))));
        return true;
    }
    if (member == QLatin1String("ListUnits")) {
        calls.push_back(member);
        // The reply is built now, so a held or delayed answer shows `units` as they were when the
        // call came in.
        const QDBusMessage answer = message.createReply(QVariant::fromValue(units));
        if (holdLists) {
            heldLists_.emplace_back(connection, answer);
        } else if (listDelay) {
            // The timer fires after this method has returned, so it works on copies of the
            // connection handle and the answer.
            QDBusConnection c = connection;
            QTimer::singleShot(*listDelay, [c, answer] { c.send(answer); });
        } else {
            connection.send(answer);
        }
        return true;
    }
    if (member == QLatin1String("StopUnit")) {
        // Recorded before the answer is chosen, so a refused stop appears in `calls` too. `units`
        // is not changed: a later ListUnits still shows the unit.
        calls.push_back(member + ' ' + args.value(0).toString() + ' ' + args.value(1).toString());
        connection.send(refusal.isEmpty()
                            ? message.createReply(QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/7")))
                            : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), refusal));
        return true;
    }
    if (member == QLatin1String("DisableUnitFiles")) {
        // Two names with runtime off are recorded as "DisableUnitFiles a.service,b.service false".
        // `refusal` is not consulted here.
        calls.push_back(member + ' ' + args.value(0).toStringList().join(',') + ' ' +
                        (args.value(1).toBool() ? "true" : "false"));
        connection.send(message.createReply());
        return true;
    }
    return false;
}

UnitListEntry runningUnit(const QString& name) {
    UnitListEntry e;
    e.name = name;
    e.loadState = QStringLiteral("loaded");
    e.activeState = QStringLiteral("active");
    e.subState = QStringLiteral("running");
    e.path = QDBusObjectPath("/org/freedesktop/systemd1/unit/x");
    // systemd gives "/" as the job path of a unit that has no job queued.
    e.jobPath = QDBusObjectPath("/");
    return e;
}

UserManagerBus::UserManagerBus() {
    registerUnitListTypes();
    // mkdtemp overwrites the X's in place, which needs a writable array. Each early return below
    // leaves `ready_` false.
    char folder[] = "/tmp/vellumin-userbus-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    bus_ = std::make_unique<corvand::testing::PrivateBus>(folder_);
    if (bus_->address().empty()) return;
    // QtDBus keeps connection names for the whole process and hands back the existing connection
    // for a known name, so each bus needs names of its own.
    static int serial = 0;
    const QString address = QString::fromStdString(bus_->address());
    const QString tag = QString::number(++serial);
    client_ = "user-client-" + tag;
    server_ = "user-manager-" + tag;
    ready_ = QDBusConnection::connectToBus(address, client_).isConnected() &&
             QDBusConnection::connectToBus(address, server_).isConnected();
    if (!ready_) return;
    QDBusConnection c(server_);
    // The object is registered before the service name, so a caller that finds the name also finds
    // the object. SubPath brings calls for the unit paths below it to the same handler.
    ready_ = c.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager, QDBusConnection::SubPath) &&
             c.registerService(QStringLiteral("org.freedesktop.systemd1"));
}

UserManagerBus::~UserManagerBus() {
    // The manager leaves its connection before the connection closes (see FakeHelperBus).
    if (!server_.isEmpty())
        QDBusConnection(server_).unregisterObject(QStringLiteral("/org/freedesktop/systemd1"),
                                                  QDBusConnection::UnregisterTree);
    for (const QString& name : {client_, server_})
        if (!name.isEmpty()) QDBusConnection::disconnectFromBus(name);
    // The bus was given `folder_`, so it goes after its connections and before the folder.
    bus_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

} // namespace vellumin::testing
