// karvelo-sample OUTPUT: the sample command of karvelo-atlas under its older name.
#include "sample/samplecommand.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    // Text is drawn with Qt's font machinery, which needs a GUI application but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Mirsolvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Karvelo"));
    return karvelo::tools::runSample(QStringLiteral("karvelo-sample"), app.arguments().mid(1));
}
