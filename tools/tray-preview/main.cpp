// tray-preview [--popup] [--drive] [--message TEXT]: the System Health panel over this machine's live readings, for
// screenshots (tools/screenshot). By default it opens as the small window the program shows where the desktop has no
// tray; --popup shows it as the frameless popup it is beside a tray icon. --drive adds a connected drive
// "/media/ann/USB" (figures made up) to the mounted volumes; --message shows TEXT as the drive message. The store
// uses throw-away preferences and support folders.

#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QTemporaryDir>

#include "kit/KitEnvironment.h"
#include "previewkit/PreviewKit.h"
#include "tray/TrayController.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    KitEnvironment* env = preview::environment(app);

    QTemporaryDir scratch;
    AppStore::Options options = preview::isolatedOptions(scratch);
    if (args.contains("--drive")) {
        // This machine's mount table plus one made-up drive, which answers with made-up figures.
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream table;
        table << in.rdbuf() << "900 1 8:17 / /media/ann/USB rw,nosuid,nodev - ext4 /dev/sdb1 rw\n";
        const std::string mountinfo = (scratch.path() + "/mountinfo").toStdString();
        std::ofstream(mountinfo) << table.str();
        corvand::SamplerSource source;
        source.volumes.mountinfo = mountinfo;
        source.volumes.statfs = [](const char* path, struct statvfs* figures) {
            if (std::string_view(path) != "/media/ann/USB")
                return ::statvfs(path, figures);
            *figures = {};
            figures->f_frsize = figures->f_bsize = 4096;
            figures->f_blocks = 15'600'000;
            figures->f_bfree = figures->f_bavail = 9'100'000;
            return 0;
        };
        options.samplerSource = source;
    }
    AppStore store(std::move(options));
    if (const qsizetype at = args.indexOf("--message"); at >= 0 && at + 1 < args.size())
        store.menuMessage.set(args[at + 1].toStdString());

    const bool popup = args.contains("--popup");
    TrayController tray(store, *env, {.trayAvailable = [popup] { return popup; }, .showMainWindow = {}, .quit = {}});
    // Under the screenshot's X server there is no tray: the popup goes where it goes without an icon position.
    tray.toggle();
    return app.exec();
}
