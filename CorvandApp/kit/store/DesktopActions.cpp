/*
 * Turns a scanned path into a request to the desktop: open the item, show it in a file manager, or
 * put its path on the clipboard. Both openItem and revealInFiles first refuse a path that is too
 * long, so no URL is built for one. They launch through the DesktopOpener they are given and
 * report failures through the store. revealInFiles tries the session bus first and uses the opener
 * just as a fallback, possibly after it has already returned.
 */
#include "kit/store/DesktopActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "common/Paths.h"
#include "kit/TextHelpers.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

// The item's name as a notice shows it.
std::string shownName(const std::string& path) { return visibleText(corvand::lastPathComponent(path)); }

} // namespace

bool openWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

QUrl fileUrl(const std::string& path) { return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))); }

bool openItem(AppStore& store, const std::string& path, DesktopOpener open) {
    if (corvand::isPathTooLongForSystem(path)) {
        store.notify(corvand::kPathTooLongText, false);
        return false;
    }
    if (open(fileUrl(path))) return true;
    store.notify("No application is set up to open “" + shownName(path) + "”.", false);
    return false;
}

std::string revealFallbackFolder(const std::string& path) {
    // Trailing slashes go first, or "/home/a/dir/" would yield "/home/a/dir" instead of its parent
    // "/home/a". The length check keeps "/" itself from becoming empty.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return trimmed.substr(0, slash);
}

void revealInFiles(AppStore& store, const std::string& path, DesktopOpener open) {
    if (corvand::isPathTooLongForSystem(path)) {
        store.notify(corvand::kPathTooLongText, false);
        return;
    }
    // The reply can arrive after the store is destroyed, so the fallback captures its path by
    // value and tests this guarded pointer before it opens or notifies.
    QPointer<AppStore> guarded(&store);
    auto fallback = [guarded, path, open] {
        if (!guarded || open(fileUrl(revealFallbackFolder(path)))) return;
        guarded->notify("No file manager is available to show “" + shownName(path) + "”.", false);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, so both arguments must be appended to match
    // its signature.
    call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous, so a file manager that is slow to start never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, fallback] {
        // An error covers both a missing file manager and no answer within the 5000 ms given
        // above.
        if (watcher->isError()) fallback();
        watcher->deleteLater();
    });
}

void copyPathToClipboard(const std::string& path) {
    // The path's own bytes as the plain text, so what is pasted names the item even when its name is not UTF-8.
    auto* data = new QMimeData;
    // setText would need a QString, and decoding could replace bytes that are not valid in the
    // encoding.
    data->setData(QStringLiteral("text/plain"), QByteArray::fromStdString(path));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace vellumin
