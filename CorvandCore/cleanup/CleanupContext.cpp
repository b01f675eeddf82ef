#include "cleanup/CleanupContext.h"

#include <unistd.h>

#include "common/UserDirs.h"
#include "common/OwnFiles.h"
#include "common/PlaceTable.h"

namespace corvand {

PlaceTable CleanupContext::placeTable() const {
    return places ? *places : PlaceTable::forHome(home);
}

CleanupContext CleanupContext::forPlaces(const PlaceTable& table, std::optional<std::string> application,
                                         std::string supportFolder) {
    CleanupContext context;
    for (auto& dir : readUserDirs(table))
        context.userFolders.push_back(std::move(dir.path));
    context.homeTrash = table.trash;
    context.ownFiles = std::make_shared<const OwnFiles>(OwnFiles::forPlaces(table));
    context.places = std::make_shared<const PlaceTable>(table);
    context.home = table.home;
    context.application = std::move(application);
    context.supportFolder = std::move(supportFolder);
    context.uid = static_cast<uint32_t>(geteuid());
    return context;
}

} // namespace corvand
