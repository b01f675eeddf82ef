#pragma once
// The desktop's notifications for the space watcher, behind a small interface so tests can answer in its place.
//
// DesktopNotifier speaks org.freedesktop.Notifications on a D-Bus connection. There is no permission step on Linux:
// the service answering counts as granted. Each kind of alert keeps the id the service gave its last notification
// and passes it as replaces_id, so a newer alert of a kind takes the place of the older one. A click ("default"
// action) is reported only when the ActionInvoked signal comes from the service itself and names a notification
// this notifier posted.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>

#include "monitor/SpaceAlertPolicy.h"

namespace vellumin {

class SpaceNotifier {
public:
    virtual ~SpaceNotifier() = default;
    // Whether notifications can be shown; `done` runs later on the calling thread's event loop.
    virtual void requestPermission(std::function<void(bool granted)> done) = 0;
    // Posts the alert under `kind` ("low-space", "large-trash"); `done` says whether the service accepted it.
    virtual void post(const std::string& kind, const corvand::SpaceAlert& alert, std::function<void(bool)> done) = 0;
    // Called with the kind of a notification the user clicked.
    std::function<void(const std::string& kind)> activated;
};

class DesktopNotifier : public QObject, public SpaceNotifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);
    void requestPermission(std::function<void(bool)> done) override;
    void post(const std::string& kind, const corvand::SpaceAlert& alert, std::function<void(bool)> done) override;

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    QDBusConnection bus_;
    std::map<std::string, uint32_t> shown_; // kind → the service's id of its last notification
};

} // namespace vellumin
