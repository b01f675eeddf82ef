#pragma once
// What the application asks of the desktop for an item of a scan: open it with its default program, show it in the
// file manager, put its path on the clipboard. Paths are the scanned byte strings; they are converted only to build
// the URL or the clipboard text. Nothing here runs a shell or another program directly. When the desktop has nothing
// that can open or show the item, or its path is too long for the system (corvand::kPathTooLongText), the store shows
// a notice saying so (a banner that stays until dismissed).

#include <string>

class QUrl;

namespace vellumin {

class AppStore;

// Hands a URL to the desktop; false when nothing could take it (no handler or launcher at all). The default is
// QDesktopServices::openUrl; tests pass their own.
using DesktopOpener = bool (*)(const QUrl&);
bool openWithDesktop(const QUrl& url);

// The file URL of a scanned path (its bytes decoded with the local file-name encoding).
QUrl fileUrl(const std::string& path);

// Opens the item with the desktop's default handler (a folder in the file manager); when none can be started, the
// notice "No application is set up to open “<name>”." Returns whether the desktop took it.
bool openItem(AppStore& store, const std::string& path, DesktopOpener open = &openWithDesktop);

// Asks the file manager to show the item selected (org.freedesktop.FileManager1.ShowItems on the session bus);
// when no file manager answers, opens the item's parent folder instead; when that fails too, the notice
// "No file manager is available to show “<name>”." The answer may come later: the store is not needed to outlive it.
void revealInFiles(AppStore& store, const std::string& path, DesktopOpener open = &openWithDesktop);

// The folder that "show in Files" falls back to: the parent of `path` ("/" for "/" and for a name without a slash).
std::string revealFallbackFolder(const std::string& path);

// Replaces the clipboard’s contents with the path as plain text: its own bytes, also when they are not UTF-8.
void copyPathToClipboard(const std::string& path);

} // namespace vellumin
