#pragma once
// The Startup Items workspace: the units and autostart entries the store loaded, three counts over them, one row per
// item with its state and its action, the quarantined items with their Restore buttons, and a note on what the
// helper allows. The screen loads nothing by itself (the store loads on the first visit); its refresh button loads
// again. It keeps one choice of its own: whether system services are shown.

#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "scan/StoreBoundView.h"
#include "startup/StartupScanner.h"

namespace vellumin {

// The pure rules of the screen, kept apart from the widgets.
namespace startupscreen {

// The items shown: every item, or all but system services, in the store's order.
std::vector<corvand::StartupItem> visibleItems(const std::vector<corvand::StartupItem>& items, bool showSystem);

struct Summary {
    int64_t items = 0;     // shown items
    int64_t automatic = 0; // loaded or starting at login
    int64_t broken = 0;    // program missing
};
Summary summarize(const std::vector<corvand::StartupItem>& shown);
// "broken item" for exactly one, else "broken items".
std::string brokenLabel(int64_t broken);

// The owner when known, else the label.
std::string displayName(const corvand::StartupItem& item);
// "Missing: <program>" for a broken item; else "<label> · <scope>", then " · kept running" or " · starts at login".
std::string detailLine(const corvand::StartupItem& item);

enum class Badge { none, broken, disabled, running };
Badge badge(const corvand::StartupItem& item);

// The row's action: "Remove"/"Remove…" for the user's own items but a mask or an entry turned off, which is what
// keeps it off; "Quarantine…" for other items while the helper is usable and would take it (`quarantinable`: a
// regular file of a launch folder no package installed; a masked one then says why it stays); none otherwise.
struct Action {
    std::string title;
    bool primary = false;
};
std::optional<Action> action(const corvand::StartupItem& item, bool helperEnabled);

// The name a quarantined record is listed by: its last path component without the extension.
std::string quarantinedName(const std::string& record);

inline constexpr const char* kNoteWithHelper =
    "Items for all users are quarantined rather than deleted, so you can restore them. Apps you open at login are "
    "managed in Startup Applications.";
inline constexpr const char* kNoteWithoutHelper =
    "Apps you open at login are managed in Startup Applications. Turn on system cleanup in Settings to quarantine "
    "items for all users.";

} // namespace startupscreen

class StartupWorkspace : public StoreBoundView {
public:
    StartupWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    bool showSystem() const { return showSystem_; }
    void setShowSystem(bool show);

protected:
    QWidget* build() override;

private:
    QWidget* heading();
    QWidget* summaryTiles(const std::vector<corvand::StartupItem>& shown);
    QWidget* row(const corvand::StartupItem& item);
    QWidget* quarantined();

    bool showSystem_ = false;
};

} // namespace vellumin
