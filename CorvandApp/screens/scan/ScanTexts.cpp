/*
 * Turns store values into the wording, figures, symbols and colours of the scan start views and
 * the access gate. The functions keep no state and touch no widgets, so a view can call them
 * afresh at each build. The start card and the progress view fill the same kind of hero content,
 * with the same colour and height. The text made by volumeAsShown serves to compare two volumes
 * and not to be read.
 */
#include "scan/ScanTexts.h"

#include <cmath>

#include <QLocale>

#include "common/Format.h"
#include "kit/Theme.h"

namespace vellumin {

QString withLineBreaks(QString text) { return text.replace(QChar('\n'), QChar(QChar::LineSeparator)); }

QColor scanHeroColor() { return rgb(178, 222, 255); }

QString scanButtonLabel(ScanScope scope) {
    switch (scope) {
    case ScanScope::fullMac: return "Scan Computer";
    case ScanScope::home: return "Scan Home Folder";
    case ScanScope::folder: return "Choose Folder…";
    }
    // An empty label for a value outside the cases above. As the switch has no default, a compiler
    // can point out a scope that was added but not handled.
    return {};
}

QString scopeTitle(ScanScope scope) {
    const std::string_view raw = rawValue(scope);
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString scopeSymbol(ScanScope scope) {
    switch (scope) {
    case ScanScope::fullMac: return "internaldrive";
    case ScanScope::home: return "house";
    case ScanScope::folder: return "folder";
    }
    return {};
}

std::optional<std::string> scopeRoot(ScanScope scope, const std::string& home) {
    switch (scope) {
    case ScanScope::fullMac: return std::string("/");
    case ScanScope::home: return home;
    // ScanStartCard::start() takes the missing folder as its cue to open the folder chooser.
    case ScanScope::folder: return std::nullopt;
    }
    return std::nullopt;
}

FeatureHeroContent startCardContent(const QString& title, const QString& detail, bool compact,
                                    const std::optional<VolumeInfo>& volume) {
    FeatureHeroContent c;
    c.title = title;
    c.detail = detail;
    c.symbol = "internaldrive";
    c.value = volume ? QString::fromStdString(corvand::formatBytes(volume->free)) : QString("—");
    c.status = volume ? "available of " + QString::fromStdString(corvand::formatBytes(volume->total))
                      : QString("Storage unavailable");
    c.helper = QString("You review every file before anything moves to the Trash.");
    c.color = scanHeroColor();
    // Without a volume the fraction keeps its default, so the gauge gets no made-up share.
    if (volume) c.fraction = usedShare(*volume);
    c.compact = compact;
    c.height = 400;
    return c;
}

ProgressLines progressLines(const std::string& text) {
    const QString all = QString::fromStdString(text);
    const QStringList lines = all.split('\n');
    // value() gives an empty string past the end of the list. "a\nb\nc" yields "a" and "b", the
    // rest being dropped; an empty text yields an empty figure and a single space.
    return {lines.value(0), lines.size() >= 2 ? lines.value(1) : QString(" ")};
}

FeatureHeroContent progressContent(const QString& value, bool compact) {
    FeatureHeroContent c;
    c.title = "Mapping your storage.";
    c.detail = "Vellumin reads file sizes and dates, never file contents. You can explore the results as soon as the "
               "scan finishes.";
    c.symbol = "viewfinder";
    c.value = value;
    c.status = "scanned so far";
    c.helper = QString("Your files stay right where they are.");
    c.color = scanHeroColor();
    c.compact = compact;
    c.height = 400;
    return c;
}

QString usedPercent(double share) {
    // Rounds to the nearest whole: 0.726 becomes 73, and 0.996 already reads 100.
    return QLocale().toString(static_cast<qlonglong>(std::llround(share * 100)));
}

std::optional<QString> reclaimableNote(const VolumeInfo& v) {
    // With 50 GB free of which 30 GB is physically free, the note speaks of 20 GB. Equal figures
    // give no note.
    if (v.free - v.physicalFree <= 0) return std::nullopt;
    return "Available includes " + QString::fromStdString(corvand::formatBytes(v.free - v.physicalFree)) +
           " the system can reclaim on demand.";
}

QString volumeAsShown(const std::optional<VolumeInfo>& volume) {
    if (!volume) return {};
    const double share = usedShare(*volume);
    // The figures are compared as formatted, so a change of a few bytes that leaves the shown text
    // alone leaves this text alone too.
    const std::string figures = corvand::formatBytes(volume->total) + "|" + corvand::formatBytes(volume->free) + "|" +
                                corvand::formatBytes(usedBytes(*volume)) + "|" +
                                corvand::formatBytes(volume->free - volume->physicalFree);
    // The percentage alone is too coarse for a ring: 0.7264 and 0.7312 both read 73, but give 726
    // and 731 here. Losing the answer of a volume changes the text as well, through the added
    // "|unknown".
    return QString::fromStdString(volume->path + "|" + volume->name + "|" + figures + "|" + volume->note) + "|" +
           usedPercent(share) + "|" + QString::number(std::lround(share * 1000)) + (volume->available ? "" : "|unknown");
}

QString accessStatusTitle(FullDiskAccessStatus status) {
    switch (status) {
    case FullDiskAccessStatus::available: return "Full file access is available";
    case FullDiskAccessStatus::restricted: return "Full file access is not available";
    case FullDiskAccessStatus::unknown: return "Full file access could not be verified";
    }
    return {};
}

QString accessStatusSymbol(FullDiskAccessStatus status) {
    // Restricted and unknown share the lock; the title tells them apart.
    return status == FullDiskAccessStatus::available ? "checkmark.shield.fill" : "lock.shield";
}

} // namespace vellumin
