/*
 * Asks the user's systemd manager over D-Bus which units are loaded and which file a unit came
 * from, asks it to stop a unit, and picks the desktop's startup settings command. The two queries
 * block and check the reply's type and signature before unpacking it, giving nothing on a
 * mismatch. The stop goes through send, which is asynchronous and reports to a callback on the
 * context's event loop. The settings lookup uses no D-Bus at all.
 */
#include "viewmodel/UserUnits.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>

namespace vellumin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
constexpr int kListTimeoutMs = 5'000;
// Longer than the limit for queries, as no thread is blocked while a change is pending.
constexpr int kChangeTimeoutMs = 30'000;

QDBusMessage managerCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kManager, method);
}

// Sends `message` and calls `next` with the reply (or `done` with the error) on the GUI thread.
void send(const QDBusConnection& connection, const QDBusMessage& message, QObject* context,
          std::function<void(std::optional<std::string>)> done, std::function<void()> next) {
    // The watcher belongs to `context`, so neither callback runs once that is gone; otherwise
    // exactly one of them does.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message, kChangeTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done), next = std::move(next)] {
                         watcher->deleteLater();
                         if (watcher->isError()) {
                             const QString text = watcher->error().message();
                             // An error may carry no text; its D-Bus name then stands in, so the
                             // caller still has something to show.
                             return done((text.isEmpty() ? watcher->error().name() : text).toStdString());
                         }
                         next();
                     });
}

} // namespace

// A name under which no connection was opened gives a disconnected object, which the blocking
// queries test for before they call.
QDBusConnection userManagerConnection(const QString& connectionName) {
    return connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName);
}

// The field order is the wire format: six strings, an object path, an unsigned job id, a string
// and an object path. The reading operator must keep the same order.
QDBusArgument& operator<<(QDBusArgument& out, const UnitListEntry& e) {
    out.beginStructure();
    out << e.name << e.description << e.loadState << e.activeState << e.subState << e.following << e.path << e.jobId
        << e.jobType << e.jobPath;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, UnitListEntry& e) {
    in.beginStructure();
    in >> e.name >> e.description >> e.loadState >> e.activeState >> e.subState >> e.following >> e.path >> e.jobId >>
        e.jobType >> e.jobPath;
    in.endStructure();
    return in;
}

// The static initialiser runs once even when several threads arrive together, so worker threads
// may call this freely.
void registerUnitListTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<UnitListEntry>();
        qDBusRegisterMetaType<QList<UnitListEntry>>();
        return true;
    }();
    (void)registered;
}

std::optional<std::set<std::string>> listLoadedUserUnits(const QString& connectionName) {
    registerUnitListTypes();
    QDBusConnection connection = userManagerConnection(connectionName);
    if (!connection.isConnected()) return std::nullopt;
    const QDBusMessage reply = connection.call(managerCall(QStringLiteral("ListUnits")), QDBus::Block, kListTimeoutMs);
    // The signature is compared before unpacking because the stream operators assume exactly this
    // layout. An empty set therefore means the manager listed nothing relevant, while nullopt
    // means there was no usable answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a(ssssssouso)") ||
        reply.arguments().size() != 1)
        return std::nullopt;
    QList<UnitListEntry> entries;
    reply.arguments().at(0).value<QDBusArgument>() >> entries;
    std::set<std::string> loaded;
    for (const UnitListEntry& e : entries)
        if ((e.loadState == QLatin1String("loaded") && e.activeState != QLatin1String("inactive")) || e.jobId != 0)
            loaded.insert(e.name.toStdString());
    return loaded;
}

// Takes two calls in turn: GetUnit turns the name into an object path, and that object is then
// asked for the property. Both may use their full limit, so the worst case is about 10 seconds.
std::optional<std::string> userUnitFragment(const QString& connectionName, const std::string& unit) {
    QDBusConnection connection = userManagerConnection(connectionName);
    if (!connection.isConnected()) return std::nullopt;
    QDBusMessage get = managerCall(QStringLiteral("GetUnit"));
    get << QString::fromStdString(unit);
    const QDBusMessage found = connection.call(get, QDBus::Block, kListTimeoutMs);
    if (found.type() != QDBusMessage::ReplyMessage || found.signature() != QLatin1String("o") ||
        found.arguments().size() != 1)
        return std::nullopt;
    const QString object = found.arguments().at(0).value<QDBusObjectPath>().path();
    if (object.isEmpty()) return std::nullopt;
    QDBusMessage property = QDBusMessage::createMethodCall(kService, object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
    property << QStringLiteral("org.freedesktop.systemd1.Unit") << QStringLiteral("FragmentPath");
    const QDBusMessage answer = connection.call(property, QDBus::Block, kListTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != QLatin1String("v") ||
        answer.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = answer.arguments().at(0).value<QDBusVariant>().variant();
    // The property arrives wrapped in a variant, and toString would also convert other types such
    // as numbers, so the type is checked first.
    if (value.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    const std::string path = value.toString().toStdString();
    // A unit that has no file reports an empty path.
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

// A successful reply means the manager has queued the stop job, not that the unit has already
// ended. An error yields `changed` false, a reply yields true with no error. Both callbacks hold
// their own copy of `done`, of which one is used.
void stopUserUnit(const QString& connectionName, const std::string& unit, QObject* context,
                  std::function<void(UnitStopResult)> done) {
    QDBusConnection connection = userManagerConnection(connectionName);
    const QString name = QString::fromStdString(unit);
    QDBusMessage stop = managerCall(QStringLiteral("StopUnit"));
    stop << name << QStringLiteral("replace");
    send(connection, stop, context, [done](std::optional<std::string> error) { done({std::move(error), false}); },
         [done] { done({std::nullopt, true}); });
}

} // namespace vellumin

namespace vellumin {

std::optional<std::vector<std::string>> startupSettingsCommand(const std::string& desktops,
                                                               const std::function<bool(const std::string&)>& installed) {
    // The first word of each command is the program that `installed` is asked about; the rest are
    // its arguments. Names are in lower case to match the lowered input.
    static const struct {
        const char* desktop;
        std::vector<std::string> command;
    } known[] = {
        {"kde", {"systemsettings", "kcm_autostart"}},
        {"xfce", {"xfce4-session-settings"}},
        {"x-cinnamon", {"cinnamon-settings", "startup"}},
        {"mate", {"mate-session-properties"}},
        {"lxqt", {"lxqt-config-session"}},
        {"gnome", {"gnome-session-properties"}},
        {"unity", {"gnome-session-properties"}},
        {"budgie", {"gnome-session-properties"}},
    };
    // For "ubuntu:GNOME", "ubuntu" matches no entry and "gnome" then gives
    // gnome-session-properties if it is installed. A known desktop whose program is missing does
    // not end the search; the next name is tried.
    for (const QString& desktop : QString::fromStdString(desktops).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const std::string name = desktop.trimmed().toLower().toStdString();
        for (const auto& entry : known)
            if (name == entry.desktop && installed(entry.command.front())) return entry.command;
    }
    return std::nullopt;
}

} // namespace vellumin
