#include "app/portablefolder.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr const char *kPluginFolders[] = {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"};
std::optional<QByteArray> setAside[std::size(kPluginFolders)];

// Runs once the application object has loaded its platform and found its plugin folders.
void takeTheDesktopsFontAndGiveBack()
{
    for (std::size_t i = 0; i < std::size(kPluginFolders); ++i) {
        if (setAside[i])
            qputenv(kPluginFolders[i], *setAside[i]);
    }
    if (const std::optional<QFont> font = desktopFont())
        QApplication::setFont(*font);
}

} // namespace

void keepToThePortableFolder()
{
    for (std::size_t i = 0; i < std::size(kPluginFolders); ++i) {
        if (qEnvironmentVariableIsSet(kPluginFolders[i])) {
            setAside[i] = qgetenv(kPluginFolders[i]);
            qunsetenv(kPluginFolders[i]);
        }
    }
    qAddPreRoutine(takeTheDesktopsFontAndGiveBack);
}

std::optional<QFont> fontFromPango(const QString &description)
{
    // A comma ends the list of families: "Noto Sans, 10" is Noto Sans at 10 points.
    QStringList words =
        QString(description).replace(u',', QStringLiteral(", ")).simplified().split(u' ');
    bool ok = false;
    const double points = words.takeLast().toDouble(&ok);
    if (!ok || points <= 0)
        return std::nullopt;
    QFont font;
    // The style words Pango puts between the families and the size: Qt finds no family by them.
    static const QStringList styles = {"Regular", "Normal", "Book",   "Thin",   "Light",
                                       "Medium",  "Bold",   "Italic", "Oblique"};
    for (; !words.isEmpty() && styles.contains(words.last()); words.removeLast()) {
        const QString &style = words.last();
        font.setBold(font.bold() || style == u"Bold");
        font.setItalic(font.italic() || style == u"Italic" || style == u"Oblique");
    }
    // Of a list of families, the first: fontconfig falls back for it.
    const QString family = words.join(u' ').section(u',', 0, 0).trimmed();
    if (family.isEmpty())
        return std::nullopt;
    font.setFamily(family);
    font.setPointSizeF(points);
    return font;
}

std::optional<QFont> desktopFont()
{
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                  QStringLiteral("gtk-3.0/settings.ini"));
    files << QStringLiteral("/etc/gtk-3.0/settings.ini");
    for (const QString &file : files) {
        const QSettings ini(file, QSettings::IniFormat);
        // A list for QSettings where the description names several families.
        const QString name =
            ini.value(QStringLiteral("Settings/gtk-font-name")).toStringList().join(u',');
        if (!name.isEmpty())
            return fontFromPango(name);
    }
    return std::nullopt;
}
