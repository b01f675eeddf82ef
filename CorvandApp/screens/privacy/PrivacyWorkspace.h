#pragma once
// The Privacy workspace: the browsers' history and cookie data sets the store listed, one card per browser, each set a
// row the user ticks; "Clear…" hands the ticked ones to the store, which checks, confirms and clears them. The screen
// keeps nothing of its own: items, selection and the action token are the store's, and whether a browser runs is
// asked again each time the screen is drawn (the store lists the items again on every visit).

#include <QAbstractButton>
#include <QWidget>

#include "privacy/PrivacyScanner.h"

class QVBoxLayout;

namespace vellumin {

class AppStore;
class KitEnvironment;
class MacButton;

// The user-visible texts of the screen.
namespace privacytexts {
inline constexpr const char* kTitle = "Privacy";
inline constexpr const char* kDetail = "Clear browsing history and cookies without touching bookmarks or passwords";
inline constexpr const char* kRefreshHelp = "Check again";
inline constexpr const char* kRefreshLabel = "Check browsers again";
inline constexpr const char* kLoading = "Checking browsers…";
inline constexpr const char* kEmptyTitle = "Nothing to clear";
inline constexpr const char* kEmptyDetail =
    "No browsing history or cookies were found for Chrome, Brave, Edge, Vivaldi, Chromium or Firefox.";
inline constexpr const char* kQuitBadge = "Quit to clear";
inline constexpr const char* kFooter = "Firefox keeps history and bookmarks together, so only its cookies are listed here.";
inline constexpr const char* kClear = "Clear…";
} // namespace privacytexts

// The items grouped by browser: groups in ascending plain order of the browser name, items in the store's order.
std::vector<std::pair<std::string, std::vector<corvand::PrivacyItem>>>
privacyGroups(const std::vector<corvand::PrivacyItem>& items);

// One item's row: the whole row toggles the item.
class PrivacyRow : public QAbstractButton {
public:
    PrivacyRow(KitEnvironment& environment, const corvand::PrivacyItem& item, bool selected, QWidget* parent = nullptr);
    const std::string& itemId() const { return id_; }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::string id_;
    bool selected_;
};

class PrivacyWorkspace : public QWidget {
public:
    PrivacyWorkspace(AppStore& store, KitEnvironment& environment, QWidget* parent = nullptr);

    enum class State { loading, empty, results };
    State state() const { return state_; }
    // Browser names of the cards shown, in order; the badged ones; the rows; the footer button.
    std::vector<std::string> groupNames() const { return groupNames_; }
    std::vector<std::string> badgedGroups() const { return badged_; }
    QList<PrivacyRow*> rows() const;
    MacButton* clearButton() const { return clear_; }
    MacButton* refreshButton() const { return refresh_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* makeLoading();
    QWidget* makeResults();
    QWidget* makeGroup(const std::string& browser, const std::vector<corvand::PrivacyItem>& items);
    QWidget* makeFooter();

    AppStore& store_;
    KitEnvironment& environment_;
    State state_ = State::loading;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    MacButton* refresh_ = nullptr;
    MacButton* clear_ = nullptr;
    std::vector<std::string> groupNames_;
    std::vector<std::string> badged_;
};

} // namespace vellumin
