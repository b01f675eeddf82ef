#pragma once
// The desktop's increased-contrast setting, read from the XDG desktop portal (org.freedesktop.portal.Settings, key
// "contrast" of "org.freedesktop.appearance": 1 means high contrast) on the session bus, and followed through the
// portal's SettingChanged signal. Without a session bus or a portal the setting is off. Nothing blocks: the first
// answer arrives asynchronously and is announced like any later change.

#include <optional>

#include <QObject>
#include <QDBusVariant>
#include <QVariant>

namespace vellumin {

class ContrastPortal : public QObject {
    Q_OBJECT
public:
    explicit ContrastPortal(QObject* parent = nullptr);

    // Starts reading and listening; `changed` follows with the first answer (only when it is "on").
    void start();
    bool highContrast() const { return highContrast_; }

    // The setting's value as the portal sends it (possibly nested in variants): true only for the number 1.
    static bool isHighContrast(const QVariant& value);

signals:
    void changed(bool highContrast);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(bool on);
    bool highContrast_ = false;
};

} // namespace vellumin
