#pragma once
// systemd's user manager for the store's startup tests: a private bus of its own, served by the test process over
// QtDBus. ListUnits answers from `units` (after `listDelay` when set, or when released while `holdLists`); StopUnit and DisableUnitFiles are recorded with
// their arguments and answered, or refused with `refusal` as systemd's error text.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include "viewmodel/UserUnits.h"

namespace corvand::testing {
class PrivateBus;
}

namespace vellumin::testing {

class FakeUserManager : public QDBusVirtualObject {
public:
    QList<UnitListEntry> units;
    std::optional<std::chrono::milliseconds> listDelay;
    bool holdLists = false; // ListUnits answers wait for releaseLists()
    QString refusal;           // non-empty: StopUnit fails with this message
    std::vector<QString> calls; // "ListUnits", "StopUnit <name> <mode>", "DisableUnitFiles <names> <runtime>"
    // Unit name → the file it is loaded from: GetUnit answers an object for these, whose FragmentPath property is
    // that file; any other name is not loaded.
    std::map<QString, QString> fragments;

    // Sends the ListUnits answers held so far.
    void releaseLists();

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    std::vector<std::pair<QDBusConnection, QDBusMessage>> heldLists_;
};

// A loaded and running unit of the list.
UnitListEntry runningUnit(const QString& name);

class UserManagerBus {
public:
    UserManagerBus();
    ~UserManagerBus();
    bool ready() const { return ready_; }
    // The connection name a store passes as its user manager.
    QString client() const { return client_; }
    FakeUserManager manager;

private:
    std::string folder_;
    std::unique_ptr<corvand::testing::PrivateBus> bus_;
    QString client_, server_;
    bool ready_ = false;
};

} // namespace vellumin::testing
