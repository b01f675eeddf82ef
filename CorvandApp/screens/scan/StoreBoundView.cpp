#include "scan/StoreBoundView.h"

#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "viewmodel/AppStore.h"

namespace vellumin {
namespace {

// How a control is found again in content built anew: its class, its name (accessible name, else a button's text,
// else its object name) and which of the widgets of that class and name it is, in the order they were made.
struct FocusKey {
    QByteArray type;
    QString name;
    int occurrence = 0;
};

QString nameOf(const QWidget& widget) {
    if (!widget.accessibleName().isEmpty()) return widget.accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    return widget.objectName();
}

std::optional<FocusKey> focusKeyIn(QWidget& content) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !content.isAncestorOf(focus)) return std::nullopt;
    FocusKey key{focus->metaObject()->className(), nameOf(*focus), 0};
    for (QWidget* w : content.findChildren<QWidget*>()) {
        if (w == focus) return key;
        if (w->metaObject()->className() == key.type && nameOf(*w) == key.name) ++key.occurrence;
    }
    return std::nullopt;
}

QWidget* findByKey(QWidget& content, const FocusKey& key) {
    QWidget* last = nullptr;
    int seen = 0;
    for (QWidget* w : content.findChildren<QWidget*>()) {
        if (w->metaObject()->className() != key.type || nameOf(*w) != key.name) continue;
        if (seen++ == key.occurrence) return w;
        last = w;
    }
    return last;
}

} // namespace

StoreBoundView::StoreBoundView(AppStore& store, KitEnvironment& env, std::initializer_list<StoreField> fields,
                               QWidget* parent)
    : QWidget(parent), store_(store), env_(env), fields_(fields) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        if (!fields_.contains(f)) return;
        if (const auto filter = filters_.find(f); filter != filters_.end() && filter->second.text() == filter->second.atBuild)
            return;
        scheduleRebuild();
    });
    // Colours set when the content was built (dividers, labels) follow the palette through a rebuild.
    connect(&env, &KitEnvironment::highContrastChanged, this, [this] { scheduleRebuild(); });
}

void StoreBoundView::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) buildNow();
    });
}

void StoreBoundView::rebuildOnlyWhenChanged(StoreField field, std::function<QString()> shown) {
    QString now = content_ ? shown() : QString();
    filters_.insert_or_assign(field, Shown{std::move(shown), std::move(now)});
}

void StoreBoundView::flush() {
    if (pending_ || !content_) buildNow();
}

void StoreBoundView::buildNow() {
    pending_ = false;
    for (auto& [field, filter] : filters_) filter.atBuild = filter.text();
    // The control that held the keyboard focus (a check box just toggled with Space, a card's button pressed with
    // Return) is made again by the rebuild: its counterpart in the new content takes the focus, so the focus never
    // falls to the next widget of the window when the old content is hidden.
    const std::optional<FocusKey> focused = content_ ? focusKeyIn(*content_) : std::nullopt;
    QWidget* next = build();
    // Held by this view meanwhile, so that hiding the old content hands the focus to nothing else.
    if (focused) setFocus(Qt::OtherFocusReason);
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = next;
    layout_->addWidget(next);
    if (!focused) return;
    if (isVisible()) next->show();
    QWidget* again = findByKey(*next, *focused);
    const auto takes = [](QWidget* w) { return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); };
    if (!takes(again)) again = focusAfterRebuild();
    if (!takes(again)) {
        // Gone with the rebuild: the first control of the new content.
        again = nullptr;
        for (QWidget* w : next->findChildren<QWidget*>())
            if (takes(w)) {
                again = w;
                break;
            }
    }
    // Given back as the Tab key would give it, so a focus that came from the keyboard keeps its ring (a click since
    // keeps none); a text field keeps its text unselected.
    if (!again) return;
    again->setFocus(qobject_cast<QLineEdit*>(again) ? Qt::OtherFocusReason : Qt::TabFocusReason);
    // The new content starts scrolled to its top: the control is brought into view once it has been laid out.
    for (QWidget* up = again->parentWidget(); up && up != this; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            QTimer::singleShot(0, area, [area, control = QPointer<QWidget>(again)] {
                if (control) area->ensureWidgetVisible(control);
            });
            break;
        }
}

} // namespace vellumin
