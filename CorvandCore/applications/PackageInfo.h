#pragma once
// What the package managers know about installed applications: dpkg's status and file lists, a Flatpak
// deployment's metadata and release notes, a Snap's meta/snap.yaml. All of it is outside input: the parsers never
// fail and never trust a length or a structure they read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvand {

// One installed dpkg package.
struct DpkgPackage {
    std::string version;
    int64_t installedBytes = 0; // "Installed-Size" (KiB) × 1,024; 0 when absent or unreadable
    std::string source;         // the source package it was built from ("Source:" without a version); empty when
                                // it is the package's own name
    std::vector<std::string> depends; // every package "Pre-Depends:" and "Depends:" name (each alternative), without
                                      // versions or architectures, in order, at most 256
    bool operator==(const DpkgPackage&) const = default;
};

// The packages of a dpkg status text that are installed ("Status: … installed"), by name. An architecture-qualified
// duplicate keeps the first paragraph.
std::unordered_map<std::string, DpkgPackage> parseDpkgStatus(std::string_view text);

// The version of the newest release of an AppStream metainfo text: the "version" attribute of the first <release>
// element; empty when there is none.
std::string metainfoReleaseVersion(std::string_view xml);

// The top-level "version:" of a snap.yaml text, without quotes; empty when there is none.
std::string snapYamlVersion(std::string_view yaml);

// The "name=" of the [Application] group of a Flatpak metadata key file; empty when there is none.
std::string flatpakMetadataName(std::string_view text);

// The queries the application scanner asks of the package managers. Every member may be replaced (tests); the
// default set, made by forRoot, reads the files of the managers below a system root.
struct PackageQueries {
    // The dpkg package that installed `path` (an absolute path of the real system), or nothing. Only desktop entries,
    // /etc and the program folders (/usr/bin, /usr/sbin, /usr/games, /bin, /sbin, /usr/local/bin) can be asked about.
    std::function<std::optional<std::string>(const std::string& path)> dpkgOwner;
    // An installed dpkg package by name.
    std::function<std::optional<DpkgPackage>(const std::string& name)> dpkgPackage;
    // The version of a Flatpak application deployed under `installation` (".../flatpak"), or empty.
    std::function<std::string(const std::string& installation, const std::string& id)> flatpakVersion;
    // The name= a Flatpak deployment's metadata gives (<installation>/app/<id>/current/active/metadata), or empty.
    std::function<std::string(const std::string& installation, const std::string& id)> flatpakName;
    // The version of an installed snap, or empty.
    std::function<std::string(const std::string& snap)> snapVersion;

    // Reads below `systemRoot` ("/" for this machine): <root>/var/lib/dpkg, <root>/snap. dpkg's file lists are read
    // once, on the first owner query; only the paths that can be asked about are kept.
    static PackageQueries forRoot(const std::string& systemRoot);
};

// The whole file at `path` when it is a regular file (a final link followed only with `follow`) of at most `limit`
// bytes; nothing otherwise.
std::optional<std::string> readBoundedFile(const std::string& path, size_t limit, bool follow);

} // namespace corvand
