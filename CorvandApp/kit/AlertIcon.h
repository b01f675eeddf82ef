#pragma once
// The program's own pictures for its alerts, drawn from its icon set in place of the toolkit's stock ones: a triangle
// for a warning, a crossed circle for an error and an "i" for information or a question.

#include <QMessageBox>
#include <QPixmap>

namespace vellumin {

class KitAssets;

// The symbol name of the picture for an alert of `kind`; "" for NoIcon.
QString alertSymbol(QMessageBox::Icon kind);

// The picture for an alert of `kind`, `side` logical pixels square at `ratio`; null for NoIcon or when the icon set
// lacks it.
QPixmap alertIconPixmap(const KitAssets& assets, QMessageBox::Icon kind, int side, qreal ratio);

// Gives `alert` the program's picture for its kind, at the size its style gives alert pictures. An alert without a
// picture, or one whose picture the icon set lacks, is left as it is.
void useProgramAlertIcon(QMessageBox& alert, const KitAssets& assets);

} // namespace vellumin
