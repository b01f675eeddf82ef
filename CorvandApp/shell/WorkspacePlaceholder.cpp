/*
 * Maps each workspace to a fixed title and detail line and shows them in an empty state built once
 * by the constructor. Most workspaces keep that text for the widget's life. For Explore, store
 * changes lead to refresh(), which picks the detail line again from the store's current values.
 * The store is held by reference, so it must outlive the widget.
 */
#include "shell/WorkspacePlaceholder.h"

#include <QVBoxLayout>

#include "kit/Cards.h"
#include "kit/KitText.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

PlaceholderText placeholderText(Workspace workspace) {
    switch (workspace) {
    case Workspace::overview:
        return {"Make room for what’s next.",
                "Smart Scan finds caches, logs and developer files you don’t need, broken startup items, and anything "
                "waiting in the Trash."};
    case Workspace::explore:
        return {"Map your disk.",
                "See where your space goes, folder by folder. Nothing changes until you choose."};
    case Workspace::clean: return {"Deep Clean", "Caches, logs, installers and other leftovers"};
    case Workspace::largeFiles:
        return {"Large Files",
                "Big files in your Home folder, sized by the space removing them frees"};
    case Workspace::similar:
        return {"Similar Photos",
                "Near-identical shots and edited copies in your photo folders"};
    case Workspace::duplicates: return {"Duplicates", "Identical files, confirmed byte for byte"};
    case Workspace::applications:
        return {"Apps", "Each app’s full footprint, including the files it leaves behind"};
    case Workspace::monitor:
        return {"Monitor", "Live CPU, memory, network and storage, updated every 2 seconds"};
    case Workspace::startup:
        return {"Startup Items", "Background helpers and agents that launch with your computer"};
    case Workspace::snapshots:
        return {"Snapshots", "Save a scan, then see exactly what changed later"};
    case Workspace::privacy:
        return {"Privacy",
                "Clear browsing history and cookies without touching bookmarks or passwords"};
    case Workspace::guardCheck:
        return {"Guard", "Check apps, startup items and downloads with the signature rules"};
    }
    // Reached only by a value outside the cases above; empty strings rather than null keep both
    // pointers valid for callers.
    return {"", ""};
}

WorkspacePlaceholder::WorkspacePlaceholder(AppStore& store, KitEnvironment& environment, Workspace workspace,
                                           QWidget* parent)
    : QWidget(parent), store_(store), workspace_(workspace) {
    const PlaceholderText text = placeholderText(workspace);
    // A string_view need not end in a zero byte, so its length is passed along with its data.
    const std::string_view icon = symbol(workspace);
    state_ = new EmptyState(environment, QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size())),
                            QString::fromUtf8(text.title),
                            QString::fromUtf8(text.detail), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
    if (workspace == Workspace::explore) {
        // Both fields matter: scanProgress brings new text, while scanning brings the standard
        // line back when the scan ends. With this as the context object, Qt drops the connection
        // when the placeholder is destroyed.
        connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
            if (field == StoreField::scanning || field == StoreField::scanProgress) refresh();
        });
        // A scan may already be running when the placeholder is created, and no change signal
        // would announce that.
        refresh();
    }
}

// Progress text counts only while a scan runs and is not empty, so text left over from an earlier
// scan is not shown.
void WorkspacePlaceholder::refresh() {
    const std::string& progress = *store_.scanProgress;
    QString detail = *store_.scanning && !progress.empty()
                         ? QString::fromUtf8(progress.data(), static_cast<qsizetype>(progress.size()))
                         : QString::fromUtf8(placeholderText(workspace_).detail);
    // The progress puts the current folder on a line of its own; wrapped text keeps a line separator.
    detail.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Compared after the newline replacement, because the label holds the replaced form; otherwise
    // two-line progress would look changed on each call. New text can wrap to another height,
    // hence the geometry update.
    if (state_->detailText()->text() != detail) {
        state_->detailText()->setText(detail);
        state_->updateGeometry();
    }
}

} // namespace vellumin
