// One desk of a shared atlas, as its own process, for the tests of many desks on one server. WAIT is how
// long, in milliseconds, the desk waits for a lock another desk holds (the test's own setting, so that a
// loaded machine does not turn a queued desk into a refused one):
//   karvelo_test_desk WAIT CONNINFO add PREFIX COUNT   adds COUNT places named PREFIX 1 ... through the add
//                                                       button and prints, for each, the box it got;
//   karvelo_test_desk WAIT CONNINFO watch               prints the list of every place (one line, names
//   joined
//                                                       by |) at start-up and again for every line
//                                                       read.
#include "support/uifixture.h"

#include "mapdb/database.h"
#include "widgets/textbox.h"

#include <QApplication>
#include <QToolButton>
#include <QTextStream>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

using namespace karvelo;
using namespace karvelo::testing;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    bool waitGiven = false;
    const int wait = args.value(1).toInt(&waitGiven);
    if (args.size() < 4 || !waitGiven)
        return 2;
    args.removeAt(1);
    mapdb::Database::setBusyTimeout(wait);
    UiFixture desk(false);
    desk.context.server = args[1];
    desk.windows = std::make_unique<shell::Windows>(desk.context);
    shell::Form4* main = desk.main();
    QTextStream out(stdout);
    if (!main) {
        out << "START-FAILED " << desk.messages.texts().join(u' ') << Qt::endl;
        return 1;
    }
    if (args[2] == QLatin1String("add") && args.size() == 5) {
        const int count = args[4].toInt();
        for (int i = 1; i <= count; ++i) {
            desk.messages.shown.clear();
            main->placeList().Text3->setText(args[3] + u' ' + QString::number(i));
            QTest::mouseClick(main->placeList().Command6, Qt::LeftButton);
            out << desk.messages.texts().join(u' ').replace(u'\n', u' ').replace(u'\r', u' ') << Qt::endl;
        }
        return 0;
    }
    if (args[2] == QLatin1String("watch")) {
        const auto showAll = [&] {
            QTest::mouseClick(main->placeList().Command1[28], Qt::LeftButton);
            out << listTexts(main).join(u'|') << Qt::endl;
        };
        showAll();
        std::string line;
        while (std::getline(std::cin, line))
            showAll();
        return 0;
    }
    return 2;
}
