// karvelo-import SOURCE.mdb TARGET: the import command of karvelo-atlas under its older name.
#include "import/importcommand.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return karvelo::tools::runImport(QStringLiteral("karvelo-import"), QCoreApplication::arguments().mid(1));
}
