#include "forms/gamestarterform.h"

#include "files/safefile.h"
#include "forms/formaccessibility.h"
#include "forms/formfit.h"
#include "forms/hiddenpagesfocusguard.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QTabBar>

namespace {

const QString kSplashFile = QStringLiteral("splash.png");

} // namespace

void setupForm(GameStarterForm &f, QDialog *dialog)
{
    installFormAccessibility();
    f.setupUi(dialog);
    // The tab widget makes its bar, which the widget tree therefore cannot name.
    f.tab_6->tabBar()->setAccessibleName(QStringLiteral("Option pages"));
    // One decode, of a file of bounded size, serves the icon and the banner.
    const QPixmap splash = QPixmap::fromImage(files::readImageFile(kSplashFile));
    dialog->setWindowIcon(QIcon(splash));
    f.label->setPixmap(splash);

    fitFormToFont(f, dialog);
    // The picture keeps its size: centred, it leaves no bare strip on one side only.
    if (!splash.isNull() && splash.width() < f.label->width())
        f.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    new HiddenPagesFocusGuard(dialog, f.tab_6, f.moreOptions);
}
