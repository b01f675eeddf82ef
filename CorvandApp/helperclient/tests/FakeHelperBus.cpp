/*
 * Plays the root helper and systemd's manager on a private bus, so that client code exchanges real
 * D-Bus messages with them. The constructor starts the bus and opens separate connections for the
 * client and the two fakes; serveHelper and serveSystemd then put a fake on its connection under
 * its bus name. From there handleMessage records calls and answers them from fields the test sets
 * beforehand. The destructor takes it down in order: fakes off their connections, connections
 * closed, bus stopped, folder removed.
 */
#include "FakeHelperBus.h"

#include <cstdlib>
#include <filesystem>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QTimer>
#include <unistd.h>

#include "PrivateBus.h"
#include "protocol/HelperIdentity.h"

namespace vellumin::testing {

namespace {

// Joins the method and its arguments with spaces, and the entries of a string list with commas, so
// a call on units a and b with false reads "DisableUnitFiles a,b false".
QString describe(const QDBusMessage& message) {
    QStringList parts{message.member()};
    for (const QVariant& a : message.arguments())
        parts << (a.canConvert<QStringList>() && a.typeId() == QMetaType::QStringList ? a.toStringList().join(',')
                                                                                      : a.toString());
    return parts.join(' ');
}

} // namespace

bool FakeHelper::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != QLatin1String(corvand::HelperIdentity::interface))
        return false;
    calls.push_back(describe(message));
    arguments.push_back(message.arguments());
    // The probe is answered before silent, errorName and delay are looked at, so a test can make
    // the request fail while the version check still passes.
    if (message.member() == QLatin1String("Version")) {
        // Returning true without sending anything marks the call as handled, so the caller gets
        // neither a reply nor an error and has to run into its own time-out.
        if (versionSilent)
            return true;
        const QDBusMessage answer = message.createReply(version);
        if (versionDelay) {
            // The timer fires after this handler has returned, so it holds its own copy of the
            // connection rather than the reference.
            QDBusConnection c = connection;
            QTimer::singleShot(*versionDelay, [c, answer] { c.send(answer); });
        } else {
            connection.send(answer);
        }
        return true;
    }
    if (silent)
        return true;
    if (!errorName.isEmpty()) {
        connection.send(message.createErrorReply(errorName, QStringLiteral("Request refused by the fake.")));
        return true;
    }
    // The reply text is settled now, even when it is sent late: respond first, then the entry for
    // this method in replies, then the common reply.
    const auto named = replies.find(message.member());
    const QDBusMessage answer = message.createReply(respond                  ? respond(message)
                                                    : named != replies.end() ? named->second
                                                                             : reply);
    if (delay) {
        QDBusConnection c = connection;
        QTimer::singleShot(*delay, [c, answer] { c.send(answer); });
    } else {
        connection.send(answer);
    }
    return true;
}

bool FakeSystemdManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    calls.push_back(describe(message));
    // Reload has no arguments; value(0) then gives an empty variant and the list is empty.
    const QStringList files = message.arguments().value(0).toStringList();
    auto each = [&](const QString& state) {
        for (const QString& f : files)
            states[f] = state;
    };
    // Reading the state comes before the refusal check, so a test can still see the unit's state
    // after a refused change.
    if (member == QLatin1String("GetUnitFileState")) {
        const auto found = states.find(message.arguments().value(0).toString());
        connection.send(found == states.end()
                            ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.FileNotFound"),
                                                       QStringLiteral("No such file or directory"))
                            : message.createReply(found->second));
        return true;
    }
    // The call is already recorded but no state has changed, which lets a test check both where
    // the client stopped and that the unit kept its state.
    if (refuse) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                 QStringLiteral("Access denied")));
        return true;
    }
    if (member == QLatin1String("UnmaskUnitFiles") || member == QLatin1String("DisableUnitFiles"))
        each("disabled");
    else if (member == QLatin1String("MaskUnitFiles"))
        each("masked");
    else if (member == QLatin1String("EnableUnitFiles"))
        each("enabled");
    else if (member != QLatin1String("Reload"))
        return false;
    // The real manager also lists the links it changed; the application reads nothing from them.
    connection.send(member == QLatin1String("EnableUnitFiles") ? message.createReply(QVariant(false))
                                                               : message.createReply());
    return true;
}

// An early return leaves ready_ false and the connection names empty, which the destructor checks
// before using them.
FakeHelperBus::FakeHelperBus() {
    char folder[] = "/tmp/vellumin-helperbus-XXXXXX";
    if (!mkdtemp(folder))
        return;
    folder_ = folder;
    bus_ = std::make_unique<corvand::testing::PrivateBus>(folder_);
    if (bus_->address().empty())
        return;
    // QtDBus keeps connections by name for the whole process, so a number per fixture stops one
    // from picking up a connection opened by another.
    static int serial = 0;
    const QString address = QString::fromStdString(bus_->address());
    const QString tag = QString::number(++serial);
    clientName_ = "client-" + tag;
    helperName_ = "helper-" + tag;
    systemdName_ = "systemd-" + tag;
    ready_ = QDBusConnection::connectToBus(address, clientName_).isConnected() &&
             QDBusConnection::connectToBus(address, helperName_).isConnected() &&
             QDBusConnection::connectToBus(address, systemdName_).isConnected();
    ownUid_ = getuid();
}

FakeHelperBus::~FakeHelperBus() {
    // The fakes leave their connections before the connections close: a connection's own thread closes it later, and
    // must find no object of this fixture, which is gone by then.
    if (!helperName_.isEmpty())
        QDBusConnection(helperName_).unregisterObject(QString::fromLatin1(corvand::HelperIdentity::objectPath));
    if (!systemdName_.isEmpty())
        QDBusConnection(systemdName_).unregisterObject(QStringLiteral("/org/freedesktop/systemd1"));
    for (const QString& name : {clientName_, helperName_, systemdName_})
        if (!name.isEmpty())
            QDBusConnection::disconnectFromBus(name);
    // The bus was started with this folder, so it goes before the folder is removed.
    bus_.reset();
    if (!folder_.empty())
        std::filesystem::remove_all(folder_);
}

std::string FakeHelperBus::address() const {
    return bus_ ? bus_->address() : std::string();
}

bool FakeHelperBus::serveHelper() {
    // This looks up the connection the constructor opened under that name; it does not open a new
    // one.
    QDBusConnection c(helperName_);
    // The object is registered before the name is claimed, so a client that sees the name also
    // finds the object behind it. If the first step fails, the name is not claimed.
    return c.registerVirtualObject(QString::fromLatin1(corvand::HelperIdentity::objectPath), &helper) &&
           c.registerService(QString::fromLatin1(corvand::HelperIdentity::busName));
}

void FakeHelperBus::dropHelper() {
    QDBusConnection c(helperName_);
    // The name goes first, the reverse of serveHelper, so the name is not left pointing at a
    // connection without the object.
    c.unregisterService(QString::fromLatin1(corvand::HelperIdentity::busName));
    c.unregisterObject(QString::fromLatin1(corvand::HelperIdentity::objectPath));
}

bool FakeHelperBus::serveSystemd() {
    QDBusConnection c(systemdName_);
    return c.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager) &&
           c.registerService(QStringLiteral("org.freedesktop.systemd1"));
}

} // namespace vellumin::testing
