// VelluminHelper: the root daemon. Started on demand by D-Bus through its systemd unit with
// "--service com.ferolt.corvand.helper"; serves on the system bus until a minute passes without calls.

#include "catalog/SystemCatalog.h"
#include "gate/HelperMutationGate.h"
#include "service/HelperService.h"
#include "service/SystemdManager.h"

int main(int argc, char** argv) {
    using namespace corvand;
    const auto log = makeJournalLog();
    const std::string name = serviceNameArgument(argc, argv);
    if (name.empty()) {
        log->error("Missing --service");
        return 64;
    }
    HelperConfig config{
        .serviceName = name,
        .busAddress = "",
        .catalog = SystemCatalog::production(),
        .lockFile = kHelperMutationLockPath,
        .authoriser = makePolkitAuthoriser(),
        .systemd = [] { return makeSystemdManager(""); },
        .snapper = {},
        .log = log.get(),
    };
    return runHelperService(config);
}
