// Native dialogs as window-modal sheets on the main window, one at a time, and the preview of an item.

#include <cerrno>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include "viewmodel/AppStore.h"

namespace vellumin {

QMessageBox* confirmationAlert(bool warning, const std::string& text, const std::string& info, const QString& proceed) {
    auto* alert = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Vellumin"), QString::fromStdString(text));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QString::fromStdString(info));
    // The informative label decides between plain and rich text by guessing; a file name must never be markup.
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* first = alert->addButton(proceed, QMessageBox::AcceptRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(first);
    alert->setEscapeButton(cancel);
    return alert;
}

void AppStore::setMainWindow(QWidget* window) { mainWindow_ = window; }

QWidget* AppStore::nativeDialogParent() const {
    QWidget* parent = mainWindow_.data();
    if (!parent) parent = QApplication::activeWindow();
    if (!parent) return nullptr;
    // A sheet already shown on the window carries the new one.
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (QDialog* dialog : parent->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
            if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal) {
                parent = dialog;
                deeper = true;
                break;
            }
        }
    }
    return parent;
}

void AppStore::presentNativeAlert(QMessageBox* alert, std::function<void(int)> done) {
    if (alertPresenter_) {
        alertPresenter_(alert, std::move(done));
        return;
    }
    QWidget* parent = *nativeDialogOpen ? nullptr : nativeDialogParent();
    if (!parent) {
        delete alert;
        done(DialogResponse::cancel);
        return;
    }
    nativeDialogOpen.set(true);
    alert->setParent(parent, alert->windowFlags() | Qt::Sheet);
    alert->setWindowModality(Qt::WindowModal);
    const QList<QAbstractButton*> buttons = alert->buttons();
    if (!buttons.isEmpty()) {
        if (auto* first = qobject_cast<QPushButton*>(buttons.front())) alert->setDefaultButton(first);
    }
    QPointer<AppStore> self(this);
    connect(alert, &QMessageBox::finished, this, [self, alert, done = std::move(done)](int) {
        // Which button was pressed, by its position among the buttons the caller added: the first proceeds.
        int response = DialogResponse::cancel;
        const QList<QAbstractButton*> list = alert->buttons();
        const int index = static_cast<int>(list.indexOf(alert->clickedButton()));
        if (index >= 0 && alert->buttonRole(alert->clickedButton()) != QMessageBox::RejectRole)
            response = DialogResponse::firstButton + index;
        alert->deleteLater();
        if (!self) return;
        self->nativeDialogOpen.set(false);
        done(response);
    });
    alert->open();
}

void AppStore::presentNativePanel(QFileDialog* panel, std::function<void(int)> done) {
    startInHomeFolder(panel);
    if (*nativeDialogOpen) {
        delete panel;
        done(DialogResponse::cancel);
        return;
    }
    nativeDialogOpen.set(true);
    if (QWidget* parent = nativeDialogParent()) {
        panel->setParent(parent, panel->windowFlags() | Qt::Sheet);
        panel->setWindowModality(Qt::WindowModal);
    }
    QPointer<AppStore> self(this);
    connect(panel, &QFileDialog::finished, this, [self, panel, done = std::move(done)](int result) {
        panel->deleteLater();
        if (!self) return;
        self->nativeDialogOpen.set(false);
        done(result == QDialog::Accepted ? DialogResponse::ok : DialogResponse::cancel);
    });
    panel->open();
}

void AppStore::startInHomeFolder(QFileDialog* panel) const {
    // A panel that was given no folder of its own shows the program's working folder, which means nothing to the
    // user: it opens in the home folder instead.
    const QString shown = QDir::cleanPath(panel->directory().absolutePath());
    if (shown == QDir::cleanPath(QDir::currentPath()) || panel->directory().path().isEmpty())
        panel->setDirectory(QString::fromStdString(homePath_));
}

void AppStore::preview(const std::string& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        forgetRemoved({path});
        notify("This item is no longer available, so it was taken off the list.", false);
        return;
    }
    // An unreadable item, a dangling link or an absent drive stays listed; the preview says what it can. A folder
    // of the scan shows what the scan measured below it, in the size measure the screens show.
    std::optional<int64_t> folderBytes;
    if (*scan && S_ISDIR(s.st_mode))
        if (const corvand::FileNode* node = (*scan)->root->descendant(path); node && node->isDirectory())
            folderBytes = fullBytes(*node, *onDisk);
    previewController_.show(path, folderBytes);
}

} // namespace vellumin
