#pragma once
// The fixed-width panel (300 wide) that details one scanned file or folder: kind and name, path, size and share of
// the scan, details, its largest contents and the actions on it (pinned to the bottom edge; the rest scrolls). It shows the store's selection, else its focus,
// else nothing (the panel keeps its width and background). Built anew from the store whenever a member it shows is
// announced; it keeps nothing of its own.
//
// The Explore workspace places it at its right edge, after a divider, while `store.inspector` is true.

#include <QPointer>
#include <QScrollArea>

namespace vellumin {

class AppStore;
class KitEnvironment;

class InspectorView : public QScrollArea {
public:
    InspectorView(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    // Rebuilds the content from the store now. Announcements schedule one rebuild on the next turn of the event
    // loop (a burst of them costs one); flush() runs a scheduled rebuild at once.
    void refresh();
    void flush();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* build();
    void scheduleRefresh();
    void placeFooter();
    static void retire(QWidget* footer);

    AppStore& store_;
    KitEnvironment& env_;
    bool pending_ = false;
    QWidget* footer_ = nullptr;        // the actions of the content being built
    QPointer<QWidget> shownFooter_;    // the actions shown below the scrolling part
};

} // namespace vellumin
