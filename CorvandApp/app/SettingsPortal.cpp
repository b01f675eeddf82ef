/*
 * Keeps two cached flags in step with desktop settings. start() subscribes to the portal's signal
 * and then calls read() once per setting. Replies are passed to settingChanged(), the same slot
 * the signal uses, which picks the setting by group and key. The setters store a value and emit
 * only when it differs from the last one.
 */
#include "app/SettingsPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vellumin {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kContrast = QStringLiteral("contrast");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

// Read answers a variant inside a variant; unwrap whatever depth arrives.
QVariant unwrapped(const QVariant& value) {
    QVariant v = value;
    // Each pass strips one layer, so a number inside two variants takes two passes; the cap of
    // four keeps the loop bounded.
    for (int depth = 0; depth < 4 && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    return v;
}
} // namespace

SettingsPortal::SettingsPortal(QObject* parent) : QObject(parent) {}

bool SettingsPortal::isHighContrast(const QVariant& value) {
    const QVariant v = unwrapped(value);
    bool ok = false;
    const uint number = v.toUInt(&ok);
    return ok && number == 1;
}

bool SettingsPortal::isReduceMotion(const QVariant& value) {
    const QVariant v = unwrapped(value);
    // The type is checked because toBool() also gives false for an invalid variant or the number
    // 0, which would otherwise switch reduce motion on.
    return v.userType() == QMetaType::Bool && !v.toBool();
}

void SettingsPortal::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the reads, so a change made while they are under way still arrives.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(kAppearance, kContrast);
    read(kInterfaceSettings, kAnimations);
}

void SettingsPortal::read(const QString& group, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << group << key;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
    // The group and key are captured as copies, since read() has returned long before the answer
    // comes. An error or a timeout after 3000 ms changes nothing.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            settingChanged(group, key, QDBusVariant(reply.arguments().front()));
        // Deleted later, not at once, because the watcher is still emitting the signal that runs
        // this lambda.
        watcher->deleteLater();
    });
}

void SettingsPortal::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == kAppearance && key == kContrast) setHighContrast(isHighContrast(value.variant()));
    // The sense turns round here: enable-animations false gives reduce motion true.
    if (group == kInterfaceSettings && key == kAnimations) setReduceMotion(isReduceMotion(value.variant()));
}

void SettingsPortal::setHighContrast(bool on) {
    if (on == highContrast_) return;
    highContrast_ = on;
    emit contrastChanged(on);
}

void SettingsPortal::setReduceMotion(bool on) {
    // The flag starts as false, so a first answer of "animations enabled" emits nothing.
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged(on);
}

} // namespace vellumin
