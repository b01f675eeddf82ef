/*
 * Sends one request without arguments to the root helper and decodes its reply into snapshot
 * names; a failed call and a reply that cannot be decoded both reach the caller as none.
 */
#include "helperclient/HelperSnapshotList.h"

#include <utility>

#include "snapshots/LocalSnapshots.h"

namespace vellumin {

void listLocalSnapshotsWithHelper(const HelperEndpoint& endpoint, QObject* context,
                                  std::function<void(std::optional<std::vector<std::string>>)> done,
                                  std::chrono::milliseconds timeout) {
    callHelper(endpoint, timeout, {QStringLiteral("ListLocalSnapshots"), {}}, context,
               [done = std::move(done)](HelperAnswer answer) {
                   done(answer.ok ? corvand::decodeSnapshotNames(answer.reply) : std::nullopt);
               });
}

} // namespace vellumin
