/*
 * Asks systemd's manager over D-Bus whether the helper's unit file is enabled, and switches it on
 * or off. Both switches build a fixed list of messages and pass it to one runner, which sends the
 * next message only after the previous one succeeded. Reading the state is a single separate call.
 * Results arrive through callbacks tied to `context`: destroy it first and the callback never
 * runs. Nothing is stored between calls, so systemd's answer is the only record of the state.
 */
#include "helperclient/HelperRegistration.h"

#include <memory>
#include <utility>
#include <vector>

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>

#include "protocol/HelperIdentity.h"

namespace vellumin {

namespace {

QDBusMessage managerCall(const char* method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
        QStringLiteral("org.freedesktop.systemd1.Manager"), QString::fromLatin1(method));
    message.setArguments(arguments);
    // systemd asks polkit, which may ask the user for a password: allow it, and wait for the answer.
    message.setInteractiveAuthorizationAllowed(true);
    return message;
}

// Applies to each step separately, so three steps can take up to 360 s together.
constexpr int kChangeTimeoutMs = 120'000;

// The call, or one that has already failed when the connection is not up (no system bus): Qt gives no pending call
// for a disconnected connection, and a watcher of none never finishes.
QDBusPendingCall callOrFail(const QDBusConnection& connection, const QDBusMessage& message, int timeoutMs) {
    if (!connection.isConnected())
        return QDBusPendingCall::fromError(
            QDBusError(QDBusError::Disconnected, QStringLiteral("There is no connection to the system bus.")));
    return connection.asyncCall(message, timeoutMs);
}

// Sends the messages one after another; `done` gets the first error's message, or none after the last reply.
void runInOrder(QDBusConnection connection, std::shared_ptr<std::vector<QDBusMessage>> steps, size_t index,
                QObject* context, std::function<void(std::optional<std::string>)> done) {
    // Reached after the last success; an empty list would get here at once and call `done` before
    // the caller returns.
    if (index == steps->size())
        return done(std::nullopt);
    auto* watcher = new QDBusPendingCallWatcher(callOrFail(connection, (*steps)[index], kChangeTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [connection, steps, index, context, done = std::move(done)](QDBusPendingCallWatcher* w) mutable {
                         // Deferred because the watcher is still emitting this signal.
                         w->deleteLater();
                         const QDBusPendingReply<> reply = *w;
                         // The first error ends the chain: later steps are not sent and earlier
                         // ones are not undone.
                         if (reply.isError()) {
                             const QDBusError e = reply.error();
                             return done((e.message().isEmpty() ? e.name() : e.message()).toStdString());
                         }
                         // Runs from the event loop, so the steps do not nest on the stack. The
                         // lambda is mutable so that `done` can be moved on.
                         runInOrder(connection, steps, index + 1, context, std::move(done));
                     });
}

void change(const HelperEndpoint& endpoint, QObject* context, std::vector<QDBusMessage> steps,
            std::function<void(std::optional<std::string>)> done) {
    runInOrder(endpoint.connection(), std::make_shared<std::vector<QDBusMessage>>(std::move(steps)), 0, context,
               std::move(done));
}

} // namespace

// Any other state counts as not registered, so "disabled" and the "masked" left by unregistering
// both give notRegistered.
HelperStatus helperStatusFromUnitFileState(const QString& state) {
    return state == QLatin1String("enabled") || state == QLatin1String("enabled-runtime") ? HelperStatus::enabled
                                                                                          : HelperStatus::notRegistered;
}

QString helperUnitName() {
    return QString::fromLatin1(corvand::HelperIdentity::busName) + QStringLiteral(".service");
}

void readHelperStatus(const HelperEndpoint& endpoint, QObject* context, std::function<void(HelperStatus)> done) {
    QDBusMessage message = managerCall("GetUnitFileState", {helperUnitName()});
    // Reading the status must not bring up a password prompt, so this undoes what managerCall set.
    message.setInteractiveAuthorizationAllowed(false);
    auto* watcher = new QDBusPendingCallWatcher(callOrFail(endpoint.connection(), message, 10'000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<QString> reply = *w;
                         // Every failure becomes notFound, including a time-out or a missing
                         // connection, not just an unknown unit.
                         done(reply.isError() ? HelperStatus::notFound : helperStatusFromUnitFileState(reply.value()));
                     });
}

void registerHelper(const HelperEndpoint& endpoint, QObject* context,
                    std::function<void(std::optional<std::string>)> done) {
    const QStringList unit{helperUnitName()};
    // Unmasking comes first because systemd refuses to enable a masked unit. The first false makes
    // the change persistent instead of until reboot; the last one in EnableUnitFiles means
    // existing conflicting links are not replaced.
    change(endpoint, context,
           {managerCall("UnmaskUnitFiles", {unit, false}), managerCall("EnableUnitFiles", {unit, false, false}),
            managerCall("Reload", {})},
           std::move(done));
}

void unregisterHelper(const HelperEndpoint& endpoint, QObject* context,
                      std::function<void(std::optional<std::string>)> done) {
    const QStringList unit{helperUnitName()};
    // Disabling removes the enablement links, then the mask keeps systemd from starting the unit
    // at all, even on bus activation. Reload makes the manager reread the unit files.
    change(endpoint, context,
           {managerCall("DisableUnitFiles", {unit, false}), managerCall("MaskUnitFiles", {unit, false, false}),
            managerCall("Reload", {})},
           std::move(done));
}

} // namespace vellumin
