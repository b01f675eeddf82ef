#pragma once
// The "Software updates" section of the Settings window's General tab over one UpdateController: the row with
// "Check for Updates…", the "Check automatically" toggle, the result of the last check, and the footer with the
// signing note and the controller's notice. There is no download toggle: this build only tells the user about a newer
// build and never downloads or installs anything itself.

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vellumin {

class UpdateController;

class UpdateSettingsSection : public QWidget {
public:
    explicit UpdateSettingsSection(UpdateController& updates, QWidget* parent = nullptr);

    QPushButton* checkButton() const { return check_; }
    QCheckBox* automaticChecksToggle() const { return automatic_; }
    QString footerText() const;
    QString resultText() const;

private:
    void refresh();

    UpdateController& updates_;
    QPushButton* check_;
    QCheckBox* automatic_;
    QLabel* result_;
    QLabel* footer_;
};

} // namespace vellumin
