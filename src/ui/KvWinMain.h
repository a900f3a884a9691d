#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

// What the program's entry does to the application's default font.
struct DefaultFontChoice
{
    bool change = false; // false: the desktop's font stays as it is
    QString family;
    int pointSize = 0; // 0: the family changes, the size stays
};

// "Segoe UI" becomes the default font where the desktop has it; at 96 pixels
// per inch its size is 10 pt on screens wider than 1919 pixels, else 9 pt.
DefaultFontChoice DefaultFontRule(const QStringList &families, int logicalDpi, int screenWidth);

// The application object: no exception crosses the event dispatch; one that
// reaches it is shown in the error box and the program carries on.
class TKvApplication : public QApplication
{
    Q_OBJECT
public:
    TKvApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The program: application object, default font, shared image lists, main
// window, event loop. Returns the exit code.
int WinMain(int argc, char *argv[]);
