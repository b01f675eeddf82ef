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

#include "common/Paths.h"
#include "concurrency/BoundedCall.h"
#include "kit/AlertIcon.h"
#include "kit/TextHelpers.h"
#include "kit/KitAssets.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

constexpr const char* kAlertOrder = "velluminAlertOrder";

// The response a click on `button` answers: its place among the added buttons, or cancel for a Cancel-role button
// and a button not added through addAlertButton (unless the caller made it the default).
int responseOf(const QMessageBox& alert, QAbstractButton* button) {
    if (!button || alert.buttonRole(button) == QMessageBox::RejectRole)
        return DialogResponse::cancel;
    const QVariant order = button->property(kAlertOrder);
    if (order.isValid())
        return DialogResponse::firstButton + order.toInt();
    return button == alert.defaultButton() ? int(DialogResponse::firstButton) : int(DialogResponse::cancel);
}

QPushButton* firstAdded(const QMessageBox& alert) {
    for (QAbstractButton* button : alert.buttons())
        if (button->property(kAlertOrder).toInt() == 0 && button->property(kAlertOrder).isValid())
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

} // namespace

QPushButton* addAlertButton(QMessageBox* alert, const QString& text, int role) {
    int added = 0;
    for (QAbstractButton* button : alert->buttons())
        added += button->property(kAlertOrder).isValid() ? 1 : 0;
    QPushButton* button = alert->addButton(text, static_cast<QMessageBox::ButtonRole>(role));
    button->setProperty(kAlertOrder, added);
    return button;
}

QMessageBox* confirmationAlert(bool warning, const std::string& text, const std::string& info, const QString& proceed) {
    auto* alert = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Vellumin"), QString::fromStdString(text));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QString::fromStdString(info));
    // The informative label decides between plain and rich text by guessing; a file name must never be markup.
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* first = addAlertButton(alert, proceed, QMessageBox::AcceptRole);
    QPushButton* cancel = addAlertButton(alert, QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(first);
    alert->setEscapeButton(cancel);
    return alert;
}

void AppStore::setMainWindow(QWidget* window, std::function<void()> bringForward) {
    mainWindow_ = window;
    bringMainWindowForward_ = std::move(bringForward);
}

QWidget* AppStore::nativeDialogParent() const {
    // A closed main window is only hidden; a sheet on it would wait where nobody can see it.
    QWidget* parent = mainWindow_ && mainWindow_->isVisible() ? mainWindow_.data() : nullptr;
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
    // The program's own picture, never the toolkit's stock one.
    if (!alertAssets_) alertAssets_ = KitAssets::forApplication();
    useProgramAlertIcon(*alert, *alertAssets_);
    // A banner still up belongs to an earlier attempt (a refusal, say): it must not stand behind the question asked
    // now, and the answer brings its own.
    if (alertPresenter_) {
        banner.set(std::nullopt);
        alertPresenter_(alert, std::move(done));
        return;
    }
    QWidget* parent = *nativeDialogOpen ? nullptr : nativeDialogParent();
    if (!parent) {
        delete alert;
        done(DialogResponse::cancel);
        return;
    }
    banner.set(std::nullopt);
    nativeDialogOpen.set(true);
    alert->setParent(parent, alert->windowFlags() | Qt::Sheet);
    alert->setWindowModality(Qt::WindowModal);
    // The first button added proceeds and is the default, wherever its role places it.
    if (QPushButton* first = firstAdded(*alert))
        alert->setDefaultButton(first);
    QPointer<AppStore> self(this);
    connect(alert, &QMessageBox::finished, this, [self, alert, done = std::move(done)](int) {
        // Answered by which button was clicked, never by where it stands.
        const int response = responseOf(*alert, alert->clickedButton());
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
    // A folder of the scan shows what the scan measured below it, in the size measure the screens show.
    std::optional<int64_t> folderBytes;
    if (*scan)
        if (const corvand::FileNode* node = (*scan)->root->descendant(path); node && node->isDirectory())
            folderBytes = fullBytes(*node, *onDisk);
    // The item is looked up and opened on a worker within the file-system limit, on its mount's lane (a mount that did
    // not answer is not asked again while that call waits); an image's bytes come afterwards, when they come.
    struct Look {
        bool gone = false;
        PreviewContent content;
    };
    const auto looked = callOnMount(mountLanes_, path, [path, folderBytes] {
        struct stat s {};
        if (::lstat(path.c_str(), &s) != 0 && (errno == ENOENT || errno == ENOTDIR)) return Look{true, {}};
        return Look{false, PreviewContent::of(path, folderBytes, false)};
    });
    if (!looked.answered()) {
        notify(looked.end == CallEnd::threadRefused
                   ? std::string(corvand_thread_refused_text)
                   : visibleText(corvand::lastPathComponent(path)) +
                         " can\u2019t be shown. Its drive isn\u2019t responding. Check the drive or reconnect it, then "
                         "try again.",
               false);
        return;
    }
    if (looked.value->gone) {
        forgetRemoved({path});
        notify("This item is no longer available, so it was taken off the list.", false);
        return;
    }
    // An unreadable item, a dangling link or an absent drive stays listed; the preview says what it can.
    previewController_.show(path, looked.value->content);
}

} // namespace vellumin
