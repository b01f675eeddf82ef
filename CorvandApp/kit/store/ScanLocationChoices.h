#pragma once
// The segmented control that picks what the next scan covers: "Computer", "Home" or "Folder" (the ScanScope cases in
// order, each with its symbol). It only holds the chosen value for its owner (the scan start card), which decides what
// its scan button does; choosing never starts a scan or opens a panel. Its colours are fixed and look the same in both
// palettes: a dark track (black at 0.18, radius 10, inset 3, choices 4 apart), the chosen segment in white on white at
// 0.16 (radius 7), the others in (204, 218, 237). Each segment is 13 medium text after its symbol, 12 × 8 insets.

#include <QAbstractButton>
#include <QWidget>

#include "viewmodel/AccessTypes.h"

namespace vellumin {

class AppStore;
class KitEnvironment;

class ScanLocationChoices : public QWidget {
    Q_OBJECT
public:
    // The store is taken for symmetry with the other screens' views; the control never reads it.
    ScanLocationChoices(AppStore& store, KitEnvironment& environment, ScanScope scope = ScanScope::fullMac,
                        QWidget* parent = nullptr);

    ScanScope scope() const { return scope_; }
    // Moves the highlight; emits scopeChanged on every call, also for the value already chosen (a click on the chosen
    // segment sets the same value again).
    void setScope(ScanScope scope);

    // The segment of a case (for tests and accessibility).
    QAbstractButton* choice(ScanScope scope) const;

    static QString title(ScanScope scope);
    static QString symbol(ScanScope scope);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void scopeChanged(vellumin::ScanScope scope);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScanScope scope_;
    QAbstractButton* choices_[3] = {};
};

} // namespace vellumin
