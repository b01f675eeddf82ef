#pragma once
// A private bus with a fake root helper and a fake systemd manager, both served by the test process over QtDBus, and
// the endpoint a client uses to reach them. The fakes run as the test's own uid, which the endpoint expects.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include "helperclient/HelperClient.h"
#include "protocol/HelperIdentity.h"

namespace corvand::testing {
class PrivateBus;
}

namespace vellumin::testing {

// Answers the helper's interface: Version with `version`, every other method with `reply` (per method when
// `replies` names it), late after `delay`, never when `silent`, or with a D-Bus error when `errorName` is set.
class FakeHelper : public QDBusVirtualObject {
public:
    QString version = QString::fromLatin1(corvand::HelperIdentity::version);
    bool versionSilent = false;
    std::optional<std::chrono::milliseconds> versionDelay;
    QString reply = QStringLiteral("[]");
    std::map<QString, QString> replies;
    // When set, answers every method but Version from the call itself (takes precedence over reply and replies).
    std::function<QString(const QDBusMessage&)> respond;
    std::optional<std::chrono::milliseconds> delay;
    bool silent = false;
    QString errorName;
    // Every call received: the method and its arguments as text ("RemoveSystemJunk [...]").
    std::vector<QString> calls;
    std::vector<QList<QVariant>> arguments;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }
};

// systemd's manager for unit files: GetUnitFileState from `states` (a missing unit is the error systemd gives),
// UnmaskUnitFiles, EnableUnitFiles, DisableUnitFiles, MaskUnitFiles and Reload change `states` as systemd would and
// are recorded in `calls`; `refuse` answers every change with an access-denied error.
class FakeSystemdManager : public QDBusVirtualObject {
public:
    std::map<QString, QString> states;
    bool refuse = false;
    std::vector<QString> calls;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }
};

class FakeHelperBus {
public:
    FakeHelperBus();
    ~FakeHelperBus();
    // False when no dbus-daemon could be started (the test skips).
    bool ready() const { return ready_; }
    // Owns the helper's name on the bus with `helper` (or with systemd's name and `manager`).
    bool serveHelper();
    bool serveSystemd();
    void dropHelper();
    HelperEndpoint endpoint() const { return {clientName_, ownUid_}; }
    // The private bus's address, for a real helper started on it.
    std::string address() const;

    FakeHelper helper;
    FakeSystemdManager manager;

private:
    std::string folder_;
    std::unique_ptr<corvand::testing::PrivateBus> bus_;
    QString clientName_, helperName_, systemdName_;
    uint ownUid_ = 0;
    bool ready_ = false;
};

} // namespace vellumin::testing
