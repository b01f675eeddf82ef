#include "cleanup/CleanupContext.h"

#include <unistd.h>

#include "cleanup/UserDirs.h"
#include "common/OwnFiles.h"
#include "trash/TrashFolder.h"

namespace corvand {

CleanupContext CleanupContext::current(std::string home, std::optional<std::string> application,
                                       std::string supportFolder) {
    CleanupContext context;
    for (auto& dir : readUserDirs(home))
        context.userFolders.push_back(std::move(dir.path));
    context.homeTrash = homeTrashPath(home);
    context.ownFiles = std::make_shared<const OwnFiles>(OwnFiles::forHome(home));
    context.home = std::move(home);
    context.application = std::move(application);
    context.supportFolder = std::move(supportFolder);
    context.uid = static_cast<uint32_t>(geteuid());
    return context;
}

} // namespace corvand
