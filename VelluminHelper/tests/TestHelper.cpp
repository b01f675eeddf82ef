// vellumin-helper-testd: the helper's service with test parts, as an ordinary process on a private bus.
//   --service NAME --address BUS --root DIR       the bus name, the private bus, the folder holding the catalog
//   --authoriser allow|deny|error                 polkit's answer to every call
//   --authoriser polkit                           the real polkit client, asking whoever owns polkit's name on BUS
//   --systemd bus --systemd-limit-ms N            the real systemd client, asking systemd's name on BUS (otherwise
//                                                 a systemd in which no unit is loaded)
//   --snapper PATH --snapper-limit-ms N           the snapper program and its time limit
//   --call-limit-ms N                             how long a scan or a removal may work
//   --clock-file PATH --check-ms N --idle-ms N    the clock (milliseconds read from a file) and the idle rule
//   --idle-gate PATH                              once idle, writes the line "idle" and waits until PATH exists
//                                                 before going on to exit
// Catalog under DIR: cache, crash, coredump, log, system (".service"), autostart (".desktop"), quarantine, dpkg.
// Log lines go to standard error.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "service/HelperService.h"
#include "service/SystemdManager.h"

namespace {

using namespace corvand;

std::string option(int argc, char** argv, std::string_view name, std::string fallback = "") {
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i]) return argv[i + 1];
    return fallback;
}

class FixedAuthoriser : public Authoriser {
public:
    explicit FixedAuthoriser(Answer answer) : answer_(answer) {}
    void check(sd_bus*, const std::string& sender, const std::string& action, bool interactive, Reply reply) override {
        std::cerr << "authorise " << action << (interactive ? " interactive" : "") << (sender.empty() ? " no-sender" : "")
                  << std::endl;
        reply(answer_);
    }

private:
    Answer answer_;
};

// A systemd in which no unit is loaded: stopping is only disabling.
class IdleSystemd : public SystemdControl {
public:
    UnitState state(const std::string&) override { return UnitState::notLoaded; }
    void stop(const std::string&) override {}
    std::vector<std::string> disable(const std::string&) override { return {}; }
    std::vector<std::string> triggeredBy(const std::string&) override { return {}; }
    std::string fragmentPath(const std::string&) override { return {}; }
    void reload() override {}
};

class StderrLog : public HelperLog {
public:
    void info(const std::string& message) override { std::cerr << "log " << message << std::endl; }
    void error(const std::string& message) override { std::cerr << "error " << message << std::endl; }
};

} // namespace

int main(int argc, char** argv) {
    const std::string root = option(argc, argv, "--root");
    const std::string authoriser = option(argc, argv, "--authoriser", "allow");
    const std::string systemd = option(argc, argv, "--systemd");
    const std::string clockFile = option(argc, argv, "--clock-file");
    StderrLog log;
    HelperConfig config{
        .serviceName = serviceNameArgument(argc, argv),
        .busAddress = option(argc, argv, "--address"),
        // Every visible entry of the test's cache folder qualifies: these tests are about the service, not the list.
        .catalog = {.caches = root + "/cache",
                    .rebuilt = {{"", "", false}},
                    .logs = {root + "/crash", root + "/coredump"},
                    .varLog = root + "/log",
                    .deletedUsers = "",
                    .launchFolders = {{root + "/system", ".service"}, {root + "/autostart", ".desktop"}},
                    .quarantine = root + "/quarantine",
                    .packageLists = root + "/dpkg"},
        .lockFile = root + "/mutation.lock",
        .authoriser = authoriser == "polkit" ? makePolkitAuthoriser() : std::make_shared<FixedAuthoriser>(authoriser == "allow"  ? Authoriser::Answer::allowed
                                                        : authoriser == "deny" ? Authoriser::Answer::denied
                                                                               : Authoriser::Answer::error),
        .systemd = [systemd, address = option(argc, argv, "--address"),
                    limit = std::stol(option(argc, argv, "--systemd-limit-ms", "10000"))]() -> std::unique_ptr<SystemdControl> {
            if (systemd == "bus") return makeSystemdManager(address, std::chrono::milliseconds(limit));
            return std::make_unique<IdleSystemd>();
        },
        .snapper = {.program = option(argc, argv, "--snapper", "/nonexistent/snapper"),
                    .deleteLimit = std::chrono::milliseconds(std::stol(option(argc, argv, "--snapper-limit-ms", "5000")))},
        .callLimit = std::chrono::milliseconds(std::stol(option(argc, argv, "--call-limit-ms", "90000"))),
        .log = &log,
        .idleCheck = std::chrono::milliseconds(std::stol(option(argc, argv, "--check-ms", "15000"))),
        .idleAfter = std::chrono::milliseconds(std::stol(option(argc, argv, "--idle-ms", "60000"))),
    };
    if (config.serviceName.empty()) return 64;
    if (const std::string gate = option(argc, argv, "--idle-gate"); !gate.empty()) {
        config.onIdle = [gate] {
            std::cerr << "idle" << std::endl;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (access(gate.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    }
    if (!clockFile.empty()) {
        config.clock = [clockFile] {
            long long milliseconds = 0;
            std::ifstream(clockFile) >> milliseconds;
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(milliseconds));
        };
    }
    return runHelperService(config);
}
