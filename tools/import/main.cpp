// karvelo-import SOURCE.mdb TARGET: the import command of karvelo-atlas under its older name.
#include "import/importcommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && QCoreApplication::arguments().at(1) == QLatin1String("--version")) {
        std::puts("karvelo-import (Karvelo) " KARVELO_VERSION);
        return 0;
    }
    return karvelo::tools::runImport(QStringLiteral("karvelo-import"), QCoreApplication::arguments().mid(1));
}
