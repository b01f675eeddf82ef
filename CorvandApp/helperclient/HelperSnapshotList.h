#pragma once
// The local snapshot names as the root helper lists them. snapper's default configuration lets only root list
// snapshots, so with the helper on the application asks it rather than running snapper as the user.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helperclient/HelperClient.h"

class QObject;

namespace vellumin {

// Sends ListLocalSnapshots through callHelper within `timeout`; `done` runs once on the GUI thread (not when `context`
// was destroyed first) with the names, each once in snapper's order, or none when the call failed or its answer is
// not a list of snapshot names.
void listLocalSnapshotsWithHelper(const HelperEndpoint& endpoint, QObject* context,
                                  std::function<void(std::optional<std::vector<std::string>>)> done,
                                  std::chrono::milliseconds timeout = helperOperationTimeout);

} // namespace vellumin
