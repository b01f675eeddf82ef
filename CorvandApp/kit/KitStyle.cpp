#include "kit/KitStyle.h"

#include <QStyleFactory>

#include "kit/Typography.h"

namespace vellumin {

void applyKitPalette(QApplication& application, bool highContrast) {
    application.setPalette(applicationPalette(Theme::standard(highContrast)));
}

void applyKitStyle(QApplication& application, KitEnvironment& environment) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) application.setStyle(fusion);
    registerInterfaceFonts(environment.assets().fontsFolder());
    application.setFont(interfaceFont(13));
    applyKitPalette(application, environment.highContrast());
    QObject::connect(&environment, &KitEnvironment::highContrastChanged, &application,
                     [&application](bool on) { applyKitPalette(application, on); });
}

} // namespace vellumin
