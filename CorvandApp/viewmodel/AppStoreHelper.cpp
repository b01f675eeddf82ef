// The store's side of the root helper: its registration with systemd, the compatibility check that decides whether
// it may be used, and the texts Settings shows for both.
//
// The status comes from systemd's unit-file state and is read asynchronously, so a refresh first renews the check
// generation (dropping any check still running) and applies the status when it arrives. Registration changes run
// under the action token and end with a notice chosen by the status read afterwards; registration errors themselves
// are not shown (a password prompt the user dismissed reads the same as any other failure: still not registered).

#include <QMessageBox>
#include <QPushButton>

#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

constexpr const char* kRegisteredSentence =
    "Registered. Compatibility is checked before every action. Supports system caches, old logs, system services and "
    "local snapshots.";
constexpr const char* kCheckingSentence = "Registered. Checking the helper’s compatibility…";
constexpr const char* kOffSentence =
    "Optional system cleanup is off. Ordinary scanning and cleanup do not need this helper.";
constexpr const char* kConsentTitle = "Allow Vellumin to clean system files?";
constexpr const char* kConsentText =
    "Vellumin turns on a small helper that can remove system-wide caches and old system logs, quarantine system "
    "services, and delete local snapshots. It asks for an administrator password before every change, and it stops "
    "when idle.\n\nThe system will ask for an administrator password to turn it on.";
constexpr const char* kRegisteredNotice = "System cleanup is registered. Checking helper compatibility…";
constexpr const char* kNotInstalledNotice =
    "The system helper couldn’t be installed. Make sure Vellumin’s system helper is installed with the application "
    "and try again.";
constexpr const char* kRemovedNotice = "System cleanup is off. The helper was removed.";
constexpr const char* kNotRemovedNotice = "The system helper could not be removed: ";

QMessageBox* consentAlert() {
    auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Vellumin"), QString::fromUtf8(kConsentTitle));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QString::fromUtf8(kConsentText));
    QPushButton* proceed = alert->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(proceed);
    alert->setEscapeButton(cancel);
    return alert;
}

} // namespace

bool AppStore::helperEnabled() const noexcept {
    return *helperStatus == HelperStatus::enabled && !helperConnectionIssue->has_value();
}

std::string AppStore::helperStatusDescription() const {
    if (*helperStatus != HelperStatus::enabled) return kOffSentence;
    if (*helperConnectionIssue) return **helperConnectionIssue;
    return *helperChecking ? kCheckingSentence : kRegisteredSentence;
}

void AppStore::refreshHelperStatus() { refreshHelperStatus({}); }

void AppStore::refreshHelperStatus(std::function<void()> then) {
    const std::string generation = newUuid();
    helperCheckGeneration = generation;
    helperConnectionIssue.set(std::nullopt);
    helperChecking.set(false);
    readHelperStatus(helperEndpoint_, this, [this, generation, then = std::move(then)](HelperStatus status) {
        // A later refresh owns the state now; the caller still gets its turn.
        if (helperCheckGeneration == generation) {
            helperStatus.set(status);
            if (status == HelperStatus::enabled) checkHelperCompatibility();
        }
        if (then) then();
    });
}

void AppStore::checkHelperCompatibility() {
    if (*helperStatus != HelperStatus::enabled) return;
    const std::string generation = newUuid();
    helperCheckGeneration = generation;
    helperChecking.set(true);
    // The client's own version probe is the check; the second Version answer is not needed beyond arriving in time.
    callHelper(helperEndpoint_, helperProbeTimeout, {QStringLiteral("Version"), {}}, this,
               [this, generation](HelperAnswer answer) {
                   if (helperCheckGeneration != generation || *helperStatus != HelperStatus::enabled) return;
                   helperChecking.set(false);
                   helperConnectionIssue.set(answer.ok ? std::nullopt : std::optional<std::string>(answer.error));
               });
}

void AppStore::enableHelper() {
    const std::optional<std::string> token = beginCleanup();
    if (!token) return;
    presentNativeAlert(consentAlert(), [this, token = *token](int response) {
        if (response != DialogResponse::firstButton) return endCleanup(token);
        registerHelper(helperEndpoint_, this, [this, token](std::optional<std::string>) {
            refreshHelperStatus([this, token] {
                if (*helperStatus == HelperStatus::enabled)
                    notify(kRegisteredNotice, true);
                else
                    notify(kNotInstalledNotice, false);
                endCleanup(token);
            });
        });
    });
}

void AppStore::disableHelper() {
    const std::optional<std::string> token = beginCleanup();
    if (!token) return;
    unregisterHelper(helperEndpoint_, this, [this, token = *token](std::optional<std::string> error) {
        if (error) {
            notify(kNotRemovedNotice + *error, false);
        } else {
            refreshHelperStatus();
            notify(kRemovedNotice, true);
        }
        endCleanup(token);
    });
}


} // namespace vellumin
