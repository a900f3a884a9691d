// A whole application lifetime with alert windows still open at its end, run
// by the tests in a child process. Mode "free": the service object goes before
// the application; mode "teardown": it goes with the application. Either way
// the windows are deleted. Exit code 0 when everything went as it should.
#include "core/DMSystem.h"
#include "platform/widgets/KvAlertWindow.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    const bool freeFirst = argc > 1 && std::strcmp(argv[1], "free") == 0;
    auto app = std::make_unique<QApplication>(argc, argv);
    TDMSystem *system = GetDMSystem();
    system->dxAlertWindowManager1->options().displayTimeMs = 0;
    system->dxAlertWindowManagerOld->options().displayTimeMs = 0;
    system->ShowAlert(QStringLiteral("Info"), QStringLiteral("open at exit"), 0, false);
    system->dxAlertWindowManagerOld->show(QStringLiteral("Old"), QStringLiteral("open at exit"), 0);
    QList<QPointer<kv::AlertWindow>> windows;
    for (kv::AlertWindow *w : system->dxAlertWindowManager1->windows() + system->dxAlertWindowManagerOld->windows())
        windows.append(w);
    if (windows.size() != 2) {
        std::fprintf(stderr, "expected two open alert windows\n");
        return 2;
    }
    const QString ini = system->SystemIniPath();
    QFile::remove(ini);
    if (!freeFirst) {
        app.reset();
        for (const QPointer<kv::AlertWindow> &w : windows) {
            if (w) {
                std::fprintf(stderr, "an alert window outlived the application\n");
                return 5;
            }
        }
        return 0;
    }
    FreeDMSystem();
    for (const QPointer<kv::AlertWindow> &w : windows) {
        if (w) {
            std::fprintf(stderr, "an alert window outlived its manager\n");
            return 3;
        }
    }
    if (!QFile::exists(ini)) {
        std::fprintf(stderr, "system.ini was not written\n");
        return 4;
    }
    FreeDMSystem(); // nothing left to free
    return 0;
}
