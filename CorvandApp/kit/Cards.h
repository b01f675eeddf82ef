#pragma once
// The shared panels screens are built from: PanelCard (a titled rounded card around any content), WorkspaceHeading
// (a section's title line with its actions), EmptyState (what an empty list or screen shows) and MetricRow (one name
// and value line). They keep nothing but what they are given and take their colours from the palette when painting.

#include <QWidget>

#include "kit/KitText.h"

class QVBoxLayout;

namespace vellumin {

class KitEnvironment;
class FeatureIcon;
class SculptedTile;

// Content inset 20, title (13 semibold, ink) and content 14 apart, on a `surface` card of radius 16 with a 1-point
// `border` outline. Takes all the width it is offered; its height follows the content.
class PanelCard : public QWidget {
public:
    // `title` empty: no title line. The card takes ownership of `content` (may be null and set later).
    PanelCard(KitEnvironment& environment, const QString& title, QWidget* content = nullptr, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    KitText* titleText() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
    QVBoxLayout* layout_;
    KitText* title_ = nullptr;
    QWidget* content_ = nullptr;
};

// Title (26 semibold, −0.8 tracking) and detail (12, muted) side by side on one baseline, 14 apart, when they fit,
// otherwise stacked 6 apart; then a flexible space and the actions, 20 apart.
class WorkspaceHeading : public QWidget {
public:
    WorkspaceHeading(KitEnvironment& environment, const QString& title, const QString& detail,
                     QList<QWidget*> actions = {}, QWidget* parent = nullptr);

    bool sideBySide() const { return sideBySide_; }
    KitText* titleText() const { return title_; }
    KitText* detailText() const { return detail_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        bool sideBySide = true;
        QRect title, detail, actions;
        int height = 0;
    };
    Placement place(int width) const;
    double actionsWidth() const;

    KitText* title_;
    KitText* detail_;
    QList<QWidget*> actions_;
    QWidget* actionsBox_ = nullptr;
    bool sideBySide_ = true;
};

// A 64-point feature icon in `accent`, the title (24 semibold, −0.5 tracking) and the detail (13, muted, centred lines,
// 4 extra line spacing, at most 420 wide), 16 apart, centred in all the space offered with a 32 inset.
class EmptyState : public QWidget {
public:
    EmptyState(KitEnvironment& environment, const QString& symbol, const QString& title, const QString& detail,
               QWidget* parent = nullptr);

    KitText* titleText() const { return title_; }
    KitText* detailText() const { return detail_; }
    QString symbol() const;
    void setSymbol(const QString& symbol);

private:
    FeatureIcon* icon_;
    KitText* title_;
    KitText* detail_;
};

// Name (muted) and value (medium, figures of equal width, `color` or ink), 12 points, with a flexible space between.
class MetricRow : public QWidget {
public:
    MetricRow(KitEnvironment& environment, const QString& name, const QString& value,
              std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    void setValue(const QString& value);
    KitText* nameText() const { return name_; }
    KitText* valueText() const { return value_; }

private:
    KitText* name_;
    KitText* value_;
};

} // namespace vellumin
