#pragma once
// The desktop's accessibility settings, read from the XDG desktop portal (org.freedesktop.portal.Settings) on the
// session bus and followed through the portal's SettingChanged signal:
//   increased contrast  key "contrast" of "org.freedesktop.appearance": 1 means high contrast;
//   reduce motion       key "enable-animations" of "org.gnome.desktop.interface": false means reduce motion.
// Without a session bus, a portal or a key, a setting is off. Nothing blocks: the first answers arrive asynchronously
// and are announced like any later change.

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace vellumin {

class SettingsPortal : public QObject {
    Q_OBJECT
public:
    explicit SettingsPortal(QObject* parent = nullptr);

    // Starts reading and listening; the signals follow with the first answers (only when a setting is on).
    void start();
    bool highContrast() const { return highContrast_; }
    bool reduceMotion() const { return reduceMotion_; }

    // The settings' values as the portal sends them (possibly nested in variants): high contrast only for the number
    // 1; reduce motion only for the boolean false.
    static bool isHighContrast(const QVariant& value);
    static bool isReduceMotion(const QVariant& value);

signals:
    void contrastChanged(bool highContrast);
    void reduceMotionChanged(bool reduceMotion);

public slots:
    // One setting as the portal announces it; other groups and keys are ignored.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void setHighContrast(bool on);
    void setReduceMotion(bool on);
    bool highContrast_ = false;
    bool reduceMotion_ = false;
};

} // namespace vellumin
