#pragma once
// The Applications workspace: the installed applications with their full footprint, a search field, a switch for
// the system's own applications, the detail pane of the chosen one, and the possible leftovers of removed ones. While
// no inventory exists it shows the measuring hero. Nothing is removed here: an uninstall and a leftover's "Add to
// Cleanup" only stage paths for review.

#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "applications/ApplicationScanner.h"
#include "scan/StoreBoundView.h"

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;

namespace vellumin {

class AppDetail;

class ApplicationsWorkspace : public StoreBoundView {
public:
    ApplicationsWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    // The screen's own state: the search text and the chosen application's path; the system switch lives in the
    // store (AppStore::showSystemApps) so that it outlasts the screen.
    void setSearch(const QString& text);
    void setShowSystem(bool show);
    void select(const std::string& path);
    const QString& search() const { return search_; }
    bool showSystem() const;

    // Parts of the current build, for tests (null when the state has none).
    QLineEdit* searchField() const { return searchField_; }
    QAbstractButton* refreshButton() const { return refresh_; }
    QAbstractButton* heroButton() const { return hero_; }
    QAbstractButton* optionsButton() const { return options_; }
    // "Show System Apps" under an empty list whose matches are all hidden system apps; null otherwise.
    QAbstractButton* showSystemButton() const { return showSystemButton_; }
    QWidget* listPane() const { return listHost_; }
    QWidget* detailPane() const { return detailHost_; }
    // The texts of the menu's entries, in order ("-" for the divider).
    QStringList optionsEntries() const;

protected:
    QWidget* build() override;

private:
    QWidget* heroPanel();
    QWidget* optionsMenuButton();
    void fillPanes();
    QWidget* listContent();
    QWidget* detailContent();
    QWidget* applicationRow(const corvand::InstalledApplication& app, bool current);
    QWidget* leftoverRow(const corvand::SupportItem& item);

    QString search_;
    std::optional<std::string> selected_;
    // The inventory the list shows, shared with the rows made later as the list scrolls: it stays alive and unchanged
    // for them even after the store has moved on to a newer one (the screen is rebuilt right after).
    std::shared_ptr<const corvand::AppInventory> shown_;
    QLineEdit* searchField_ = nullptr;
    QAbstractButton* refresh_ = nullptr;
    QAbstractButton* hero_ = nullptr;
    QAbstractButton* options_ = nullptr;
    QAbstractButton* showSystemButton_ = nullptr;
    QWidget* listHost_ = nullptr;
    QWidget* detailHost_ = nullptr;
};

} // namespace vellumin
