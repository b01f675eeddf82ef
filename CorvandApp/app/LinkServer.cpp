#include "app/LinkServer.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>

namespace vellumin {

namespace {

// A short, file-name-safe key for the login session and display this process runs in; empty when none is known.
QString sessionKey() {
    QByteArray identity;
    for (const char* variable : {"XDG_SESSION_ID", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) identity += QByteArray(variable) + '=' + value + '\0';
    }
    if (identity.isEmpty()) return {};
    return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

QString instanceSocketPath(const QString& name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return QDir(runtime).filePath(name + ".socket");
    const QByteArray folder = QDir(QDir::tempPath()).filePath(name + "-" + QString::number(getuid())).toLocal8Bit();
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    // The temporary folder is shared by all of the user's sessions, so each session and display gets its own socket:
    // a link started on one display must open in that display's window.
    const QString key = sessionKey();
    return QDir(QString::fromLocal8Bit(folder)).filePath(name + (key.isEmpty() ? QString() : "-" + key) + ".socket");
}

LinkServer::LinkServer(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)), allowedUid_(getuid()) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (server_.hasPendingConnections()) accept();
    });
}

LinkServer::~LinkServer() { server_.close(); }

bool LinkServer::listen(QLocalServer::SocketOptions access) {
    if (path_.isEmpty()) return false;
    // A socket that answers belongs to a running instance; one that does not is left over and can be replaced.
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(500)) return false;
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(access);
    return server_.listen(path_);
}

bool LinkServer::takeOver(QLocalServer::SocketOptions access) {
    if (path_.isEmpty()) return false;
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(access);
    return server_.listen(path_);
}

void LinkServer::accept() {
    QLocalSocket* socket = server_.nextPendingConnection();
    if (!socket) return;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);

    struct ucred peer {};
    socklen_t size = sizeof peer;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.uid != allowedUid_) {
        emit peerRefused(fd < 0 ? ~0u : static_cast<unsigned>(peer.uid));
        socket->abort();
        socket->deleteLater();
        return;
    }

    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const LinkRequest request =
            readLinkRequest(std::string_view(buffer->constData(), static_cast<size_t>(buffer->size())));
        switch (request.state) {
        case LinkRequest::State::incomplete: return;
        case LinkRequest::State::tooLong: socket->abort(); return;
        case LinkRequest::State::complete: break;
        }
        for (const std::string& link : request.links) emit linkReceived(QString::fromStdString(link));
        emit activationRequested();
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
    });
}

HandOff handToRunningInstance(const QString& socketPath, const QStringList& links, int limitMs) {
    if (socketPath.isEmpty()) return HandOff::noInstance;
    const QDeadlineTimer deadline(limitMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // A socket file with nobody listening refuses at once; one whose process is alive but stuck still accepts (the
    // kernel queues the connection), and only its missing answer tells.
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return socket.error() == QLocalSocket::SocketTimeoutError ? HandOff::notAnswering : HandOff::noInstance;
    QByteArray message;
    for (const QString& link : links) {
        QByteArray line = link.toUtf8();
        line.replace('\n', "%0A"); // a link is one line; a newline is never part of a valid one
        message += line + '\n';
    }
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return HandOff::notAnswering;
    QByteArray answer;
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
        answer += socket.readAll();
    }
    if (answer.startsWith("ok\n")) return HandOff::delivered;
    answer += socket.readAll();
    return socket.state() == QLocalSocket::UnconnectedState || socket.error() == QLocalSocket::PeerClosedError
               ? HandOff::refused
               : HandOff::notAnswering;
}

bool sendToRunningInstance(const QString& socketPath, const QStringList& links, int timeoutMs) {
    return handToRunningInstance(socketPath, links, timeoutMs) == HandOff::delivered;
}

InstanceRole claimInstance(LinkServer& server, const QStringList& links, int limitMs) {
    switch (handToRunningInstance(server.socketPath(), links, limitMs)) {
    case HandOff::delivered: return InstanceRole::handedOver;
    case HandOff::noInstance:
    case HandOff::refused: return server.listen() ? InstanceRole::first : InstanceRole::alone;
    case HandOff::notAnswering: return server.takeOver() ? InstanceRole::tookOver : InstanceRole::alone;
    }
    return InstanceRole::alone;
}

} // namespace vellumin
