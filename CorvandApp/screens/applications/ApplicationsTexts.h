#pragma once
// The texts and filters of the Applications workspace and the detail pane, apart from the widgets so that they can be
// tested alone. Names read from files are shown as plain text, never as markup.

#include <string>
#include <vector>

#include <QIcon>
#include <QString>

#include "applications/ApplicationScanner.h"

namespace vellumin::applications {

// "3 APPS", "1 APP": the number with the locale's grouping, upper-cased.
QString countLine(int64_t count);
// "2 support items", or "Version " + version when the application has none.
QString subtitle(const corvand::InstalledApplication& app);
// The kind and how surely it belongs: "Cache · Removed with app", "Preferences · Review ownership".
QString kindLine(const corvand::SupportItem& item);
// A byte count, or "Unavailable / partial" when the measurement was incomplete.
QString sizeText(int64_t bytes, bool measured);
// "1 application entry couldn’t be read and was skipped." for the inventory's notes; empty without any.
QString skippedLine(size_t notes);

// The applications shown: system ones only with `showSystem`, and only those whose name holds `search` ignoring
// case (the identifier and the path are not searched). Inventory order.
std::vector<const corvand::InstalledApplication*> visibleApps(const corvand::AppInventory& inventory,
                                                              const QString& search, bool showSystem);
// The leftovers whose file name (not a parent folder) holds `search` ignoring case, at most `limit`.
std::vector<const corvand::SupportItem*> visibleLeftovers(const corvand::AppInventory& inventory,
                                                          const QString& search, size_t limit = 100);

// A file name or path for display (its bytes decoded with the local file-name encoding).
QString shownPath(const std::string& path);
// A tooltip that shows `text` as it is, also when it looks like markup.
QString plainToolTip(const QString& text);
// A menu entry's text that shows `text` as it is ("&" is not a mnemonic).
QString plainMenuText(const QString& text);
// The line under an empty list whose only matches are system apps, hidden by default: "2 system apps match, hidden:
// turn on Options › “Show system apps” to list them." ("found" in place of "match" when there is no search).
QString hiddenSystemAppsLine(size_t hidden, bool searching);
// The application's icon from its entry's Icon= (a theme name or a file), or a null icon.
QIcon applicationIcon(const corvand::InstalledApplication& app);

} // namespace vellumin::applications
