// An X11 platform plugin that Qt finds but cannot load, as a portable folder's is on a desktop
// that lacks one of the libraries it needs: its metadata names the platform "xcb", and it needs
// a library that is on no path of the loader's.
#include <QObject>

extern "C" int gamestarterAbsentLibrary();

// A call into the library, so that the linker keeps it among the plugin's needs.
extern "C" int gamestarterUnloadablePlatform()
{
    return gamestarterAbsentLibrary();
}

class UnloadablePlatform : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "unloadableplatform.json")
};

#include "unloadableplatform.moc"
