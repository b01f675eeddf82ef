#pragma once
// The junk workspace: starts a junk scan, shows it running, and lays out the report category by category and item by
// item with the user's selection and the clean button; JunkProgressView is the card of a running scan.
//
// Both read everything from the store and act only through it; the one choice of their own is which category the
// detail pane shows (none at first: the report's first group). A category that no longer exists after a rescan or a
// cleanup falls back to the first group. The views never refuse an action: they disable controls and leave refusals,
// confirmations and results to the store.

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>

#include "scan/StoreBoundView.h"

class QScrollArea;

namespace corvand {
struct JunkGroup;
struct JunkItem;
} // namespace corvand

namespace vellumin {

class WorkProgress;

// The progress card of a running junk scan, kept up to date with the store's progress; its "Stop" cancels the scan
// and leaves the busy state at once.
class JunkProgressView : public QWidget {
public:
    JunkProgressView(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    WorkProgress* card() const { return card_; }

private:
    void refresh();
    AppStore& store_;
    WorkProgress* card_;
};

class JunkView : public StoreBoundView {
public:
    JunkView(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    enum class State { busy, results, start, empty };
    // The state as the store stands now (what the next build shows).
    State state() const;
    const std::optional<std::string>& selectedID() const { return selectedID_; }

protected:
    QWidget* build() override;

private:
    QWidget* busyHero();
    QWidget* startHero();
    QWidget* emptyState();
    QWidget* results();
    QWidget* header();
    QWidget* snapshotCard();
    QWidget* helperNotice();
    QWidget* fullAccessNote();
    QWidget* categoryRow(const corvand::JunkGroup& group, bool current);
    QWidget* detail(const corvand::JunkGroup& group);
    QWidget* itemRow(const corvand::JunkItem& item);
    QWidget* checkbox(std::optional<bool> state, const QString& label, std::function<void()> action);

    std::optional<std::string> selectedID_;
    // The list positions carried over a rebuild, so a click does not send the lists back to the top.
    QPointer<QScrollArea> categories_;
    QPointer<QScrollArea> items_;
    std::string itemsGroup_;
    size_t itemsBuilt_ = 0;
    QString shownTotal_; // the selected total last shown
};

} // namespace vellumin
