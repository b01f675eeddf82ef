/*
 * Asks the desktop's file manager over the session bus without waiting for the reply, and falls
 * back to opening the parent folder both when there is no bus and when the call ends in an error.
 */
#include "inspector/Reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vellumin {

void revealInFiles(const std::string& path) {
    const QString file = QString::fromStdString(path);
    // Holds the path by value, because the reply can arrive after this function has returned.
    auto openParent = [file] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParent();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openParent](QDBusPendingCallWatcher* w) {
        if (w->isError()) openParent();
        // The watcher has no parent, so it must delete itself once the reply is in.
        w->deleteLater();
    });
}

} // namespace vellumin
