// The store's keep-watch members: the live monitor loop and its demand, sleep and wake, drives, mounts and the space
// watcher with fake notification and eject services (and the real D-Bus clients against fakes on a private bus).

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <cmath>
#include <cstring>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include "common/testing/TempFolder.h"

#include "PrivateBus.h"
#include "viewmodel/DriveEjector.h"
#include "viewmodel/SpaceNotifier.h"
#include "common/testing/DeadMount.h"
#include "viewmodel/tests/StoreFixture.h"

#include <set>

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;

namespace {

// Answers in place of the desktop's notification service.
class FakeNotifier : public SpaceNotifier {
public:
    void requestPermission(std::function<void(bool)> done) override { done(granted); }
    void post(const std::string& kind, const corvand::SpaceAlert& alert, std::function<void(bool)> done) override {
        posted.emplace_back(kind, alert);
        done(accept);
    }
    bool granted = true;
    bool accept = true;
    std::vector<std::pair<std::string, corvand::SpaceAlert>> posted;
};

// A /proc with processor, memory and network figures, rewritten between readings.
void writeProc(const std::filesystem::path& proc, uint64_t busy, bool network = true) {
    std::filesystem::create_directories(proc / "net");
    std::ofstream(proc / "stat") << "cpu  " << busy << " 0 0 " << 1000 << " 0 0 0 0 0 0\n";
    std::ofstream(proc / "meminfo") << "MemTotal: 1000 kB\nMemAvailable: 400 kB\n";
    std::ofstream(proc / "loadavg") << "0.5 0.5 0.5 1/1 1\n";
    if (network) std::ofstream(proc / "net" / "dev") << "h\nh\n eth0: 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n";
    else std::filesystem::remove(proc / "net" / "dev");
}

class MonitorStoreTest : public StoreTest {
protected:
    AppStore& makeMonitoredStore(std::function<void(AppStore::Options&)> extra = {}) {
        proc = folder / "proc";
        writeProc(proc, 100);
        std::filesystem::create_directories(folder / "sys/class/net/eth0/device");
        configure = [this, extra](AppStore::Options& o) {
            corvand::SamplerSource source;
            source.roots = {proc.string(), (folder / "sys").string()};
            source.volumes.mountinfo = (folder / "no-mountinfo").string();
            o.samplerSource = source;
            o.monitorPeriod = 5ms;
            o.notifier = notifier;
            o.ejector = [this](const std::string& path, std::function<void(std::optional<std::string>)> done) {
                ejects.push_back(path);
                ejectAnswers[path] = done;
                pendingEject = std::move(done);
            };
            o.ejectableDrives = [this](std::function<void(std::set<std::string>)> done) { done(ejectable); };
            if (extra) extra(o);
        };
        return makeStore();
    }
    std::filesystem::path proc;
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::vector<std::string> ejects;
    std::function<void(std::optional<std::string>)> pendingEject;
    std::map<std::string, std::function<void(std::optional<std::string>)>> ejectAnswers; // by mount point
    // What the disk service says may be ejected.
    std::set<std::string> ejectable = {"/media/ann/USB", "/run/media/ann/Card", "/mnt/backup"};
};

} // namespace

TEST_F(MonitorStoreTest, TheLoopRunsOnlyWhileSomebodyLooks) {
    AppStore& s = makeMonitoredStore();
    EXPECT_FALSE(s.monitorRunning());
    s.menuBarVisible.set(true); // the tray panel opens
    EXPECT_TRUE(s.monitorRunning());
    ASSERT_TRUE(waitUntil([&] { return s.cpuHistory->size() >= 3; }));
    EXPECT_EQ(s.cpuHistory->front(), 0); // the first reading of a run has no baseline
    EXPECT_TRUE(s.monitor->memoryAvailable);
    EXPECT_EQ(s.memoryHistory->back(), 600.0 * 1024);
    EXPECT_EQ(s.memoryPressure.get(), corvand::MemoryPressure::unknown); // no pressure file in the fixture

    s.menuBarVisible.set(false);
    EXPECT_FALSE(s.monitorRunning());
    const size_t stopped = s.cpuHistory->size();
    spin(50ms);
    EXPECT_EQ(s.cpuHistory->size(), stopped); // a reading under way when it stopped is dropped

    s.navigate(Workspace::monitor); // the main window is visible
    EXPECT_TRUE(s.monitorRunning());
    s.updateMonitorDemand();
    s.menuBarVisible.set(true);
    EXPECT_TRUE(s.monitorRunning());
    s.menuBarVisible.set(false);
    EXPECT_TRUE(s.monitorRunning()); // Monitor is still shown
    s.mainWindowVisible.set(false);
    EXPECT_FALSE(s.monitorRunning());
    s.mainWindowVisible.set(true);
    s.navigate(Workspace::overview);
    EXPECT_FALSE(s.monitorRunning());
}

TEST_F(MonitorStoreTest, HistoriesKeepTheLastNinetyAndSkipMissingReadings) {
    AppStore& s = makeMonitoredStore();
    writeProc(proc, 100, false); // no network counters
    s.menuBarVisible.set(true);
    ASSERT_TRUE(waitUntil([&] { return s.cpuHistory->size() == AppStore::kHistoryLength; }));
    EXPECT_TRUE(s.netHistory->empty());
    const size_t memoryBefore = s.memoryHistory->size();
    writeProc(proc, 100);
    ASSERT_TRUE(waitUntil([&] { return !s.netHistory->empty(); }));
    EXPECT_EQ(s.cpuHistory->size(), AppStore::kHistoryLength);
    EXPECT_LE(memoryBefore, AppStore::kHistoryLength);
    EXPECT_LE(s.memoryHistory->size(), AppStore::kHistoryLength);
    // A stop and restart keeps the old values and appends after them.
    s.menuBarVisible.set(false);
    s.cpuHistory.set({1, 2, 3});
    s.menuBarVisible.set(true);
    ASSERT_TRUE(waitUntil([&] { return s.cpuHistory->size() >= 5; }));
    EXPECT_EQ((*s.cpuHistory)[0], 1);
    EXPECT_EQ((*s.cpuHistory)[3], 0); // fresh baselines
}

TEST_F(MonitorStoreTest, AFailedReadingIsShownAndTheLoopGoesOn) {
    std::atomic<bool> failing = false;
    AppStore& s = makeMonitoredStore([&failing](AppStore::Options& o) {
        o.samplerSource->uptime = [&failing] {
            if (failing) throw std::runtime_error("the clock could not be read");
            return 100.0;
        };
    });
    s.menuBarVisible.set(true);
    ASSERT_TRUE(waitUntil([&] { return s.cpuHistory->size() >= 2 && s.monitor->cpuAvailable; }));
    failing = true;
    // The failed reading replaces the last one: nothing stale is shown as current.
    ASSERT_TRUE(waitUntil([&] { return !s.monitor->cpuAvailable; }));
    EXPECT_TRUE(s.monitorRunning());
    const size_t during = s.cpuHistory->size();
    failing = false;
    EXPECT_TRUE(waitUntil([&] { return s.cpuHistory->size() > during; }));
    EXPECT_TRUE(s.monitor->cpuAvailable);
}

// Readings take the volumes' figures along when they list them; a reading that lists none says nothing of them and
// leaves the list as it was (an empty list would read as every volume gone, and a scan on one as disconnected).
TEST_F(MonitorStoreTest, ReadingsReplaceTheVolumesOnlyWhenTheyListThem) {
    volumeList = {VolumeInfo{"/", "Computer", 100, 50, 50}};
    for (const bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "readings list volumes" : "readings list none");
        AppStore& s = makeMonitoredStore([listing](AppStore::Options& o) { o.samplerSource->listVolumes = listing; });
        ASSERT_EQ(*s.volumes, volumeList);
        s.menuBarVisible.set(true);
        ASSERT_TRUE(waitUntil([&] { return s.cpuHistory->size() >= 3; }));
        // The fixture's table lists no mount: a reading that lists volumes lists none.
        EXPECT_EQ(s.volumes->empty(), listing);
        s.menuBarVisible.set(false);
        waitUntil([&] { return !s.listingVolumes(); });
        store.reset();
    }
}

TEST_F(MonitorStoreTest, SleepStopsTheLoopAndWakeStartsItAfresh) {
    AppStore& s = makeMonitoredStore();
    s.menuBarVisible.set(true);
    ASSERT_TRUE(waitUntil([&] { return s.cpuHistory->size() >= 2; }));
    s.willSleep();
    EXPECT_FALSE(s.monitorRunning());
    writeProc(proc, 500); // busy while asleep: the wake's first reading must not count it
    volumeList = {VolumeInfo{"/", "Computer", 100, 50, 50}};
    const size_t before = s.cpuHistory->size();
    const uint64_t listings = s.volumeListings();
    s.didWake();
    EXPECT_TRUE(s.monitorRunning());
    // The volumes are listed again (on their worker; the monitor's own readings list them too, from its table).
    EXPECT_TRUE(waitUntil([&] { return s.volumeListings() > listings; }));
    ASSERT_TRUE(waitUntil([&] { return s.cpuHistory->size() > before; }));
    EXPECT_EQ((*s.cpuHistory)[before], 0);
    s.menuBarVisible.set(false);
    s.didWake();
    EXPECT_FALSE(s.monitorRunning()); // nobody looks: waking does not start it
}

TEST_F(MonitorStoreTest, ConnectedDrivesAndEjects) {
    volumeList = {VolumeInfo{"/", "Computer", 100, 50, 50},      VolumeInfo{"/media/ann/USB", "USB", 100, 5, 5},
                  VolumeInfo{"/media/ann/USB/inner", "i", 1, 1, 1}, VolumeInfo{"/run/media/ann/Card/", "Card", 1, 1, 1},
                  VolumeInfo{"/mnt/backup", "backup", 1, 1, 1},     VolumeInfo{"/home", "home", 1, 1, 1},
                  VolumeInfo{"/media/", "media", 1, 1, 1},         VolumeInfo{"/mnt/data", "data", 1, 1, 1}};
    // Only what the disk service reports as ejectable is offered: not /mnt/data on the internal disk.
    AppStore& s = makeMonitoredStore();
    std::vector<std::string> drives;
    ASSERT_TRUE(waitUntil([&] { return !s.connectedVolumes().empty(); }));
    for (const auto& v : s.connectedVolumes()) drives.push_back(v.path);
    EXPECT_EQ(drives, (std::vector<std::string>{"/media/ann/USB", "/run/media/ann/Card/", "/mnt/backup"}));
    s.ejectVolume(volumeList[7]);
    EXPECT_TRUE(ejects.empty());

    const VolumeInfo usb = volumeList[1];
    s.ejectVolume(volumeList[0]); // the startup volume is never ejected
    EXPECT_TRUE(ejects.empty());
    // A scan, a signature check or a saved-scan operation refuses the eject with a message.
    const std::function<void(bool)> busy[] = {
        [&](bool on) { s.scanning.set(on); },
        [&](bool on) { s.guardBusy.set(on); },
        [&](bool on) { s.snapshotOperation.set(on ? std::optional<std::string>("op") : std::nullopt); },
    };
    for (const auto& setBusy : busy) {
        s.menuMessage.set(std::nullopt);
        setBusy(true);
        s.ejectVolume(usb);
        EXPECT_EQ(*s.menuMessage, "Finish or stop the current check before ejecting a drive.");
        EXPECT_TRUE(s.ejectingVolumes->empty());
        EXPECT_TRUE(ejects.empty());
        setBusy(false);
    }
    // A cleanup refuses it without a word (the panel disables the button then).
    s.menuMessage.set(std::nullopt);
    s.activeCleanup.set(std::string("token"));
    s.ejectVolume(usb);
    EXPECT_FALSE(s.menuMessage->has_value());
    EXPECT_TRUE(ejects.empty());
    s.activeCleanup.set(std::nullopt);

    s.ejectVolume(usb);
    s.ejectVolume(usb); // pressed twice quickly: one eject
    EXPECT_EQ(ejects.size(), 1u);
    EXPECT_FALSE(s.menuMessage->has_value());
    EXPECT_FALSE(s.beginCleanup().has_value()); // the cleanup gate waits for the eject
    volumeList.erase(volumeList.begin() + 1);
    pendingEject(std::nullopt);
    EXPECT_EQ(*s.menuMessage, "USB was ejected.");
    EXPECT_TRUE(s.ejectingVolumes->empty());
    ASSERT_TRUE(volumesSettled());
    EXPECT_EQ(s.volumes->size(), volumeList.size()); // read again

    s.ejectVolume(volumeList[3]); // /mnt/backup
    pendingEject(std::string("Target is busy."));
    EXPECT_EQ(*s.menuMessage, "Couldn’t eject backup. Target is busy.");
}

// An eject whose answer is late: past the eject limit the drive is still being ejected (a late password or a slow
// flush may still unmount it), so no cleanup and no second eject of it start, and the message says it is waiting.
// Another drive may be ejected meanwhile. The ejector's answer, when it comes, ends the eject with what really
// happened.
TEST_F(MonitorStoreTest, AnEjectPastItsLimitWaitsForItsEnd) {
    volumeList = {VolumeInfo{"/", "Computer", 100, 50, 50}, VolumeInfo{"/media/ann/USB", "USB", 100, 5, 5},
                  VolumeInfo{"/run/media/ann/Card", "Card", 100, 5, 5}};
    AppStore& s = makeMonitoredStore([](AppStore::Options& o) { o.ejectLimit = 50ms; });
    ASSERT_TRUE(waitUntil([&] { return s.connectedVolumes().size() == 2; }));
    s.ejectVolume(volumeList[1]);
    EXPECT_EQ(ejects.size(), 1u);
    ASSERT_TRUE(waitUntil([&] {
        return *s.menuMessage == std::optional<std::string>(
                                     "Still ejecting USB: the system’s disk service has not answered yet.");
    }));
    EXPECT_TRUE(s.ejectingVolumes->contains("/media/ann/USB"));
    EXPECT_FALSE(s.beginCleanup().has_value());
    s.ejectVolume(volumeList[1]); // the same drive again: nothing starts
    EXPECT_EQ(ejects.size(), 1u);
    s.ejectVolume(volumeList[2]); // another drive: ejected at the same time
    EXPECT_EQ(ejects, (std::vector<std::string>{"/media/ann/USB", "/run/media/ann/Card"}));
    EXPECT_EQ(*s.ejectingVolumes, (std::set<std::string>{"/media/ann/USB", "/run/media/ann/Card"}));
    ejectAnswers.at("/run/media/ann/Card")(std::nullopt);
    EXPECT_EQ(*s.menuMessage, "Card was ejected.");
    EXPECT_EQ(*s.ejectingVolumes, std::set<std::string>{"/media/ann/USB"});
    EXPECT_FALSE(s.beginCleanup().has_value());
    ejectAnswers.at("/media/ann/USB")(std::nullopt); // the late answer: the drive went off
    EXPECT_EQ(*s.menuMessage, "USB was ejected.");
    EXPECT_TRUE(s.ejectingVolumes->empty());
    const auto token = s.beginCleanup();
    EXPECT_TRUE(token.has_value());
    if (token) s.endCleanup(*token);
}

TEST(DriveEjector, OffersOnlyRemovableDrivesWithoutSystemMounts) {
    UDisksObjects objects;
    const auto add = [&](std::string object, std::string drive, std::vector<std::string> mounts) {
        UDisksBlock b;
        b.object = std::move(object);
        b.drive = std::move(drive);
        b.filesystem = true;
        b.mountPoints = std::move(mounts);
        objects.blocks.push_back(std::move(b));
    };
    add("sda1", "Internal", {"/"});
    add("sda2", "Internal", {"/mnt/data"});
    add("sdb1", "Stick", {"/media/ann/USB"});
    add("sdb2", "Stick", {"/media/ann/More"});
    add("sdc1", "Live", {"/run/live/medium"});
    add("sdc2", "Live", {"/usr"});
    add("loop0", "/", {"/mnt/image"});
    // A removable disk the system mounts some of its own folders from, beside a partition of the user's.
    add("sdd1", "Docker", {"/media/ann/Data"});
    add("sdd2", "Docker", {"/opt"});
    add("sdd3", "Docker", {"/var/lib/docker"});
    add("sde1", "Backup", {"/mnt/backup"});
    objects.drives = {{"Internal", false, false, false}, {"Stick", true, false, false}, {"Live", true, false, true},
                      {"Docker", true, false, false}, {"Backup", true, false, false}};
    EXPECT_EQ(ejectableMountPoints(objects),
              (std::set<std::string>{"/media/ann/More", "/media/ann/USB", "/mnt/backup"}));
}

TEST_F(MonitorStoreTest, SpaceAlertsAskFirstAndRememberOnlyAcceptedNotifications) {
    double clock = std::floor(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    volumeList = {VolumeInfo{"/", "Computer", 100'000'000'000, 1'000'000'000, 1'000'000'000}};
    const auto trash = folder / "trash";
    std::filesystem::create_directories(trash / "files");
    std::ofstream(trash / "files" / "big") << std::string(1000, 'x');
    AppStore& t = makeMonitoredStore([&](AppStore::Options& o) {
        o.firstSpaceCheck = 10ms;
        o.spaceCheckPeriod = 1h;
        o.clock = [&clock] { return clock; };
        o.trashPath = trash.string();
    });

    notifier->granted = false;
    t.setSpaceAlerts(true);
    EXPECT_FALSE(*t.spaceAlerts);
    EXPECT_FALSE(t.spaceWatcherRunning());
    ASSERT_TRUE(t.banner->has_value());
    EXPECT_EQ(t.banner->value(),
              "Notifications are off for Vellumin. Turn them on in the desktop's notification settings to get low-space alerts.");

    notifier->granted = true;
    notifier->accept = false; // the service refuses the notification
    t.setSpaceAlerts(true);
    EXPECT_TRUE(*t.spaceAlerts);
    EXPECT_TRUE(t.spaceWatcherRunning());
    EXPECT_TRUE(notifier->posted.empty()); // nothing at once: the first check comes later
    ASSERT_TRUE(waitUntil([&] { return !notifier->posted.empty(); }));
    ASSERT_TRUE(volumesSettled());
    EXPECT_EQ(notifier->posted[0].first, "low-space");
    EXPECT_EQ(notifier->posted[0].second.title, "Your computer is running low on space");
    EXPECT_FALSE(t.preferences().date(PreferenceKey::lastLowSpaceAlert)); // refused: not remembered
    EXPECT_TRUE(t.preferences().date(PreferenceKey::lastTrashCheck));

    notifier->accept = true;
    t.checkSpace(); // the refused alert is tried again
    ASSERT_TRUE(volumesSettled());
    ASSERT_EQ(notifier->posted.size(), 2u);
    EXPECT_EQ(t.preferences().date(PreferenceKey::lastLowSpaceAlert), clock);
    EXPECT_EQ(t.preferences().integer(PreferenceKey::lastLowSpaceAvailable), 1'000'000'000);
    clock += 900;
    t.checkSpace(); // within a day: nothing
    ASSERT_TRUE(volumesSettled());
    EXPECT_EQ(notifier->posted.size(), 2u);
    t.setSpaceAlerts(false);
    t.checkSpace();
    ASSERT_TRUE(volumesSettled());
    EXPECT_FALSE(t.spaceWatcherRunning());
}

// The volume is mounted in a namespace of the test's own, as in the test below.
TEST_F(StoreTest, ALowSpaceNotificationWhenATestVolumeFills) {
    if (!corvand::testing::insideOwnNamespace())
        return corvand::testing::runInOwnMountNamespace(corvand::testing::OwnMounts::bind);
    const auto mountPoint = folder / "volume";
    std::filesystem::create_directories(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    auto notifier = std::make_shared<FakeNotifier>();
    configure = [&](AppStore::Options& o) {
        o.notifier = notifier;
        o.firstSpaceCheck = 1ms;
        o.spaceVolume = mountPoint.string();
        o.trashPath = (folder / "trash").string();
    };
    // The real volume figures of the mounted tmpfs (tmpfs is not a disk volume, so it is measured directly).
    volumeList = {};
    AppStore& s = makeStore();
    const auto measure = [&] {
        struct statvfs f{};
        ::statvfs(mountPoint.c_str(), &f);
        volumeList = {volumeFromFigures(mountPoint.string(), f)};
    };
    measure();
    s.setSpaceAlerts(true);
    // An empty 4 MB volume is already low (below 15 GB): the first check alerts.
    ASSERT_TRUE(waitUntil([&] { return !notifier->posted.empty(); }));
    ASSERT_TRUE(volumesSettled());
    EXPECT_EQ(notifier->posted.back().first, "low-space");
    s.checkSpace();
    ASSERT_TRUE(volumesSettled());
    EXPECT_EQ(notifier->posted.size(), 1u); // the same day, no less free space: quiet
    // The volume fills: less than half of the remembered free space is left, so it alerts again the same day.
    std::ofstream(mountPoint / "fill") << std::string(3'000'000, 'x');
    measure();
    s.checkSpace();
    ASSERT_TRUE(volumesSettled());
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    ASSERT_EQ(notifier->posted.size(), 2u);
    EXPECT_NE(notifier->posted.back().second.body.find(" available. Open Vellumin"), std::string::npos);
}

// The drive is mounted in a namespace of the test's own: the other tests running meanwhile see no mount come and go.
TEST_F(StoreTest, MountsAndUnmountsReadTheVolumesAgain) {
    if (!corvand::testing::insideOwnNamespace())
        return corvand::testing::runInOwnMountNamespace(corvand::testing::OwnMounts::bind);
    volumeList = {VolumeInfo{"/", "Computer", 100, 50, 50}};
    configure = [](AppStore::Options& o) { o.mountTable = "/proc/self/mountinfo"; }; // the table this test mounts in
    AppStore& s = makeStore();
    s.observeWorkspace();
    s.observeWorkspace(); // once per store
    const auto mountPoint = folder / "drive";
    std::filesystem::create_directories(mountPoint);
    volumeList.push_back(VolumeInfo{mountPoint.string(), "drive", 10, 5, 5});
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const bool mounted = waitUntil([&] { return s.volumes->size() == 2; });
    ASSERT_TRUE(volumesSettled()); // the list is read on the store's worker
    volumeList.pop_back();
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    ASSERT_TRUE(mounted);
    EXPECT_TRUE(waitUntil([&] { return s.volumes->size() == 1; }));
}

using ManagedObjects = QMap<QDBusObjectPath, QMap<QString, QVariantMap>>;

// A notification service and a UDisks2 on a private bus: every call is recorded and answered as configured.
class FakeService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back((message.path() + " " + message.member()).toStdString());
        if (silent.contains(message.member())) {
            message.setDelayedReply(true); // never answered
        } else if (late.contains(message.member())) {
            message.setDelayedReply(true); // answered when the test says
            std::lock_guard lock(heldMutex);
            held.push_back(message);
        } else if (refuse.contains(message.member())) {
            connection.send(message.createErrorReply(QStringLiteral("org.example.Refused"), QStringLiteral("Refused.")));
        } else if (message.member() == QStringLiteral("Notify")) {
            connection.send(message.createReply(QVariant::fromValue(uint(++nextId))));
        } else if (message.member() == QStringLiteral("GetManagedObjects")) {
            // One USB stick: its partition sdb1 holds a file system mounted at /media/ann/USB.
            QVariantMap block{{QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(QStringLiteral(
                                                            "/org/freedesktop/UDisks2/drives/USB_Stick")))},
                              {QStringLiteral("CryptoBackingDevice"), QVariant::fromValue(QDBusObjectPath("/"))}};
            QVariantMap filesystem{{QStringLiteral("MountPoints"),
                                    QVariant::fromValue(QByteArrayList{QByteArray("/media/ann/USB", 15)})}};
            ManagedObjects objects;
            objects[QDBusObjectPath(QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb1"))] = {
                {QStringLiteral("org.freedesktop.UDisks2.Block"), block},
                {QStringLiteral("org.freedesktop.UDisks2.Filesystem"), filesystem}};
            objects[QDBusObjectPath(QStringLiteral("/org/freedesktop/UDisks2/drives/USB_Stick"))] = {
                {QStringLiteral("org.freedesktop.UDisks2.Drive"), QVariantMap{{QStringLiteral("Removable"), true}}}};
            connection.send(message.createReply(QVariant::fromValue(objects)));
        } else if (message.member() == QStringLiteral("GetServerInformation")) {
            connection.send(message.createReply(QVariantList{QStringLiteral("fake"), QStringLiteral("x"),
                                                             QStringLiteral("1"), QStringLiteral("1.2")}));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::vector<std::string> calls;
    QSet<QString> refuse;
    QSet<QString> silent;
    QSet<QString> late;
    std::mutex heldMutex;
    std::vector<QDBusMessage> held;
    size_t heldCount() {
        std::lock_guard lock(heldMutex);
        return held.size();
    }
    uint nextId = 0;
};

TEST(DesktopServices, NotificationsAndEjectOverThePrivateBus) {
    corvand::testing::TempFolder folder("bus");
    corvand::testing::PrivateBus bus(folder.root());
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon could not be started";
    QDBusConnection server = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "fake-server");
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "client");
    ASSERT_TRUE(server.isConnected() && client.isConnected());
    FakeService service;
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop"), &service,
                                             QDBusConnection::SubPath));

    DesktopNotifier notifier(client);
    std::optional<bool> granted;
    notifier.requestPermission([&](bool g) { granted = g; });
    ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted); // the service is not there yet
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.UDisks2")));
    granted.reset();
    notifier.requestPermission([&](bool g) { granted = g; });
    ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
    EXPECT_TRUE(*granted);

    std::vector<bool> answers;
    std::vector<std::string> clicked;
    notifier.activated = [&](const std::string& kind) { clicked.push_back(kind); };
    service.refuse.insert(QStringLiteral("Notify"));
    notifier.post("low-space", {"t", "b"}, [&](bool ok) { answers.push_back(ok); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    service.refuse.clear();
    notifier.post("low-space", {"t", "b"}, [&](bool ok) { answers.push_back(ok); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    // A click signalled by the service itself opens; one from another peer is ignored.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << uint(1) << QStringLiteral("default");
    client.send(forged);
    server.send(forged);
    ASSERT_TRUE(waitUntil([&] { return !clicked.empty(); }));
    spin(100ms);
    EXPECT_EQ(clicked, (std::vector<std::string>{"low-space"}));

    // Eject: UDisks2's block device that lists the mount point is unmounted, then its drive powered off.
    qDBusRegisterMetaType<QByteArrayList>();
    qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
    qDBusRegisterMetaType<ManagedObjects>();
    DriveEjector ejector(client);
    std::vector<std::optional<std::string>> results;
    ejector.eject("/media/ann/USB", [&](std::optional<std::string> e) { results.push_back(e); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0], std::nullopt);
    const std::vector<std::string> expected = {"/org/freedesktop/UDisks2 GetManagedObjects",
                                               "/org/freedesktop/UDisks2/block_devices/sdb1 Unmount",
                                               "/org/freedesktop/UDisks2/drives/USB_Stick PowerOff"};
    EXPECT_TRUE(std::search(service.calls.begin(), service.calls.end(), expected.begin(), expected.end()) !=
                service.calls.end());
    // A drive that refuses both power-off and eject was not ejected.
    service.refuse = {QStringLiteral("PowerOff"), QStringLiteral("Eject")};
    ejector.eject("/media/ann/USB", [&](std::optional<std::string> e) { results.push_back(e); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    ejector.eject("/media/ann/Other", [&](std::optional<std::string> e) { results.push_back(e); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results[1], std::string("It is no longer mounted, but the drive could be neither powered off (Refused.) "
                                      "nor ejected (Refused.)."));
    EXPECT_EQ(results[2], std::string("The system’s disk service does not list a drive mounted there."));
    // The stick is offered.
    std::optional<std::set<std::string>> offered;
    ejector.ejectable([&](std::set<std::string> mounts) { offered = std::move(mounts); });
    ASSERT_TRUE(waitUntil([&] { return offered.has_value(); }));
    EXPECT_EQ(*offered, std::set<std::string>{"/media/ann/USB"});

    // Reading the objects changes nothing: a disk service that does not answer it is given up after the limit.
    service.refuse.clear();
    service.silent = {QStringLiteral("GetManagedObjects")};
    DriveEjector impatient(std::make_unique<UDisksBus>(client, nullptr, 200ms));
    impatient.eject("/media/ann/USB", [&](std::optional<std::string> e) { results.push_back(e); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 4; }, 30s));
    EXPECT_EQ(results[3], std::string("The system’s disk service did not answer in time."));

    // An unmount goes on in the service however long it takes (a password typed late, a slow flush): the eject waits
    // for its answer past the read limit instead of calling it failed, and then goes on to the drive.
    service.silent.clear();
    service.late = {QStringLiteral("Unmount")};
    service.calls.clear();
    impatient.eject("/media/ann/USB", [&](std::optional<std::string> e) { results.push_back(e); });
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }, 30s));
    spin(1s); // five times the limit
    EXPECT_EQ(results.size(), 4u) << (results.size() > 4 && results[4] ? *results[4] : std::string("ejected"));
    {
        std::lock_guard lock(service.heldMutex);
        server.send(service.held.front().createReply());
    }
    ASSERT_TRUE(waitUntil([&] { return results.size() == 5; }, 30s));
    EXPECT_EQ(results[4], std::nullopt);
    EXPECT_EQ(service.calls.back(), "/org/freedesktop/UDisks2/drives/USB_Stick PowerOff");
}

namespace {

// UDisks2 as a table of objects; every call is recorded as "object method" and answered at once.
class FakeUDisks : public UDisksService {
public:
    // Every drive the blocks name is removable, except those whose name starts with "Internal".
    explicit FakeUDisks(UDisksObjects state, std::set<std::string> refuse, std::vector<std::string>& calls)
        : state_(withDrives(std::move(state))), refuse_(std::move(refuse)), calls_(calls) {}
    static UDisksObjects withDrives(UDisksObjects state) {
        std::set<std::string> known;
        for (const auto& d : state.drives) known.insert(d.object);
        for (const auto& b : state.blocks)
            if (!b.drive.empty() && b.drive != "/" && known.insert(b.drive).second)
                state.drives.push_back({b.drive, !b.drive.starts_with("Internal"), false, false});
        return state;
    }
    void objects(std::function<void(std::optional<UDisksObjects>, std::string)> done) override { done(state_, {}); }
    void call(const std::string& object, const std::string&, const std::string& method,
              std::function<void(std::optional<std::string>)> done) override {
        calls_.push_back(object + " " + method);
        if (refuse_.contains(method)) done("Refused.");
        else done(std::nullopt);
    }

private:
    UDisksObjects state_;
    std::set<std::string> refuse_;
    std::vector<std::string>& calls_;
};

UDisksBlock block(std::string object, std::string drive, std::vector<std::string> mounts = {},
                  std::string backing = "/", std::string logicalVolume = {}, std::string group = {});

UDisksBlock swap(std::string object, std::string drive) {
    UDisksBlock b = block(std::move(object), std::move(drive));
    b.activeSwap = true;
    return b;
}

UDisksBlock block(std::string object, std::string drive, std::vector<std::string> mounts,
                  std::string backing, std::string logicalVolume, std::string group) {
    UDisksBlock b;
    b.object = std::move(object);
    b.drive = std::move(drive);
    b.cryptoBackingDevice = std::move(backing);
    b.logicalVolume = std::move(logicalVolume);
    b.physicalVolumeGroup = std::move(group);
    b.filesystem = !mounts.empty();
    b.mountPoints = std::move(mounts);
    return b;
}

} // namespace

TEST(DriveEjector, SaysEjectedOnlyWhenTheDriveIsOff) {
    const std::string usb = "/media/ann/USB";
    struct Case {
        const char* name;
        UDisksObjects objects;
        std::set<std::string> refuse;
        std::vector<std::string> calls;
        std::optional<std::string> result;
    };
    const std::string noLonger = "It is no longer mounted, but ";
    const std::vector<Case> cases = {
        {"a partition of a stick", {{block("sdb1", "D", {usb})}, {}}, {}, {"sdb1 Unmount", "D PowerOff"}, std::nullopt},
        {"a card reader that only ejects", {{block("sdb1", "D", {usb})}, {}}, {"PowerOff"},
         {"sdb1 Unmount", "D PowerOff", "D Eject"}, std::nullopt},
        {"a drive that refuses both", {{block("sdb1", "D", {usb})}, {}}, {"PowerOff", "Eject"},
         {"sdb1 Unmount", "D PowerOff", "D Eject"},
         noLonger + "the drive could be neither powered off (Refused.) nor ejected (Refused.)."},
        {"a busy file system", {{block("sdb1", "D", {usb})}, {}}, {"Unmount"}, {"sdb1 Unmount"}, "Refused."},
        {"an encrypted drive", {{block("dm0", "/", {usb}, "sdc1"), block("sdc1", "E")}, {}}, {},
         {"dm0 Unmount", "sdc1 Lock", "E PowerOff"}, std::nullopt},
        {"an encrypted volume that stays unlocked", {{block("dm0", "/", {usb}, "sdc1"), block("sdc1", "E")}, {}},
         {"Lock"}, {"dm0 Unmount", "sdc1 Lock"}, noLonger + "its encrypted volume could not be locked: Refused."},
        {"a logical volume",
         {{block("dm1", "/", {usb}, "/", "LV"), block("sdd1", "L", {}, "/", {}, "VG")}, {{"LV", "VG", true}}},
         {}, {"dm1 Unmount", "LV Deactivate", "L PowerOff"}, std::nullopt},
        {"a logical volume on an encrypted drive",
         {{block("dm1", "/", {usb}, "/", "LV"), block("dm0", "/", {}, "sdc1", {}, "VG"), block("sdc1", "E")},
          {{"LV", "VG", true}}},
         {}, {"dm1 Unmount", "LV Deactivate", "sdc1 Lock", "E PowerOff"}, std::nullopt},
        {"btrfs over two drives", {{block("sde", "B1", {usb}), block("sdf", "B2", {usb})}, {}}, {},
         {"sde Unmount", "B1 PowerOff", "B2 PowerOff"}, std::nullopt},
        {"two partitions mounted from one stick",
         {{block("sdb1", "D", {usb}), block("sdb2", "D", {"/media/ann/More"}), block("sda1", "Internal", {"/"})}, {}},
         {}, {"sdb1 Unmount", "sdb2 Unmount", "D PowerOff"}, std::nullopt},
        {"a loop device", {{block("loop0", "/", {usb})}, {}}, {}, {},
         "It does not stand on a drive that can be ejected."},
        {"a partition of the internal disk",
         {{block("sda3", "Internal", {usb}), block("sda2", "Internal", {"/"}), block("sda1", "Internal", {"/boot/efi"}),
           block("sda4", "Internal", {"/home"})},
          {}},
         {}, {}, "It is on a drive that is not removable."},
        {"a card reader's medium", {{block("mmc1", "Card", {usb})}, {}, {{"Card", false, true, false}}}, {},
         {"mmc1 Unmount", "Card PowerOff"}, std::nullopt},
        {"a stick the system runs from", {{block("sdb1", "D", {usb}), block("sdb2", "D", {"/"})}, {}}, {}, {},
         "Its drive holds the system’s own files."},
        {"a stick holding /boot/efi/", {{block("sdb1", "D", {usb}), block("sdb2", "D", {"/boot/efi/"})}, {}}, {}, {},
         "Its drive holds the system’s own files."},
        {"a stick with active swap", {{block("sdb1", "D", {usb}), swap("sdb2", "D")}, {}}, {}, {},
         "Its drive holds the system’s own files."},
        {"a disk that also holds /opt and /var/lib/docker",
         {{block("sdb1", "D", {usb}), block("sdb2", "D", {"/opt"}), block("sdb3", "D", {"/var/lib/docker"})}, {}}, {},
         {}, "Its drive holds the system’s own files."},
        {"a stick whose other partition is mounted at /srv/share",
         {{block("sdb1", "D", {usb}), block("sdb2", "D", {"/run/media/ann/Two", "/srv/share"})}, {}}, {}, {},
         "Its drive holds the system’s own files."},
        {"a stick mounted at /media itself", {{block("sdb1", "D", {usb}), block("sdb2", "D", {"/media"})}, {}}, {}, {},
         "Its drive holds the system’s own files."},
        {"/home on an encrypted logical volume of the stick",
         {{block("sdb1", "D", {usb}), block("dm1", "/", {"/home"}, "/", "LV"), block("dm0", "/", {}, "sdb2", {}, "VG"),
           block("sdb2", "D")},
          {{"LV", "VG", true}}},
         {}, {}, "Its drive holds the system’s own files."},
        {"a mount the disk service does not know", {{block("sdb1", "D", {"/media/ann/Other"})}, {}}, {}, {},
         "The system’s disk service does not list a drive mounted there."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        DriveEjector ejector(std::make_unique<FakeUDisks>(c.objects, c.refuse, calls));
        std::vector<std::optional<std::string>> results;
        ejector.eject(usb, [&](std::optional<std::string> e) { results.push_back(e); });
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0], c.result) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

namespace {

// UDisks2 whose calls are answered when the test says: each call waits in `held`. The objects are listed at once,
// after `listing` (tests: the time the list takes).
class HeldUDisks : public UDisksService {
public:
    HeldUDisks(UDisksObjects state, std::vector<std::string>& calls,
               std::vector<std::function<void(std::optional<std::string>)>>& held, std::function<void()> listing = {})
        : state_(FakeUDisks::withDrives(std::move(state))), calls_(calls), held_(held), listing_(std::move(listing)) {}
    void objects(std::function<void(std::optional<UDisksObjects>, std::string)> done) override {
        if (listing_) listing_();
        done(state_, {});
    }
    void call(const std::string& object, const std::string&, const std::string& method,
              std::function<void(std::optional<std::string>)> done) override {
        calls_.push_back(object + " " + method);
        held_.push_back(std::move(done));
    }

private:
    UDisksObjects state_;
    std::vector<std::string>& calls_;
    std::vector<std::function<void(std::optional<std::string>)>>& held_;
    std::function<void()> listing_;
};

} // namespace

// Once the run's limit has passed, a late answer ends the eject: no further call is made, so nothing more happens to
// the drive after the message, which says what the late call did.
TEST(DriveEjector, PastItsLimitTheRunMakesNoFurtherCall) {
    const std::string usb = "/media/ann/USB";
    struct Case {
        const char* name;
        std::optional<std::string> unmount; // the late answer to the unmount
        std::vector<std::string> calls;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases = {
        {"a late password unmounts it", std::nullopt, {"sdb1 Unmount"},
         "It is no longer mounted, but its drive was not switched off: the system’s disk service took too long. "
         "Everything on it was written, so it can be unplugged now."},
        {"a late refusal", "Not authorized.", {"sdb1 Unmount"}, "Not authorized."},
    };
    for (const Case& c : cases) {
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        std::vector<std::string> calls;
        std::vector<std::function<void(std::optional<std::string>)>> held;
        DriveEjector ejector(std::make_unique<HeldUDisks>(UDisksObjects{{block("sdb1", "D", {usb}), block("sdb2", "D")}, {}},
                                                          calls, held),
                             nullptr, 90s, [&now] { return now; });
        std::vector<std::optional<std::string>> results;
        ejector.eject(usb, [&](std::optional<std::string> e) { results.push_back(e); });
        ASSERT_EQ(held.size(), 1u) << c.name;
        now += 91s; // the call waited on a password dialog past the run's limit
        held[0](c.unmount);
        EXPECT_EQ(calls, c.calls) << c.name;
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0], c.result) << c.name;
    }
    // Within the limit the run goes on to the drive.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::vector<std::string> calls;
    std::vector<std::function<void(std::optional<std::string>)>> held;
    DriveEjector ejector(std::make_unique<HeldUDisks>(UDisksObjects{{block("sdb1", "D", {usb})}, {}}, calls, held),
                         nullptr, 90s, [&now] { return now; });
    std::vector<std::optional<std::string>> results;
    ejector.eject(usb, [&](std::optional<std::string> e) { results.push_back(e); });
    now += 89s;
    held.at(0)(std::nullopt);
    ASSERT_EQ(held.size(), 2u);
    held[1](std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::string>{"sdb1 Unmount", "D PowerOff"}));
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt}));
}

// A drive is said to be safe to unplug only once every file system on it is unmounted: when the run's limit passes
// with some of them still mounted, the message names them and says what to do, whichever call the limit passed in.
TEST(DriveEjector, AdvisesUnpluggingOnlyOnceEveryFileSystemIsUnmounted) {
    using std::chrono::seconds;
    const std::string usb = "/media/ann/USB", more = "/media/ann/More", two = "/media/ann/Two";
    struct Answer {
        seconds after; // since the previous answer (or the list of objects)
        std::optional<std::string> error;
    };
    struct Case {
        const char* name;
        UDisksObjects objects;
        seconds listing; // how long the disk service takes to list its objects
        std::vector<Answer> answers;
        std::vector<std::string> calls;
        std::optional<std::string> result;
    };
    const UDisksObjects twoFileSystems{{block("sdb1", "D", {usb}), block("sdb2", "D", {more})}, {}};
    const UDisksObjects threeFileSystems{
        {block("sdb1", "D", {usb}), block("sdb2", "D", {more}), block("sdb3", "D", {two, "/media/ann/Two again"})},
        {}};
    // An encrypted file system and a plain one on one stick: both unmounted before the encrypted volume is locked.
    const UDisksObjects encrypted{{block("dm0", "/", {usb}, "sdc1"), block("sdc1", "E"), block("sdc2", "E", {more})},
                                  {}};
    const std::string late = "It is no longer mounted, but its drive was not switched off: the system’s disk service "
                             "took too long. ";
    const std::string unplug = "Everything on it was written, so it can be unplugged now.";
    const std::vector<Case> cases = {
        {"the limit passes during the first of two unmounts", twoFileSystems, 0s, {{91s, std::nullopt}},
         {"sdb1 Unmount"},
         late + "/media/ann/More on the same drive is still mounted, so the drive must not be unplugged yet: close "
                "what uses it, then eject the drive again."},
        {"the limit passes during the first of three unmounts", threeFileSystems, 0s, {{91s, std::nullopt}},
         {"sdb1 Unmount"},
         late + "/media/ann/More, /media/ann/Two and /media/ann/Two again on the same drive are still mounted, so the "
                "drive must not be unplugged yet: close what uses them, then eject the drive again."},
        {"the limit passes during the second of three unmounts", threeFileSystems, 0s,
         {{10s, std::nullopt}, {81s, std::nullopt}}, {"sdb1 Unmount", "sdb2 Unmount"},
         late + "/media/ann/Two and /media/ann/Two again on the same drive are still mounted, so the drive must not be "
                "unplugged yet: close what uses them, then eject the drive again."},
        {"the limit passes during the second of two unmounts", twoFileSystems, 0s,
         {{10s, std::nullopt}, {81s, std::nullopt}}, {"sdb1 Unmount", "sdb2 Unmount"}, late + unplug},
        {"the limit passes after both unmounts, during the power-off", twoFileSystems, 0s,
         {{10s, std::nullopt}, {10s, std::nullopt}, {71s, "Refused."}}, {"sdb1 Unmount", "sdb2 Unmount", "D PowerOff"},
         late + unplug},
        {"the limit passes before any unmount, which is refused", twoFileSystems, 0s, {{91s, "Not authorized."}},
         {"sdb1 Unmount"}, "Not authorized."},
        {"the limit passes before the first call", twoFileSystems, 91s, {}, {},
         "The system’s disk service did not answer in time."},
        {"the second of two unmounts is refused", twoFileSystems, 0s, {{10s, std::nullopt}, {10s, "Target is busy."}},
         {"sdb1 Unmount", "sdb2 Unmount"},
         "It is no longer mounted, but another file system on the drive could not be unmounted: Target is busy. "
         "/media/ann/More on the same drive is still mounted, so the drive must not be unplugged yet: close what uses "
         "it, then eject the drive again."},
        {"the second of three unmounts is refused late", threeFileSystems, 0s,
         {{10s, std::nullopt}, {81s, "Error unmounting /dev/sdb2: target is busy"}}, {"sdb1 Unmount", "sdb2 Unmount"},
         "It is no longer mounted, but another file system on the drive could not be unmounted: Error unmounting "
         "/dev/sdb2: target is busy. /media/ann/More, /media/ann/Two and /media/ann/Two again on the same drive are "
         "still mounted, so the drive must not be unplugged yet: close what uses them, then eject the drive again."},
        {"the limit passes during the second unmount of an encrypted stick", encrypted, 0s,
         {{10s, std::nullopt}, {81s, std::nullopt}}, {"dm0 Unmount", "sdc2 Unmount"}, late + unplug},
        {"the limit passes during the lock, after both unmounts", encrypted, 0s,
         {{10s, std::nullopt}, {10s, std::nullopt}, {71s, std::nullopt}}, {"dm0 Unmount", "sdc2 Unmount", "sdc1 Lock"},
         late + unplug},
        {"the lock is refused after both unmounts", encrypted, 0s,
         {{10s, std::nullopt}, {10s, std::nullopt}, {10s, "Refused."}}, {"dm0 Unmount", "sdc2 Unmount", "sdc1 Lock"},
         "It is no longer mounted, but its encrypted volume could not be locked: Refused."},
    };
    for (const Case& c : cases) {
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        std::vector<std::string> calls;
        std::vector<std::function<void(std::optional<std::string>)>> held;
        DriveEjector ejector(std::make_unique<HeldUDisks>(c.objects, calls, held, [&now, &c] { now += c.listing; }),
                             nullptr, 90s, [&now] { return now; });
        std::vector<std::optional<std::string>> results;
        ejector.eject(usb, [&](std::optional<std::string> e) { results.push_back(e); });
        for (size_t i = 0; i < c.answers.size(); ++i) {
            ASSERT_EQ(held.size(), i + 1) << c.name;
            ASSERT_TRUE(results.empty()) << c.name;
            now += c.answers[i].after;
            auto answer = std::move(held[i]); // answering may make the next call, which adds to `held`
            answer(c.answers[i].error);
        }
        EXPECT_EQ(calls, c.calls) << c.name;
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0], c.result) << c.name;
    }
}

// Two volumes of one stick: while one of them is being ejected, the other's eject is refused (the first one unmounts
// both and powers the stick off); a volume of another drive is ejected meanwhile, and once the first eject has ended
// the stick may be ejected again.
TEST(DriveEjector, OneDriveIsEjectedOnceAtATime) {
    const std::string usb = "/media/ann/USB", more = "/media/ann/More", card = "/media/ann/Card";
    std::vector<std::string> calls;
    std::vector<std::function<void(std::optional<std::string>)>> held;
    DriveEjector ejector(std::make_unique<HeldUDisks>(
        UDisksObjects{{block("sdb1", "D", {usb}), block("sdb2", "D", {more}), block("mmc1", "C", {card})}, {}}, calls,
        held));
    std::vector<std::optional<std::string>> first, second, third, again;
    ejector.eject(usb, [&](std::optional<std::string> e) { first.push_back(e); });
    ejector.eject(more, [&](std::optional<std::string> e) { second.push_back(e); });
    EXPECT_EQ(second, (std::vector<std::optional<std::string>>{"Its drive is already being ejected."}));
    ejector.eject(card, [&](std::optional<std::string> e) { third.push_back(e); });
    EXPECT_EQ(calls, (std::vector<std::string>{"sdb1 Unmount", "mmc1 Unmount"}));
    while (first.empty() || third.empty()) {
        ASSERT_FALSE(held.empty());
        auto answer = std::move(held.front());
        held.erase(held.begin());
        answer(std::nullopt);
    }
    EXPECT_EQ(first, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(third, (std::vector<std::optional<std::string>>{std::nullopt}));
    ejector.eject(more, [&](std::optional<std::string> e) { again.push_back(e); });
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(calls.back(), "sdb2 Unmount"); // the stick's first eject has ended: this one starts
}
