#include "kit/PageStack.h"

#include <algorithm>

namespace vellumin {

namespace {

// The least room `page` takes, measured as a layout measures a widget: its minimum hint where its policy lets it
// shrink, its size hint where it does not, nothing in a direction its policy ignores, and its own minimum size where
// one is set.
int leastOf(QSizePolicy::Policy policy, int hint, int minimumHint, int own) {
    if (own > 0) return own;
    if (policy == QSizePolicy::Ignored) return 0;
    return std::max(0, (policy & QSizePolicy::ShrinkFlag) ? minimumHint : std::max(hint, minimumHint));
}

QSize minimumOf(const QWidget* page) {
    const QSize hint = page->sizeHint(), minimumHint = page->minimumSizeHint();
    const QSizePolicy policy = page->sizePolicy();
    return QSize(leastOf(policy.horizontalPolicy(), hint.width(), minimumHint.width(), page->minimumWidth()),
                 leastOf(policy.verticalPolicy(), hint.height(), minimumHint.height(), page->minimumHeight()))
        .boundedTo(page->maximumSize());
}

} // namespace

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {
    // Another page brings its own measure: the layouts around the stack are told.
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize PageStack::sizeHint() const {
    const QWidget* page = currentWidget();
    if (!page) return QStackedWidget::sizeHint();
    const QMargins m = contentsMargins();
    return page->sizeHint().expandedTo(minimumOf(page)).grownBy(m);
}

QSize PageStack::minimumSizeHint() const {
    const QWidget* page = currentWidget();
    if (!page) return QStackedWidget::minimumSizeHint();
    return minimumOf(page).grownBy(contentsMargins());
}

} // namespace vellumin
