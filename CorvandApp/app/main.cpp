// Vellumin: a disk-space and clean-up utility. Arguments are links to open (scan links "vellumin://scan?path=…" or
// file URLs); a second start hands them to the running instance and ends, or takes its place when it does not answer.

#include <malloc.h>

#include <QApplication>

#include "BuildInfo.h"
#include "app/LinkServer.h"
#include "app/VelluminApplication.h"
#include "common/ToolkitPlaces.h"
#include "concurrency/PoolThreads.h"
#include "shell/ShellHooks.h"

int main(int argc, char** argv) {
    // glibc gives each thread that allocates its own arena, reserving 64 MiB of address space apiece; with the
    // program's workers, the toolkit's and the graphics driver's threads that was most of a gigabyte at idle, the
    // first thing to fail under a limit on address space. Two arenas serve this program's few busy threads.
    mallopt(M_ARENA_MAX, 2);
    // The toolkit reads the XDG base folders on this thread as the application object is made (fontconfig's cache
    // and fonts, icon themes, file types): one on a share that does not answer would keep the window from appearing.
    // Such places are taken out of the environment the toolkit sees; the program's own judgement keeps the login's.
    const corvand::ToolkitPlaces toolkitPlaces = corvand::ToolkitPlaces::applyToProcess();
    QApplication application(argc, argv);
    vellumin::keepPoolThreads();
    QApplication::setApplicationName(QStringLiteral("Vellumin"));
    QApplication::setDesktopFileName(QStringLiteral("vellumin"));

    QStringList links = QApplication::arguments().mid(1);
    links.removeAll(QString());

    vellumin::LinkServer server(vellumin::instanceSocketPath(QString::fromUtf8(vellumin::build::kBundleIdentifier)));
    const vellumin::InstanceRole role = vellumin::claimInstance(server, links);
    if (role == vellumin::InstanceRole::handedOver) return 0;

    vellumin::AppStore::Options options;
    options.startNotice = toolkitPlaces.notice; // said in the window, with the other start-up notices
    vellumin::VelluminApplication vellumin(application, vellumin::applicationHooks(),
                                           std::make_unique<vellumin::AppStore>(std::move(options)));
    vellumin.serve(server, role);
    vellumin.start(links);
    // A thread may be in the kernel on a file system that never answers: the process ends without joining any.
    vellumin.leave(QApplication::exec());
}
