// map-preview <folder> [--size WxH] [--drill N] [--colour MODE] [--contrast] [--save file.png] [--hover]
//
// Scans the folder with the real scanner through the store and shows its storage map in a window, for looking at the
// map while developing it. --drill N goes N levels into the largest child folder after the scan; --colour picks the
// colour mode ("By type", "By folder", "By age"); --contrast turns on the high-contrast palette; --hover moves the pointer over the largest box to show the tip;
// --save writes the window's frame to a PNG once the animation has settled, then quits; with --midway MS it is written
// MS milliseconds after the last drill instead, in the middle of the transition.

#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <unistd.h>

#include "diskmap/DiskMapView.h"
#include "diskmap/MapHostView.h"
#include "preferences/DefaultsDomain.h"
#include "viewmodel/AppStore.h"

using namespace vellumin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: map-preview <folder> [--size WxH] [--drill N] [--colour MODE] [--contrast] [--save file.png] [--hover]\n");
        return 2;
    }
    std::string folder = argv[1], save, colour;
    int width = 1440, height = 900, drills = 0;
    bool hover = false, contrast = false;
    int midway = -1; // milliseconds after the last drill at which to save the frame, while it still moves
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (a == "--drill" && i + 1 < argc) drills = std::atoi(argv[++i]);
        else if (a == "--save" && i + 1 < argc) save = argv[++i];
        else if (a == "--colour" && i + 1 < argc) colour = argv[++i];
        else if (a == "--hover") hover = true;
        else if (a == "--contrast") contrast = true;
        else if (a == "--midway" && i + 1 < argc) midway = std::atoi(argv[++i]);
    }
    const auto scratch = std::filesystem::temp_directory_path() / ("map-preview-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch / "config");
    AppStore::Options options;
    options.supportPath = (scratch / "support").string();
    options.preferences = std::make_unique<AppPreferences>(
        std::make_shared<DefaultsDomain>((scratch / "config" / "domain.json").string()), std::nullopt);
    options.fullDiskAccessCheck = [] { return FullDiskAccessStatus::available; };
    options.homePath = (scratch / "home").string();
    int status = 0;
    {
        AppStore store(std::move(options));
        if (!colour.empty()) store.colorMode.set(colour);
        store.highContrast.set(contrast);
        diskmap::DiskMapView view(store);
        view.setWindowTitle("map-preview");
        view.resize(width, height);
        view.move(0, 0);
        view.show();
        store.scanRoot(folder);

        int drilled = 0;
        QTimer poll;
        QTimer::singleShot(60'000, &app, [&] {
            auto* host = view.host();
            std::fprintf(stderr, "map-preview: gave up waiting (map %s, level %d, link %d, scanning %d, projecting %d)\n",
                         host ? "made" : "absent", host && host->scene().level() ? 1 : 0,
                         host && host->linkRunning() ? 1 : 0, *store.scanning ? 1 : 0, *store.projecting ? 1 : 0);
            if (host && getenv("MAP_PREVIEW_DEBUG")) {
                const auto& sc = host->scene();
                std::fprintf(stderr, "clock %f t %f tilt %f %f goal %f %f\n", sc.clock(), sc.move().t, sc.tiltX, sc.tiltY, sc.tiltGoalX, sc.tiltGoalY);
                for (const auto& [k, sp] : sc.sprites())
                    std::fprintf(stderr, "%d dying %d born %f h %f sink %f ride %f lift %f glow %f c %f/%f\n", (int)sp.item.role, sp.dying, sp.bornAt, sp.height, sp.sink, sp.ride, sp.lift, sp.glow, sp.colour.r, sp.target.r);
            }
            status = 1;
            app.quit();
        });
        auto settled = [&] {
            auto* host = view.host();
            return host && host->scene().level() && !host->linkRunning() && !*store.scanning && !*store.projecting;
        };
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (view.message()) {
                std::fprintf(stderr, "map-preview: %s\n", view.message()->text().toUtf8().constData());
            }
            if (!settled()) return;
            if (drilled < drills) {
                const auto& children = store.summary->children;
                for (auto* child : children)
                    if (child->isDirectory()) {
                        store.drill(child);
                        break;
                    }
                ++drilled;
                if (drilled == drills && midway >= 0 && !save.empty()) {
                    QTimer::singleShot(midway, &app, [&] {
                        view.host()->grabFramebuffer().save(QString::fromStdString(save));
                        std::printf("saved %s mid-transition (t = %.2f)\n", save.c_str(), view.host()->scene().move().t);
                        app.quit();
                    });
                    poll.stop();
                }
                return;
            }
            if (hover) {
                hover = false;
                auto* host = view.host();
                const auto& level = *host->scene().level();
                const auto& items = level.blocks.empty() ? level.regions : level.blocks;
                if (!items.empty()) {
                    const auto& it = items.front();
                    if (auto p = host->widgetPoint({it.x, it.h, it.z})) {
                        QMouseEvent move(QEvent::MouseMove, *p, host->mapToGlobal(*p), Qt::NoButton, Qt::NoButton,
                                         Qt::NoModifier);
                        QApplication::sendEvent(host, &move);
                    }
                }
                return;
            }
            if (!save.empty()) {
                const QImage frame = view.grab().toImage(); // the map with the breadcrumb and legend over it
                frame.save(QString::fromStdString(save));
                std::printf("saved %s (%d boxes)\n", save.c_str(), static_cast<int>(view.host()->scene().sprites().size()));
                app.quit();
            }
            poll.stop();
        });
        poll.start(200);
        app.exec();
    }
    std::filesystem::remove_all(scratch);
    return status;
}
