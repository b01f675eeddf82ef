#pragma once
// The full-file-access gate. Every scan request passes the store's probe; when access is not known to be granted the
// store parks the request in `store.pendingScan`, and the shell opens ScanAccessSheet for it.
//
// ScanAccessSetup is the reusable part — the status line, the steps, and the buttons that open Settings and check
// again — shown by the sheet, by onboarding and by the Settings window. It probes again when it comes on screen and
// each time the application becomes active, so the status it shows is never older than that.

#include <QDialog>

#include "scan/StoreBoundView.h"
#include "viewmodel/AccessTypes.h"

class QAbstractButton;

namespace vellumin {

class KitText;
class MacButton;

// Probes at once and publishes the result in `store.fullDiskAccess` when it differs from the one shown. (An equal
// result is not announced: views that rebuild on the status and embed a setup, which probes when shown, would
// otherwise probe and rebuild without end.)
void checkAccessAgain(AppStore& store);

class ScanAccessSetup : public StoreBoundView {
public:
    ScanAccessSetup(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    QString statusTitle() const { return statusTitle_; }
    // Present only while access is missing.
    QAbstractButton* showInFilesButton() const { return showInFiles_; }
    // "Open Full File Access Settings…", which says how to give the sandbox the host's files; present only while
    // access is missing.
    QAbstractButton* settingsButton() const { return settingsButton_; }
    bool showsSteps() const { return showsSteps_; }

protected:
    QWidget* build() override;
    void showEvent(QShowEvent* event) override;

private:
    QString statusTitle_;
    QAbstractButton* showInFiles_ = nullptr;
    QAbstractButton* settingsButton_ = nullptr;
    bool showsSteps_ = false;
};

// The sheet for one parked request (560 wide). It closes itself when the store clears the request or parks another
// one (the shell then opens a new sheet for the new request). "Cancel" (Escape) drops the request; while access is
// missing "Scan with current access" scans as is; while it is available "Start scan" (Return) asks the store again.
class ScanAccessSheet : public QDialog {
public:
    ScanAccessSheet(AppStore& store, KitEnvironment& env, PendingScan request, QWidget* parent = nullptr);

    const PendingScan& request() const { return request_; }
    ScanAccessSetup* setup() const { return setup_; }
    MacButton* cancelButton() const { return cancel_; }
    // "Start scan" while access is available, "Scan with current access" otherwise.
    MacButton* proceedButton() const { return proceed_; }
    bool showsNote() const;

public:
    // Escape: what "Cancel" / "Done" does.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void proceed();

    AppStore& store_;
    KitEnvironment& env_;
    PendingScan request_;
    ScanAccessSetup* setup_;
    KitText* note_;
    MacButton* cancel_;
    MacButton* proceed_;
    bool closing_ = false;
};

} // namespace vellumin
