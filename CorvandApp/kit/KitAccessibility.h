#pragma once
// What accessibility tools are told about the kit's painted widgets beyond their names.
//
// Qt Widgets has no decorative trait: a widget's accessible interface is listed among its parent's children unless the
// parent's interface leaves it out. The widget interfaces of Qt 6 leave out children that serve only as
// implementation details, recognised by a few reserved object names; a decorative picture takes the one meant for
// such drawn overlays, so it is absent from the tree that tools read (and from their hit tests) while it still paints.
// Only leaf widgets may be marked: a marked widget's children are hidden with it.

class QAbstractButton;
class QWidget;

namespace vellumin {

// Hides `widget`, a picture that carries no information of its own, from accessibility tools.
void markDecorative(QWidget* widget);
// Hides `widget` from accessibility tools because its parent already speaks for it (a card that is read as one
// element whose name combines its texts).
void foldIntoParent(QWidget* widget);
// Whether `widget` was marked decorative.
bool isDecorative(const QWidget* widget);

// Exposes a painted button that stands for one choice of several as selectable, and as selected while `selected` is
// true (the selected state, not a checked one); tools are told when it changes. Pressing it through a tool clicks it.
void setAccessibleSelected(QAbstractButton* button, bool selected);

} // namespace vellumin
