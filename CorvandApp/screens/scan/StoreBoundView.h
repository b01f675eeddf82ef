#pragma once
// The base of the screens that show store values: a widget whose content is built from the store and built again
// after the store announces one of the fields it shows. Announcements are coalesced into one rebuild on the next
// turn of the event loop, so a burst of assignments (a scan start sets a dozen members) costs one rebuild, and a
// button is never deleted while its own click is being handled.

#include <functional>
#include <initializer_list>
#include <map>
#include <set>

#include <QPointer>
#include <QWidget>

#include "viewmodel/StoreField.h"

class QVBoxLayout;

namespace vellumin {

class AppStore;
class KitEnvironment;

class StoreBoundView : public QWidget {
public:
    StoreBoundView(AppStore& store, KitEnvironment& env, std::initializer_list<StoreField> fields,
                   QWidget* parent = nullptr);

    // Builds the content now when a rebuild is pending (or none was built yet).
    void flush();
    QWidget* content() const { return content_; }

protected:
    // The content for the store as it stands; called on the GUI thread, the view takes ownership.
    virtual QWidget* build() = 0;
    // Asks for a rebuild on the next turn of the event loop.
    void scheduleRebuild();
    // For a field the view shows only a little of, and that changes far more often than that little (the volume
    // list changes with every reading of the live monitor): its announcements rebuild only when `shown` gives another
    // text than it gave at the last build.
    void rebuildOnlyWhenChanged(StoreField field, std::function<QString()> shown);
    // Called by subclasses at the end of their constructor.
    void buildNow();
    // The control of the new content that takes the keyboard focus when the one that held it before a rebuild has no
    // counterpart there (none: the first control of the content). A control that does have one keeps the focus.
    virtual QWidget* focusAfterRebuild() const { return nullptr; }

    AppStore& store_;
    KitEnvironment& env_;

private:
    std::set<StoreField> fields_;
    struct Shown {
        std::function<QString()> text;
        QString atBuild;
    };
    std::map<StoreField, Shown> filters_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    bool pending_ = false;
};

} // namespace vellumin
