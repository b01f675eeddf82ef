// Quit and the next start while a file system does not answer: a thread of the program held in the kernel by a dead
// share must neither keep the process from ending nor keep a later start from opening its window.

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/LinkServer.h"
#include "app/VelluminApplication.h"
#include "shell/MainWindow.h"
#include "common/testing/SlowShare.h"
#include "testing/DeadMount.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

class QuitTest : public StoreTest {
protected:
    std::unique_ptr<AppStore> ownStore() {
        makeStore("{}");
        return std::move(store);
    }
};

// The action `title` of the menu `menu` in the window's menu bar, as the user finds it there.
QAction* menuAction(MainWindow& window, const QString& menu, const QString& title) {
    for (QAction* top : window.menuBar()->actions()) {
        if (top->text().remove(QLatin1Char('&')) != menu || !top->menu()) continue;
        for (QAction* action : top->menu()->actions())
            if (action->text().remove(QLatin1Char('&')) == title) return action;
    }
    return nullptr;
}

} // namespace

// File › Quit while one of the store's workers and a thread of the shared pool wait in the kernel on a network share
// whose server went away: the process ends (the parent guards against it staying).
TEST_F(QuitTest, QuitEndsTheProgramWhileItsThreadsWaitOnADeadShare) {
    if (!insideOwnMountNamespace())
        return runTestInOwnMountNamespace(
            "Quit left the process running: it waited for threads held by a share that does not answer");
    int device = -1;
    const fs::path share = folder / "share";
    mountDeadFuse(share, "fuse.sshfs", device);
    ASSERT_GE(device, 0);
    auto owned = ownStore();
    AppStore& s = *owned;

    const std::string inside = (share / "photos").string();
    auto entered = std::make_shared<std::atomic<int>>(0);
    const auto stuck = [inside, entered] {
        ++*entered;
        struct stat status {};
        return ::stat(inside.c_str(), &status);
    };
    s.analysisWorker().submit(stuck);
    QThreadPool::globalInstance()->start([stuck] { stuck(); });
    ASSERT_TRUE(waitUntil([&] { return entered->load() == 2; }));

    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    application.start({});
    QAction* quit = menuAction(application.window(), QStringLiteral("File"), QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    ASSERT_TRUE(quit->isEnabled());
    QTimer::singleShot(0, quit, &QAction::trigger);
    const int code = QApplication::exec();
    if (HasFailure()) {
        close(device); // the held threads fail and end, so the failure is reported
        return;
    }
    application.leave(code);
}

// The Music folder on a share that answered when the program started and then stopped (a laptop leaving the
// network): Deep Clean runs, and File › Quit ends the process.
TEST_F(QuitTest, QuitEndsTheProgramAfterTheMusicFoldersShareStoppedDuringDeepClean) {
    if (!insideOwnMountNamespace())
        return runTestInOwnMountNamespace("Quit left the process running beside a share that stopped answering");
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    const fs::path point = folder / "mnt/nas";
    fs::create_directories(folder / "served/Music");
    corvand::testing::SlowShare share(folder / "served", point, std::chrono::microseconds(0), "fuse.sshfs");
    if (!share.mounted()) GTEST_SKIP() << "the share could not be mounted";
    std::ofstream(folder / "config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (point / "Music").string() << "\"\n";
    fs::create_directories(folder / "home/.cache/org.plain");
    auto owned = ownStore();
    AppStore& s = *owned;
    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    application.start({});

    share.stopAnswering();
    s.scanJunk();
    QAction* quit = menuAction(application.window(), QStringLiteral("File"), QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    QTimer::singleShot(0, quit, &QAction::trigger);
    const int code = QApplication::exec();
    if (HasFailure()) return;
    application.leave(code);
}

// A first instance whose only thread waits in the kernel on a dead share still holds the socket and takes each
// connection into its queue, but never answers. A second start gives up on it within its limit, listens in its
// place and says so; a third start then reaches the second.
TEST_F(QuitTest, ASecondStartTakesThePlaceOfAnInstanceThatDoesNotAnswer) {
    if (!mayMountFuse()) GTEST_SKIP() << "mounting FUSE needs root and /dev/fuse";
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    const QString socketPath = instanceSocketPath(QStringLiteral("stuck"));
    if (previousRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", previousRuntime);

    // Everything the child needs is made before the fork: after it, only system calls.
    const fs::path share = folder / "share";
    fs::create_directories(share);
    const std::string point = share.string(), below = (share / "dotfiles").string();
    const std::string socketFile = socketPath.toStdString();
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    ASSERT_GE(device, 0);
    const std::string options = deadMountOptions(device);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketFile.c_str(), socketFile.size() + 1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("dead", point.c_str(), "fuse.sshfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            _exit(77);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening, 16) != 0)
            _exit(78);
        if (::write(ready[1], "r", 1) != 1) _exit(79);
        struct stat status {};
        ::stat(below.c_str(), &status); // never returns: the share's server is gone
        _exit(80);
    }
    close(ready[1]);
    close(device); // the child keeps its own end, unread
    pollfd waiting{ready[0], POLLIN, 0};
    char mark = 0;
    const bool listening = poll(&waiting, 1, 60'000) == 1 && ::read(ready[0], &mark, 1) == 1 && mark == 'r';
    close(ready[0]);
    const auto endFirst = [first] {
        kill(first, SIGKILL); // its wait in the dead share is killable
        waitpid(first, nullptr, 0);
    };
    if (!listening) {
        endFirst();
        GTEST_SKIP() << "no mount namespace or FUSE mount could be made here";
    }

    LinkServer server(socketPath);
    const InstanceRole role = claimInstance(server, {});
    EXPECT_EQ(role, InstanceRole::tookOver);

    auto owned = ownStore();
    AppStore* s = owned.get();
    VelluminApplication application(*qApp, ShellHooks{}, std::move(owned));
    application.serve(server, role);
    application.start({});
    ASSERT_TRUE(s->banner->has_value());
    EXPECT_EQ(**s->banner, kTookOverNotice);

    QSignalSpy links(&server, &LinkServer::linkReceived);
    const QString link = QStringLiteral("file://") + QString::fromStdString(makeTree("linked"));
    std::atomic<int> handed = -1;
    std::thread third([&] { handed = static_cast<int>(handToRunningInstance(socketPath, {link})); });
    ASSERT_TRUE(waitUntil([&] { return handed.load() >= 0; }));
    third.join();
    EXPECT_EQ(handed.load(), static_cast<int>(HandOff::delivered));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), link);
    ASSERT_TRUE(waitUntil([&] { return !*s->scanning; }));
    server.close();
    endFirst();
}
