#pragma once
// What the application asks of the desktop for an item of a scan: open it with its default program, show it in the
// file manager, put its path on the clipboard. Paths are the scanned byte strings; they are converted only to build
// the URL or the clipboard text. Nothing here runs a shell or another program directly, and no outcome is reported:
// a desktop that cannot open or show the item simply does nothing visible.

#include <string>

class QUrl;

namespace vellumin {

// The file URL of a scanned path (its bytes decoded with the local file-name encoding).
QUrl fileUrl(const std::string& path);

// Opens the item with the desktop's default handler (a folder in the file manager).
void openItem(const std::string& path);

// Asks the file manager to show the item selected (org.freedesktop.FileManager1.ShowItems on the session bus);
// when no file manager answers, opens the item's parent folder instead.
void revealInFiles(const std::string& path);

// The folder that "show in Files" falls back to: the parent of `path` ("/" for "/" and for a name without a slash).
std::string revealFallbackFolder(const std::string& path);

// Replaces the clipboard's contents with the path as plain text.
void copyPathToClipboard(const std::string& path);

} // namespace vellumin
