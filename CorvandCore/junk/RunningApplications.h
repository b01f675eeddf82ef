#pragma once
// The identifiers of the applications this user runs, read from /proc.
//
// An application's identifier is its desktop-file id without ".desktop" or its Flatpak id. A process names it three
// ways: the Flatpak id in its root's ".flatpak-info", the systemd unit it runs in ("app-[<launcher>-]<id>-<n>.scope"
// or "app-[<launcher>-]<id>@<n>.service", "\x2d" standing for "-"), and its executable's file name. All three are
// collected, lower-cased, for the processes owned by this user. Readers take one snapshot per action; the set is
// never walked per row.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvand {

namespace RunningApplications {

// The lower-cased identifiers of the processes below `procRoot` owned by `uid`.
std::unordered_set<std::string> read(const std::string& procRoot, unsigned uid);
// The same for /proc and this process's effective user.
std::unordered_set<std::string> current();

// Calls `visit` once for each process folder below `procRoot` owned by `uid`, with the folder open (closed again
// afterwards) and the process id as named there. A process that ends meanwhile is left out.
void forEachProcess(const std::string& procRoot, unsigned uid,
                    const std::function<void(int folder, std::string_view pid)>& visit);

// Outside input, parsed without trust:
// The application ids a systemd unit name can name ("app-gnome-org.gnome.Nautilus-1234.scope" gives
// "gnome-org.gnome.Nautilus" and "org.gnome.Nautilus"); nothing for other units.
std::vector<std::string> idsFromUnit(std::string_view unit);
// The unit names of a /proc/<pid>/cgroup text: the last path piece of each line.
std::vector<std::string> unitsFromCgroup(std::string_view text);
// The "name=" of the "[Application]" group of a .flatpak-info text, or empty.
std::string flatpakId(std::string_view text);

} // namespace RunningApplications

} // namespace corvand
