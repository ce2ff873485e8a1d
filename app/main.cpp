#include "Startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    norvex::app::initProgramDir();
    return norvex::app::runApplication(app);
}
