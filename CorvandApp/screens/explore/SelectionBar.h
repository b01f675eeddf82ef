#pragma once
// The strip under the Explore visualization that acts on the store's picks: with nothing picked a usage hint and the
// actions on the folder in focus; with picks what is picked, its full size and the actions that apply. Exactly 54
// high; `surface` at 0.7 behind it while something is picked. Everything shown comes from selectionBarState().

#include <QVariantAnimation>
#include <QWidget>

#include "tree/FileNode.h"

namespace vellumin {

class AppStore;
class KitEnvironment;
class KitText;
class LinkButton;
class MacButton;
class SymbolButton;
class ThemedLabel;


class SelectionBar : public QWidget {
public:
    // `focus` is the folder in focus when the workspace builds the bar; setFocusFolder changes it.
    SelectionBar(AppStore& store, KitEnvironment& env, corvand::FileNode* focus, QWidget* parent = nullptr);
    void setFocusFolder(corvand::FileNode* focus);

    // Parts, for tests: each is hidden when the bar's state does not show it.
    KitText* hint() const { return hint_; }
    MacButton* addMatchingButton() const { return addMatching_; }
    LinkButton* scanDetailsButton() const { return details_; }
    LinkButton* revealFocusButton() const { return revealFocus_; }
    KitText* title() const { return title_; }
    KitText* sizeText() const { return size_; }
    MacButton* goInsideButton() const { return goInside_; }
    MacButton* quickLookButton() const { return quickLook_; }
    MacButton* revealButton() const { return reveal_; }
    MacButton* addMatchesButton() const { return addMatches_; }
    MacButton* addButton() const { return add_; }
    SymbolButton* clearButton() const { return clear_; }

    // Idle, only the matching-files button must fit: the links and the hint give way to it (see fitIdleForm).
    QSize minimumSizeHint() const override;

    // The least width the idle hint is shown in.
    static constexpr int kHintLeast = 90;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // Shows the idle form's parts that fit the bar's width beside the matching-files button, in order of importance.
    void fitIdleForm();

    AppStore& store_;
    KitEnvironment& env_;
    corvand::FileNode* focus_;
    bool picked_ = false;
    double backdrop_ = 0;          // opacity of the `surface` backdrop: 0 idle, 0.7 picked
    QVariantAnimation fade_;       // 0.15 s ease-out between the two forms
    KitText* hint_;
    MacButton* addMatching_;
    LinkButton* details_;
    LinkButton* revealFocus_;
    SymbolButton* icon_;
    QWidget* titleColumn_;
    KitText* title_;
    KitText* size_;
    MacButton* goInside_;
    MacButton* quickLook_;
    MacButton* reveal_;
    MacButton* addMatches_;
    MacButton* add_;
    SymbolButton* clear_;
};

} // namespace vellumin
