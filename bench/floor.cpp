// The least a launcher with this dialog can do: the same widget tree, shown, and nothing else
// (no settings file, no SDL). Its start-up time is the floor the launcher is measured against.
#include "forms/gamestarterform.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
