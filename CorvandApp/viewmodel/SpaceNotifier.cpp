/*
 * Sends desktop alerts as asynchronous D-Bus calls, so the caller's thread never waits for the
 * service. Each call's pending answer goes to whenAnswered, which runs the callback from the event
 * loop. An accepted post stores the returned id under its kind; the next post of that kind and
 * actionInvoked both depend on that record.
 */
#include "viewmodel/SpaceNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace vellumin {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Runs `done` with whether the call succeeded and its reply, once it arrives.
void whenAnswered(const QDBusPendingCall& call, QObject* context,
                  std::function<void(const QDBusMessage& reply)> done) {
    // The context owns the watcher, so if it is destroyed first, `done` never runs.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         // Deletion is deferred because the watcher is still emitting this signal
                         // and its reply is read next.
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}
} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // The sender filter is the service's name; QtDBus resolves it to the owner, so no other peer can fake a click.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
}

void DesktopNotifier::requestPermission(std::function<void(bool)> done) {
    const auto call = bus_.asyncCall(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation")));
    whenAnswered(call, this, [done = std::move(done)](const QDBusMessage& reply) {
        done(reply.type() == QDBusMessage::ReplyMessage);
    });
}

void DesktopNotifier::post(const std::string& kind, const corvand::SpaceAlert& alert, std::function<void(bool)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const auto previous = shown_.find(kind);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vellumin"));
    // Notify is strict about argument order and types, hence the explicit uint and int. An id of 0
    // replaces nothing, actions come as key and label pairs, and -1 leaves the display time to the
    // service.
    call << QStringLiteral("Vellumin") << uint(previous == shown_.end() ? 0 : previous->second) << QString()
         << QString::fromStdString(alert.title) << QString::fromStdString(alert.body)
         << QStringList{QStringLiteral("default"), QStringLiteral("Open Vellumin")} << hints << int(-1);
    whenAnswered(bus_.asyncCall(call), this, [this, kind, done = std::move(done)](const QDBusMessage& reply) {
        const bool accepted = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
                              reply.arguments().front().canConvert<uint>();
        // A refused or malformed answer leaves the earlier id of this kind in place.
        if (accepted) shown_[kind] = reply.arguments().front().toUInt();
        done(accepted);
    });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
    if (action != QStringLiteral("default") || !activated) return;
    // Only the latest id of each kind is kept, so a click on a notification whose id was since
    // overwritten matches nothing.
    for (const auto& [kind, shownId] : shown_)
        if (shownId == id && id != 0) {
            activated(kind);
            return;
        }
}

} // namespace vellumin
