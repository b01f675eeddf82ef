/*
 * Keeps one cached flag in step with a desktop setting. start() subscribes to the portal's signal
 * and sends one Read; the reply and each later signal pass through isHighContrast() into apply(),
 * which stores the flag and emits changed() only when it flips.
 */
#include "app/ContrastPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace vellumin {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("contrast");
} // namespace

ContrastPortal::ContrastPortal(QObject* parent) : QObject(parent) {}

bool ContrastPortal::isHighContrast(const QVariant& value) {
    QVariant v = value;
    // Read answers a variant inside a variant; unwrap whatever depth arrives.
    for (int depth = 0; depth < 4 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        v = v.value<QDBusVariant>().variant();
    // toUInt clears ok when the value has no numeric form, so an invalid variant counts as off, as
    // do 0 and 2.
    bool ok = false;
    const uint number = v.toUInt(&ok);
    return ok && number == 1;
}

void ContrastPortal::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the Read goes out, so a change made between the two is not missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    // After 3000 ms without an answer the call finishes with an error message, which the type
    // check below drops, leaving the flag as it was.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(isHighContrast(reply.arguments().front()));
        watcher->deleteLater();
    });
}

void ContrastPortal::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == kGroup && key == kKey) apply(isHighContrast(value.variant()));
}

void ContrastPortal::apply(bool on) {
    if (on == highContrast_) return;
    // Stored before the signal, so a receiver that calls highContrast() sees the new value.
    highContrast_ = on;
    emit changed(on);
}

} // namespace vellumin
