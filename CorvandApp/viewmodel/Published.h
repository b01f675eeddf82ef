#pragma once
// A published member of the store: every assignment is announced to the views (also an equal value), then the
// member's observer runs. A default is set by construction, which announces nothing and runs no observer.

#include <functional>
#include <utility>

#include <QObject>

#include "viewmodel/StoreField.h"

namespace vellumin {

// The announcing half of the store: views connect to `changed` and read the members they show.
class StoreAnnouncer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void announce(StoreField field) { emit changed(field); }
signals:
    void changed(vellumin::StoreField field);
};

template <class T>
class Published {
public:
    Published(StoreAnnouncer* owner, StoreField field, T initial = T{})
        : owner_(owner), field_(field), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const noexcept { return value_; }
    const T& operator*() const noexcept { return value_; }
    const T* operator->() const noexcept { return &value_; }

    void set(T value) {
        value_ = std::move(value);
        owner_->announce(field_);
        if (observer_) observer_();
    }

    // Installs the observer that runs after every later assignment.
    void observe(std::function<void()> observer) { observer_ = std::move(observer); }

    StoreField field() const noexcept { return field_; }

private:
    StoreAnnouncer* owner_;
    StoreField field_;
    T value_;
    std::function<void()> observer_;
};

} // namespace vellumin
