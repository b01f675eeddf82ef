/*
 * Runs the single-instance socket for real, with servers on the test's thread and clients on other
 * threads or in a forked child. A client blocks until it is answered, and the answer comes from
 * this thread's event loop, so the tests wait with waitUntil and join a client only after that.
 * Socket paths come from the session's environment variables, which the fixture redirects to a
 * private folder and later restores.
 */
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/LinkServer.h"
#include "testing/EventLoop.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

// A private $XDG_RUNTIME_DIR for each test; the session's variables are put back afterwards.
class LinkServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values are saved before anything is changed, in the order of kSessionVariables,
        // because TearDown pairs the two by index.
        for (const char* variable : kSessionVariables) previous_.push_back(qgetenv(variable));
        folder = std::filesystem::temp_directory_path() / ("runtime-" + std::to_string(getpid()) + "-" + newUuid());
        std::filesystem::create_directories(folder);
        // The XDG specification asks for a runtime folder that only its owner can enter, mode
        // 0700.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kSessionVariables); ++i) {
            // A null value means the variable was not set at all, so it is removed rather than set
            // to empty.
            if (previous_[i].isNull()) qunsetenv(kSessionVariables[i]);
            else qputenv(kSessionVariables[i], previous_[i]);
        }
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;

private:
    static constexpr const char* kSessionVariables[] = {"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY",
                                                        "XDG_SESSION_ID"};
    std::vector<QByteArray> previous_;
};

// Connects to `path` as it is, sends one link and tells whether the instance confirmed. Only system calls, so it is
// safe in a forked child.
bool rawSend(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    // The length test above is strict, so the copy of size + 1 bytes always has room for the
    // terminating zero.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // The first newline ends the link and the second ends the request. The write below sends one
    // byte less than the array to leave out its terminating zero.
    const char message[] = "vellumin://scan?path=/tmp\n\n";
    if (::write(fd, message, sizeof message - 1) < 0) {
        ::close(fd);
        return false;
    }
    char answer[8] = {};
    // A peer that closes without answering makes this return 0 or an error, and both count as not
    // confirmed.
    const ssize_t got = ::read(fd, answer, sizeof answer);
    ::close(fd);
    return got >= 3 && std::memcmp(answer, "ok\n", 3) == 0;
}

} // namespace

TEST_F(LinkServerTest, ASecondStartHandsItsLinksToTheFirst) {
    const QString path = instanceSocketPath(QStringLiteral("links"));
    EXPECT_EQ(path.toStdString(), (folder / "links.socket").string());
    LinkServer first(path);
    ASSERT_TRUE(first.listen());
    QSignalSpy links(&first, &LinkServer::linkReceived);
    QSignalSpy activations(&first, &LinkServer::activationRequested);

    // The second start finds the instance (so it would not listen itself) and hands its links over, in order.
    LinkServer second(path);
    EXPECT_FALSE(second.listen());
    bool sent = false;
    // The call blocks until the instance answers, so on this thread it would stop the event loop
    // that has to produce the answer. The plain bool is read only after join, which makes the
    // client's write visible here.
    std::thread client([&] {
        sent = sendToRunningInstance(path, {QStringLiteral("vellumin://scan?path=/usr"), QStringLiteral("file:///srv")});
    });
    // Two links over one connection give two link signals but a single activation.
    ASSERT_TRUE(waitUntil([&] { return links.size() == 2 && activations.size() == 1; }));
    client.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(links.at(0).at(0).toString(), "vellumin://scan?path=/usr");
    EXPECT_EQ(links.at(1).at(0).toString(), "file:///srv");

    // A start without links only asks the instance to come forward.
    std::thread bare([&] { sent = sendToRunningInstance(path, {}); });
    ASSERT_TRUE(waitUntil([&] { return activations.size() == 2; }));
    bare.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(links.size(), 2);

    // A line longer than any link ends the connection unanswered.
    const QString huge = QStringLiteral("vellumin://scan?path=/") + QString(kMaximumLinkBytes, QLatin1Char('a'));
    // Atomic because it is polled while the client still runs, unlike sent, which is read after
    // the join.
    std::atomic<bool> done = false;
    QElapsedTimer took;
    took.start();
    std::thread flood([&] {
        // The client's own limit is 5000 ms, so returning in under 4000 ms shows that the server
        // closed the connection.
        sent = sendToRunningInstance(path, {huge}, 5000);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    flood.join();
    EXPECT_LT(took.elapsed(), 4000); // dropped by the instance, not timed out
    EXPECT_FALSE(sent);
    EXPECT_EQ(links.size(), 2);
    EXPECT_EQ(activations.size(), 2);
}

TEST_F(LinkServerTest, NoInstanceMeansNoForwardingAndALeftOverSocketIsReplaced) {
    const QString path = instanceSocketPath(QStringLiteral("stale"));
    // With no socket file at all, the call has to report failure rather than treat the links as
    // delivered.
    EXPECT_FALSE(sendToRunningInstance(path, {QStringLiteral("vellumin://scan?path=/usr")}, 300));

    // A socket file whose instance is gone: bound once, never listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string file = path.toStdString();
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    // Closing the descriptor does not remove the file that bind made, so the path stays occupied
    // while a connection to it is refused.
    ASSERT_TRUE(std::filesystem::exists(file));
    LinkServer server(path);
    EXPECT_TRUE(server.listen());
}

TEST_F(LinkServerTest, APeerOfAnotherUserIsTurnedAway) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    // Everyone may reach the socket, so only the credential check stands between the peer and the instance.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const QString path = instanceSocketPath(QStringLiteral("peers"));
    LinkServer server(path);
    ASSERT_TRUE(server.listen(QLocalServer::WorldAccessOption));
    QSignalSpy links(&server, &LinkServer::linkReceived);
    QSignalSpy refused(&server, &LinkServer::peerRefused);

    // The string is made before the fork so that the child needs nothing but system calls; another
    // thread might have held the allocator's lock at that moment.
    const std::string file = path.toStdString();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The groups are dropped first, since a process that has given up root may no longer
        // change them. Setting the real, effective and saved ids together leaves no way back to
        // root. Exit code 3 means this step failed, 1 that the link was confirmed and 0 that it
        // was not.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        ::_exit(rawSend(file) ? 1 : 0);
    }
    int status = -1;
    // WNOHANG keeps the event loop turning. A blocking wait would hang, with the child reading an
    // answer that this thread could not give.
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's link was confirmed";
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).toUInt(), 65534u);
    // A link signal might still be on its way after the child has ended, so the loop runs a little
    // longer before the count is trusted to be zero.
    vellumin::testing::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(links.size(), 0);

    // The same peer code as the owner is taken.
    bool confirmed = false;
    // This time the peer runs as the server's own user, which shows that the refusal came from the
    // credentials and not from the message or the path.
    std::thread owner([&] { confirmed = rawSend(file); });
    ASSERT_TRUE(waitUntil([&] { return links.size() == 1; }));
    owner.join();
    EXPECT_TRUE(confirmed);
}

TEST_F(LinkServerTest, WithoutARuntimeFolderOnlyAPrivateTemporaryFolderIsUsed) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QString path = instanceSocketPath(QStringLiteral("vellumin-test-") + QString::fromStdString(newUuid()));
    ASSERT_FALSE(path.isEmpty());
    const std::filesystem::path parent = std::filesystem::path(path.toStdString()).parent_path();
    // The mask keeps just the nine permission bits, which must equal 0700: nothing for the group
    // or others.
    EXPECT_EQ(std::filesystem::status(parent).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // This folder lies outside the fixture's own, so TearDown would not remove it.
    std::filesystem::remove_all(parent);
}

TEST_F(LinkServerTest, WithoutARuntimeFolderEachSessionAndDisplayHasItsOwnInstance) {
    qunsetenv("XDG_RUNTIME_DIR");
    // Short enough that folder and socket name fit a local socket's address.
    const QString name = QStringLiteral("vt-") + QString::fromStdString(newUuid()).left(8);
    struct Session {
        const char* display;
        const char* wayland;
        const char* session;
    };
    // Neighbouring entries mostly differ in one value: the first two in the display, the second
    // and third in the session id. A Wayland socket given by its full path counts as different
    // from the bare name "wayland-0", and a start with none of the three variables still gets a
    // path of its own.
    const Session sessions[] = {
        {":0", nullptr, "3"},  {":1", nullptr, "3"},  {":1", nullptr, "4"},
        {nullptr, "wayland-0", "4"}, {nullptr, "wayland-1", "4"}, {nullptr, "/run/other/wayland-0", "4"},
        {"localhost:10.0", nullptr, nullptr}, {nullptr, nullptr, nullptr},
    };
    const auto enter = [](const Session& s) {
        for (const auto& [variable, value] : {std::pair{"DISPLAY", s.display}, std::pair{"WAYLAND_DISPLAY", s.wayland},
                                              std::pair{"XDG_SESSION_ID", s.session}}) {
            if (value) qputenv(variable, value);
            else qunsetenv(variable);
        }
    };
    // Kept alive through the loop, so each new listen happens beside the running instances of the
    // earlier sessions and would fail if it found one of them.
    std::vector<std::unique_ptr<LinkServer>> servers;
    std::set<QString> paths;
    for (const Session& session : sessions) {
        enter(session);
        const QString path = instanceSocketPath(name);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(instanceSocketPath(name), path) << "the same session must find its instance again";
        // The set's insert reports false for a path already present, which would mean two sessions
        // share an instance.
        EXPECT_TRUE(paths.insert(path).second) << path.toStdString() << " is shared with another session";
        servers.push_back(std::make_unique<LinkServer>(path));
        EXPECT_TRUE(servers.back()->listen()) << "a start in another session must not find this one";
    }

    // A link started in one session reaches that session's instance only.
    enter(sessions[1]);
    QSignalSpy second(servers[1].get(), &LinkServer::linkReceived);
    QSignalSpy first(servers[0].get(), &LinkServer::linkReceived);
    bool sent = false;
    std::thread client([&] { sent = sendToRunningInstance(instanceSocketPath(name), {QStringLiteral("file:///srv")}); });
    ASSERT_TRUE(waitUntil([&] { return second.size() == 1; }));
    client.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(first.size(), 0);

    // The servers go first, so that no instance is still listening when the folder that holds its
    // socket is removed.
    servers.clear();
    std::filesystem::remove_all(std::filesystem::path(paths.begin()->toStdString()).parent_path());
}
