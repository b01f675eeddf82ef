/*
 * Builds the context for a cleanup from a table of places. The shorter forPlaces reads the user
 * folders itself and passes them to the longer one, which fills in the fields.
 */
#include "cleanup/CleanupContext.h"

#include <unistd.h>

#include "common/UserDirs.h"
#include "common/OwnFiles.h"
#include "common/PlaceTable.h"

namespace corvand {

PlaceTable CleanupContext::placeTable() const {
    // Without a stored table, one is worked out from home on each call.
    return places ? *places : PlaceTable::forHome(home);
}

CleanupContext CleanupContext::forPlaces(const PlaceTable& table, std::optional<std::string> application,
                                         std::string supportFolder) {
    std::vector<std::string> userFolders;
    for (auto& dir : readUserDirs(table))
        userFolders.push_back(std::move(dir.path));
    return forPlaces(table, std::move(application), std::move(supportFolder), std::move(userFolders));
}

CleanupContext CleanupContext::forPlaces(const PlaceTable& table, std::optional<std::string> application,
                                         std::string supportFolder, std::vector<std::string> userFolders) {
    CleanupContext context;
    context.userFolders = std::move(userFolders);
    context.homeTrash = table.trash;
    context.ownFiles = std::make_shared<const OwnFiles>(OwnFiles::forPlaces(table));
    // The context holds its own copy, so the caller's table may go away. Copies of the context
    // share this one, which is const.
    context.places = std::make_shared<const PlaceTable>(table);
    context.home = table.home;
    context.application = std::move(application);
    context.supportFolder = std::move(supportFolder);
    context.uid = static_cast<uint32_t>(geteuid());
    return context;
}

} // namespace corvand
