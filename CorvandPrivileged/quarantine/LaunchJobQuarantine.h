#pragma once
// Quarantining a system service's unit file and putting it back.
//
// Deleting a unit file of /etc/systemd/system cannot be undone, so the helper moves it into a private quarantine
// folder Q instead, after checking that it is still the file the user reviewed, writing a restore manifest and
// stopping the service. A quarantined file lives in its own job folder J = Q/<time stamp>-<UUID>, next to its
// manifest "<name>.restore.json": one JSON object of strings (original, quarantined, date, device, inode, sha256,
// and, once the service is stopped, triggers and links).
//
// What a quarantine changes, and a restore puts back:
//   - the service and the units that trigger it (its sockets, timers, paths) are stopped; a restore leaves them
//     stopped, to start again when the system next starts them;
//   - their enablement links are removed (disabled); the manifest keeps each link and its target ("links", one
//     "<link>\t<target>" line each; "triggers", the trigger names separated by spaces), and a restore recreates them
//     (a link that is still there with its target counts as recreated);
//   - the unit file moves into J; a restore moves it back, never over an existing file;
//   - systemd reloads its units after the move either way, so it keeps no stale definition of the service.
// Manifests written before triggers and links were kept lack both members; their restore moves the file back and
// reloads.
//
// The manifest is written three times, each time whole: before anything changes (what the file is), before the stop
// (the triggers and every link the disabling may remove, a superset), and after the stop (what it really removed).
// So whichever write fails, either nothing has changed yet or the manifest on disk already names every link to put
// back: a failure of the last write leaves the one before it in place, and the quarantine goes on. A move that fails
// after the stop puts the removed links back.
//
// The restore trusts nothing the application sends: the path comes from a preference any process of the user can
// write. It acts only on a file exactly two levels inside Q, in a job folder of the right form, with Q and J owned by
// the helper and writable by nobody else, whose manifest the helper wrote (read back as a record owned by the helper)
// and names this very file, and whose contents still have the digest of the manifest.

#include <functional>
#include <string>

#include "catalog/SystemCatalog.h"
#include "protocol/WireRecords.h"
#include "quarantine/LaunchJobStop.h"

namespace corvand::SystemJunk {

// Writes the manifest bytes to the absolute path; throws on failure. The helper passes DurableRecord::write.
using ManifestWriter = std::function<void(const std::string& bytes, const std::string& path)>;
// Stops the job of the unit file at the path and returns what else that changed, or throws (the helper passes stopJob
// with systemd's manager). It hands what it may change to `record` before changing anything, as stopJob does.
using Bootout = std::function<StopRecord(const std::string& path, const BeforeStop& record)>;
// Makes systemd read its unit files again, or throws (the helper passes SystemdControl::reload).
using Reload = std::function<void()>;

// One result, never throws:
//   refused  "Not a removable startup item." / "It changed after it was reviewed." (size and both times are
//            required), or "Quarantine did not start; nothing was changed. <reason>" for any failure before systemd
//            was asked to stop it (reading the file, the folders of Q, the manifest, a stop refused before asking);
//            nothing of the job was touched (a job folder with its manifest may stay in Q);
//   failed   the stop or the move failed: "Quarantine did not complete; the job may already have stopped. <reason>",
//            or the file changed between the stop and the move; location = where the file was to go;
//   quarantined  bytes = the file's size, location = its new path; the detail is empty, or says that systemd could
//            not reload its units after the move.
PrivilegedResult quarantineLaunchJob(const PrivilegedRequest& request, const SystemCatalog& catalog,
                                     const ManifestWriter& writeManifest, const Bootout& bootout, const Reload& reload);

// Puts the quarantined file at `path` back where it came from, never over an existing file, recreates the links the
// quarantine removed and reloads systemd. One result, never throws: removed (path = the original path; detail
// "Restored", or "Restored, but …" with what could not be put back once the file is back) or refused with the reason.
// Nothing is started again.
PrivilegedResult restoreLaunchJob(const std::string& path, const SystemCatalog& catalog, const Reload& reload);

// The files the helper holds in quarantine, from its own records: each Q/<job folder>/<name> whose job folder has the
// form quarantineLaunchJob gives it, Q and the job folder private to the helper, with a regular file beside its
// manifest "<name>.restore.json", a record the helper wrote that names this very file as quarantined and its
// original place. Sorted, at most kMaximumQuarantinedPaths; empty when Q is missing or not the helper's own. What
// restoreLaunchJob would accept is listed here, whatever the application recorded (a quarantine that finished after
// the application stopped waiting, say). Never throws.
std::vector<std::string> listQuarantined(const SystemCatalog& catalog);

// The folder at `path`, opened without following links, after creating it with mode 0700 and any missing ancestor
// with mode 0755 (only the folder itself is private).
// Throws std::system_error: ELOOP when it cannot be opened that way, EPERM when it is not owned by the effective user
// or is writable by group or others.
int createPrivateDirectory(const std::string& path);
// The folder at `path`, opened without following links, owned by the effective user and writable by nobody else.
int secureDirectory(const std::string& path);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string digest(std::string_view bytes);

} // namespace corvand::SystemJunk
