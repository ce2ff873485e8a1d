#include "Startup.h"

#include "norvex/FileSystem.h"

#include <QApplication>

int main(int argc, char **argv)
{
    norvex::files::ignoreFileSizeSignal();
    QApplication app(argc, argv);
    norvex::app::initProgramDir();
    return norvex::app::runApplication(app);
}
