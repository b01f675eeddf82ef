#pragma once
// One running instance per user: the first start listens on a local socket, a later start hands its links (scan links
// or file URLs from its command line) to that instance and exits.
//
// The socket lives in $XDG_RUNTIME_DIR (a folder only the user can enter). The listening side also checks each peer's
// credentials (SO_PEERCRED) and drops a connection whose user id is not its own before reading anything, so a socket
// reachable by others still takes links from the same user only.
//
// Wire format (read by readLinkRequest): each link as one UTF-8 line ending in "\n", then an empty line; an empty
// request only asks the instance to come forward. The instance answers "ok\n" once it has read the request. A line
// longer than kMaximumLinkBytes ends the connection without effect.

#include <optional>

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/LinkRequest.h"

namespace vellumin {

// The socket path of this user's instance: $XDG_RUNTIME_DIR/<name>.socket; without XDG_RUNTIME_DIR, a folder
// "<name>-<uid>" in the temporary folder, created with mode 0700 and used only when the user owns it and nobody else
// may enter it, the socket's name keyed to the login session and display (XDG_SESSION_ID, WAYLAND_DISPLAY, DISPLAY)
// so each session runs its own instance. Empty when no safe place exists.
QString instanceSocketPath(const QString& name);

class LinkServer : public QObject {
    Q_OBJECT
public:
    explicit LinkServer(QString socketPath, QObject* parent = nullptr);
    ~LinkServer() override;

    // Starts listening. A socket file left by an instance that no longer runs is replaced. `access` is the socket
    // file's permission (owner only by default). False when another instance answers there or listening failed.
    bool listen(QLocalServer::SocketOptions access = QLocalServer::UserAccessOption);

    // Listens in the place of an instance that took a request but did not answer it within its limit (its threads
    // wait in the kernel, say): its socket file is replaced, so later starts come here. That process keeps its old
    // connection and gets no more requests. False when listening failed.
    bool takeOver(QLocalServer::SocketOptions access = QLocalServer::UserAccessOption);

    // Stops listening and removes the socket file.
    void close() { server_.close(); }

    const QString& socketPath() const { return path_; }

    // The user id a peer must have (the process's own); tests may narrow it.
    void setAllowedUid(unsigned uid) { allowedUid_ = uid; }

signals:
    // A link handed over by another start, in the order received.
    void linkReceived(const QString& link);
    // Another start asked the instance to come forward (each accepted connection asks once).
    void activationRequested();
    // A peer of another user was turned away.
    void peerRefused(unsigned uid);

private:
    void accept();

    QString path_;
    QLocalServer server_;
    unsigned allowedUid_;
};

// How long a start waits, in all, for a running instance to confirm a request.
inline constexpr int kInstanceAnswerLimitMs = 3000;

// How a hand-off to the running instance ended.
enum class HandOff {
    delivered,    // the instance confirmed the request
    noInstance,   // nothing listens at the socket
    notAnswering, // something listens there but did not confirm within the limit
    refused,      // the instance there closed the connection without confirming (it refused this user, say)
};

// Hands `links` to the instance listening at `socketPath` (an empty list only brings it forward), waiting at most
// `limitMs` in all, however the instance trickles its answer.
HandOff handToRunningInstance(const QString& socketPath, const QStringList& links,
                              int limitMs = kInstanceAnswerLimitMs);

// handToRunningInstance(...) == HandOff::delivered.
bool sendToRunningInstance(const QString& socketPath, const QStringList& links, int timeoutMs = kInstanceAnswerLimitMs);

// What this start is, once it has tried the running instance.
enum class InstanceRole {
    handedOver, // the running instance took the links: this start ends
    first,      // no instance ran: this one listens
    tookOver,   // the running instance did not answer: this one listens in its place (tell the user)
    alone,      // this one runs without taking links from later starts (no safe socket, or listening failed)
};

// Hands `links` to the instance at `server`'s socket, or makes `server` listen: in the place of one that did not
// answer within `limitMs` too, so one stuck process never keeps every later start from opening a window.
InstanceRole claimInstance(LinkServer& server, const QStringList& links, int limitMs = kInstanceAnswerLimitMs);

// Said in the new window after tookOver.
inline constexpr const char* kTookOverNotice =
    "Another Vellumin didn\u2019t respond, so this one took its place. The other one may still be running.";

} // namespace vellumin
