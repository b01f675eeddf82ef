/*
 * Builds the widgets once and then mirrors the controller: clicks are passed to it, and refresh()
 * copies its published values back on each changed signal. The controller is held by reference, so
 * it must outlive any use of the section.
 */
#include "updates/UpdateSettingsSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "updates/UpdateController.h"

namespace vellumin {

namespace {

constexpr const char* kSigningNote = "Update notices are signed by Vellumin and verified before they are shown.";

} // namespace

UpdateSettingsSection::UpdateSettingsSection(UpdateController& updates, QWidget* parent)
    : QWidget(parent), updates_(updates) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Software updates"));
    row->addStretch(1);
    check_ = new QPushButton("Check for Updates…");
    connect(check_, &QPushButton::clicked, this, [this] {
        // The button's enabled state is only a copy from the last refresh, so the controller is
        // asked again.
        if (updates_.canCheck()) updates_.checkForUpdates();
    });
    row->addWidget(check_);
    column->addLayout(row);
    automatic_ = new QCheckBox("Check automatically");
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() can set the box
    // without calling the controller again.
    connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
        updates_.setAutomaticChecks(on);
        refresh(); // the toggle shows the controller's value, also when it refused the change
    });
    column->addWidget(automatic_);
    result_ = new QLabel;
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(result_);
    footer_ = new QLabel;
    footer_->setWordWrap(true);
    footer_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(footer_);
    connect(&updates, &UpdateController::changed, this, [this] { refresh(); });
    // The first fill is done by hand, since the signal reports only later changes.
    refresh();
}

QString UpdateSettingsSection::footerText() const { return footer_->text(); }
QString UpdateSettingsSection::resultText() const { return result_->text(); }

void UpdateSettingsSection::refresh() {
    check_->setEnabled(updates_.canCheck());
    automatic_->setChecked(updates_.automaticChecks());
    // A check in flight makes canCheck() false but sets no notice here, so the toggle stays
    // usable; it is disabled only when a notice is present as well.
    automatic_->setEnabled(!(!updates_.canCheck() && updates_.notice().has_value()));
    result_->setText(updates_.lastResult());
    result_->setVisible(!updates_.lastResult().isEmpty());
    QString footer = kSigningNote;
    if (updates_.notice()) footer += "\n" + *updates_.notice();
    footer_->setText(footer);
}

} // namespace vellumin
