#include "helperclient/HelperClient.h"

#include <memory>
#include <optional>
#include <utility>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "protocol/HelperIdentity.h"

namespace vellumin {

QDBusConnection HelperEndpoint::connection() const {
    return connectionName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(connectionName);
}

namespace {

const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// One call's state. Its anchor parents the timer and every pending-call watcher: deleting it when the call finishes
// drops whatever is still outstanding, and parenting it to the caller's context drops the call with the caller.
struct Call {
    QPointer<QObject> anchor;
    std::function<void(HelperAnswer)> done;
    QDBusConnection connection;
    int timeoutMs = 0;
    bool finished = false;
    bool started = false; // the request has been sent

    explicit Call(QDBusConnection c) : connection(std::move(c)) {}

    // Every path ends here; only the first arrival counts.
    void finish(HelperAnswer answer) {
        if (finished)
            return;
        finished = true;
        auto callback = std::move(done);
        if (anchor)
            anchor->deleteLater();
        if (callback)
            callback(std::move(answer));
    }
    void fail(const std::string& text) { finish({false, {}, text}); }
    void fail(const QDBusError& error) {
        // The bus's own time-out of a pending call can come a moment before the call's timer on a busy machine: it
        // is the same silence and gets the same text.
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
            error.type() == QDBusError::TimedOut)
            return fail(HelperTexts::noResponse);
        fail((error.message().isEmpty() ? error.name() : error.message()).toStdString());
    }

    // Sends `message` and runs `next` with its reply, or `failed` with its error (default: the call ends with it),
    // unless the call ended meanwhile.
    template <class Reply, class Next, class Failed>
    void send(const QDBusMessage& message, Next next, Failed failed, const std::shared_ptr<Call>& self) {
        if (finished || !anchor)
            return;
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message, timeoutMs), anchor);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, anchor,
                         [self, next, failed](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             if (self->finished)
                                 return;
                             const QDBusPendingReply<Reply> reply = *w;
                             if (reply.isError())
                                 return failed(reply.error());
                             next(reply.value());
                         });
    }
    template <class Reply, class Next>
    void send(const QDBusMessage& message, Next next, const std::shared_ptr<Call>& self) {
        send<Reply>(
            message, next, [self](const QDBusError& e) { self->fail(e); }, self);
    }
};

QDBusMessage busMethod(const char* method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QString::fromLatin1(method));
    message.setArguments(arguments);
    return message;
}

QDBusMessage helperMethod(const QString& owner, const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(owner, QString::fromLatin1(corvand::HelperIdentity::objectPath),
                                       QString::fromLatin1(corvand::HelperIdentity::interface), method);
    message.setArguments(arguments);
    return message;
}

} // namespace

void callHelper(const HelperEndpoint& endpoint, std::chrono::milliseconds timeout, HelperRequest request,
                QObject* context, std::function<void(HelperAnswer)> done) {
    auto call = std::make_shared<Call>(endpoint.connection());
    call->anchor = new QObject(context);
    call->done = std::move(done);
    call->timeoutMs = static_cast<int>(timeout.count());

    // The one time-out over everything, armed before the first message.
    auto* timer = new QTimer(call->anchor);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, call->anchor, [call] { call->fail(HelperTexts::noResponse); });
    timer->start(timeout);

    const QString name = QString::fromLatin1(corvand::HelperIdentity::busName);
    const uint expectedUid = endpoint.ownerUid;
    auto sendRequest = [call, request = std::move(request)](const QString& owner) {
        call->started = true;
        call->send<QString>(
            helperMethod(owner, request.method, request.arguments),
            [call](const QString& reply) {
                call->finish({true, reply.toStdString(), {}});
            },
            call);
    };
    auto probe = [call, sendRequest](const QString& owner) {
        call->send<QString>(
            helperMethod(owner, QStringLiteral("Version"), {}),
            [call, owner, sendRequest](const QString& v) {
                if (v.isEmpty())
                    return call->fail(HelperTexts::notAllowed);
                if (v != QString::fromLatin1(corvand::HelperIdentity::version))
                    return call->fail(HelperTexts::needsUpdate);
                if (!call->started)
                    sendRequest(owner);
            },
            call);
    };
    auto checkOwner = [call, expectedUid, probe](const QString& owner) {
        call->send<uint>(
            busMethod("GetConnectionUnixUser", {owner}),
            [call, expectedUid, owner, probe](uint uid) {
                if (uid != expectedUid)
                    return call->fail(HelperTexts::unavailable);
                probe(owner);
            },
            call);
    };
    // The bus refuses to "start" a name that has no activation file even while someone owns it (a helper run by hand,
    // the tests' fake), so an owner is looked for after a failed start too; without one the start's error is the
    // one worth showing ("… was not provided by any .service files").
    auto findOwner = [call, name, checkOwner](std::optional<QDBusError> startError) {
        call->send<QString>(
            busMethod("GetNameOwner", {name}), checkOwner,
            [call, startError](const QDBusError& e) { call->fail(startError ? *startError : e); }, call);
    };
    call->send<uint>(
        busMethod("StartServiceByName", {name, 0u}), [findOwner](uint) { findOwner(std::nullopt); },
        [findOwner](const QDBusError& e) { findOwner(e); }, call);
}

} // namespace vellumin
