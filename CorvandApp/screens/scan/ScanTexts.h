#pragma once
// The texts and figures of the scan start views and the access gate, as pure functions of store values.

#include <optional>
#include <string>

#include <QString>

#include "kit/FeatureHero.h"
#include "viewmodel/AccessTypes.h"
#include "viewmodel/VolumeInfo.h"

namespace vellumin {

// `text` with each "\n" made a line separator (U+2028), the break the kit's text layout honours.
QString withLineBreaks(QString text);

// The hero colour of the start card and the progress view (sRGB 178, 222, 255).
QColor scanHeroColor();

// The scan button's label: "Scan Computer", "Scan Home Folder", "Choose Folder…".
QString scanButtonLabel(ScanScope scope);
// The picker's title of a scope ("Computer", "Home", "Folder") and its symbol.
QString scopeTitle(ScanScope scope);
QString scopeSymbol(ScanScope scope);
// The folder a scope scans: "/" for the whole computer, `home` for the home folder; none for `folder` (the panel
// chooses it).
std::optional<std::string> scopeRoot(ScanScope scope, const std::string& home);

// The start card's hero: free space of the startup volume as its figure and the used share as its gauge; "—" and
// "Storage unavailable" without a startup volume.
FeatureHeroContent startCardContent(const QString& title, const QString& detail, bool compact,
                                    const std::optional<VolumeInfo>& startupVolume);

// The progress text split at its first line break: the figure ("12,345 files · 1.2 GB", or the whole text when it
// holds no break) and the folder being read (a single space when there is none).
struct ProgressLines {
    QString value;
    QString path;
};
ProgressLines progressLines(const std::string& scanProgress);

// The progress view's hero for a figure.
FeatureHeroContent progressContent(const QString& value, bool compact);

// The used share as a whole percentage in the current locale ("73"), for the sidebar's ring.
QString usedPercent(double share);

// The sidebar's note on reclaimable space, none when free does not exceed physically free.
std::optional<QString> reclaimableNote(const VolumeInfo& volume);

// What the screens show of a volume, as one text: its name, its figures as formatted, and its used share to a
// thousandth (rings and orbs). Two volumes with the same text look the same on screen.
QString volumeAsShown(const std::optional<VolumeInfo>& volume);

// The access gate's status line.
QString accessStatusTitle(FullDiskAccessStatus status);
QString accessStatusSymbol(FullDiskAccessStatus status);

} // namespace vellumin
