/*
 * Turns the scanner's results into the sentences the applications screens show, and picks the
 * entries that pass a search. The functions keep no state, so their order of calls does not
 * matter. The two filters copy nothing: they return pointers into the inventory they were given,
 * which must stay alive and unchanged for as long as the result is used.
 */
#include "applications/ApplicationsTexts.h"

#include <QTextDocument>

#include "common/Format.h"
#include "common/Paths.h"
#include "kit/ShownName.h"

namespace vellumin::applications {

namespace {

// Only 1 takes the singular, so 0 gives "0 apps". The plural is formed with a bare "s", so a noun
// that needs another ending cannot be passed here.
QString counted(int64_t count, const char* noun) {
    return QString::fromStdString(corvand::formatInteger(count)) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

QString countLine(int64_t count) { return counted(count, "app").toUpper(); }

QString subtitle(const corvand::InstalledApplication& app) {
    if (!app.support.empty()) return counted(static_cast<int64_t>(app.support.size()), "support item");
    return "Version " + QString::fromStdString(app.version);
}

QString kindLine(const corvand::SupportItem& item) {
    // Only the exact identifier match is reworded; other confidence texts are shown as the scanner
    // wrote them.
    const std::string how = item.confidence == corvand::kExactIdentifier ? "Removed with app" : item.confidence;
    return QString::fromStdString(item.kind + " \u00B7 " + how);
}

QString sizeText(int64_t bytes, bool measured) {
    return QString::fromStdString(measured ? corvand::formatBytes(bytes) : corvand::kUnavailablePartial);
}

std::vector<const corvand::InstalledApplication*> visibleApps(const corvand::AppInventory& inventory,
                                                              const QString& search, bool showSystem) {
    std::vector<const corvand::InstalledApplication*> apps;
    for (const auto& app : inventory.apps) {
        if (!showSystem && app.system) continue;
        // An empty search lets everything through.
        if (!search.isEmpty() && !QString::fromStdString(app.name).contains(search, Qt::CaseInsensitive)) continue;
        apps.push_back(&app);
    }
    return apps;
}

std::vector<const corvand::SupportItem*> visibleLeftovers(const corvand::AppInventory& inventory,
                                                          const QString& search, size_t limit) {
    std::vector<const corvand::SupportItem*> items;
    for (const auto& item : inventory.orphans) {
        // Tested against the matches kept so far, not the entries looked at, so a match far down
        // the list is still found. A limit of 0 gives an empty result.
        if (items.size() >= limit) break;
        if (!search.isEmpty() && !shownPath(std::string(item.name())).contains(search, Qt::CaseInsensitive)) continue;
        items.push_back(&item);
    }
    return items;
}

QString shownPath(const std::string& path) { return shownName(path); }

QString skippedLine(size_t notes) {
    if (notes == 0) return {};
    if (notes == 1) return QStringLiteral("1 application entry couldn\u2019t be read and was skipped.");
    return QString::fromStdString(corvand::formatInteger(static_cast<int64_t>(notes))) + QStringLiteral(" application entries couldn\u2019t be read and were skipped.");
}

// Tooltips detect markup by themselves. Converting the text first escapes it, and the no-wrap mode
// keeps a long path on one line.
QString plainToolTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap); }

QString hiddenSystemAppsLine(size_t hidden, bool searching) {
    const QString count = QString::fromStdString(corvand::formatInteger(static_cast<int64_t>(hidden)));
    const QString apps = hidden == 1 ? QStringLiteral(" system app") : QStringLiteral(" system apps");
    // Verb and pronoun follow the count: 2 without a search gives "2 system apps found" and ends
    // in "them.", 1 with a search gives "1 system app matches" and ends in "it."
    return count + apps + (!searching ? QStringLiteral(" found") : hidden == 1 ? QStringLiteral(" matches")
                                                                                : QStringLiteral(" match")) +
           QStringLiteral(", hidden: turn on Options \u203A \u201CShow system apps\u201D to list ") +
           (hidden == 1 ? QStringLiteral("it.") : QStringLiteral("them."));
}

// A menu draws "&&" as one "&", so a folder "R&D" has to be passed as "R&&D".
QString plainMenuText(const QString& text) { return QString(text).replace('&', "&&"); }

QIcon applicationIcon(const corvand::InstalledApplication& app) {
    if (app.icon.empty()) return {};
    // A leading slash marks a file; anything else is looked up as a name in the icon theme.
    if (app.icon.front() == '/') return QIcon(shownPath(app.icon));
    return QIcon::fromTheme(QString::fromStdString(app.icon));
}

} // namespace vellumin::applications
