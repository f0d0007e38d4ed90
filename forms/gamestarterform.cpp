#include "forms/gamestarterform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const char *const kContext = "gameStarterClass";
const QString kSplashFile = QStringLiteral("splash.png");

template <typename W>
W *make(QWidget *parent, const char *name, int x, int y, int width, int height)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(QRect(x, y, width, height));
    return widget;
}

QWidget *makePage(const char *name)
{
    auto *page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

QString tr(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

void setTabText(QTabWidget *tabs, QWidget *page, const char *text)
{
    tabs->setTabText(tabs->indexOf(page), tr(text));
}

// The width a combo box needs to show text whole, asked of a stand-in that shares its
// parent's font and style.
int comboWidthFor(const QComboBox *combo, const QString &text)
{
    const std::unique_ptr<QComboBox> probe(new QComboBox(combo->parentWidget()));
    probe->addItem(text);
    return probe->sizeHint().width();
}

// The width a push button needs for its text inside the style's frame and margins. Unlike
// sizeHint() it leaves out the style's preferred minimum width for a button with text, which
// asks nothing of the text: "Go !!" fits its 77 pixels in any small font.
int pushButtonTextWidth(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    if (button->autoDefault() || button->isDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width();
}

// The geometry was drawn for a narrow dialog font: the smallest factor >= 1 by which its
// widths must grow so that every fixed text shows whole in the font the platform gives.
double textFitFactor(const GameStarterForm &f)
{
    double factor = 1.0;
    auto fit = [&factor](int needed, int available) {
        factor = std::max(factor, double(needed) / available);
    };
    const QAbstractButton *const boxes[] = {
        f.fullscreen,       f.nostereo,        f.hwpageflip,   f.syncdoubling,   f.sidebyside,
        f.anaglyph,         f.vinterlace,      f.fixedtime,    f.nomipmap,       f.vertexarrays,
        f.zandrel_material, f.show_properties, f.show_profile, f.show_framerate, f.keep_console};
    for (const QAbstractButton *box : boxes)
        fit(box->sizeHint().width(), box->width());
    for (const QPushButton *button : {f.moreOptions, f.go})
        fit(pushButtonTextWidth(button), button->width());
    fit(comboWidthFor(f.resolution, QStringLiteral("8888x8888")), f.resolution->width());
    fit(comboWidthFor(f.depth, QStringLiteral("32 bits")), f.depth->width());
    // Tabs that do not fit would hide behind scroll buttons.
    fit(f.tab_6->tabBar()->sizeHint().width(), f.tab_6->width());
    return factor;
}

// Widens every x and width by factor; heights and y values stay as drawn.
void widen(const GameStarterForm &f, QDialog *dialog, double factor)
{
    const auto scaled = [factor](int value) { return qRound(value * factor); };
    QWidget *const placed[] = {f.resolution,
                               f.fullscreen,
                               f.depth,
                               f.moreOptions,
                               f.go,
                               f.tab_6,
                               f.nostereo,
                               f.hwpageflip,
                               f.syncdoubling,
                               f.sidebyside,
                               f.anaglyph,
                               f.vinterlace,
                               f.fixedtime,
                               f.nomipmap,
                               f.vertexarrays,
                               f.zandrel_material,
                               f.show_properties,
                               f.show_profile,
                               f.show_framerate,
                               f.keep_console,
                               f.infos,
                               f.credit,
                               f.label};
    for (QWidget *widget : placed) {
        const QRect g = widget->geometry();
        // x -1 pulls a page's frame under the tab widget's border: an offset, not a distance.
        const int x = g.x() < 0 ? g.x() : scaled(g.x());
        widget->setGeometry(x, g.y(), scaled(g.width()), g.height());
    }
    const int width = scaled(dialog->width());
    dialog->setMinimumSize(width, dialog->minimumHeight());
    dialog->setMaximumSize(width, dialog->maximumHeight());
    dialog->resize(width, dialog->height());
}

// While the option pages lie below the visible area, Tab must not stop on anything in them:
// the folded dialog shows none of it. Watches the dialog's height, so it holds whichever
// way the dialog is folded or unfolded.
class HiddenPagesFocusGuard : public QObject
{
public:
    // fallback takes the focus when the pages fold away under it.
    HiddenPagesFocusGuard(QDialog *dialog, QTabWidget *tabs, QWidget *fallback)
        : QObject(dialog), dialog(dialog), tabs(tabs), fallback(fallback)
    {
        dialog->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == dialog && event->type() == QEvent::Resize)
            update();
        return false;
    }

private:
    void update()
    {
        const bool hidden = tabs->geometry().bottom() >= dialog->height();
        if (hidden == pagesHidden)
            return;
        pagesHidden = hidden;
        if (!hidden) {
            // The tab widget first: it hands its policy on to its tab bar.
            for (const auto &[widget, policy] : std::as_const(withdrawn)) {
                if (widget)
                    widget->setFocusPolicy(policy);
            }
            withdrawn.clear();
            return;
        }
        QList<QWidget *> widgets = tabs->findChildren<QWidget *>();
        widgets.prepend(tabs);
        for (QWidget *widget : std::as_const(widgets)) {
            if (widget->focusPolicy() != Qt::NoFocus)
                withdrawn.append({widget, widget->focusPolicy()});
        }
        for (const auto &entry : std::as_const(withdrawn))
            entry.first->setFocusPolicy(Qt::NoFocus);
        if (QWidget *focused = dialog->focusWidget(); focused && tabs->isAncestorOf(focused))
            fallback->setFocus(Qt::OtherFocusReason);
    }

    QDialog *dialog;
    QTabWidget *tabs;
    QWidget *fallback;
    bool pagesHidden = false;
    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> withdrawn;
};

} // namespace

void setupForm(GameStarterForm &f, QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("gameStarterClass"));
    dialog->resize(550, 240);
    dialog->setMinimumSize(QSize(550, 240));
    dialog->setMaximumSize(QSize(550, 370));
    dialog->setSizeIncrement(QSize(0, 130));
    // One decode serves the icon and the banner.
    const QPixmap splash(kSplashFile);
    dialog->setWindowIcon(QIcon(splash));

    f.resolution = make<QComboBox>(dialog, "resolution", 10, 210, 101, 21);
    f.fullscreen = make<QCheckBox>(dialog, "fullscreen", 220, 210, 71, 21);
    f.fullscreen->setTristate(false);
    f.depth = make<QComboBox>(dialog, "depth", 130, 210, 69, 21);
    f.moreOptions = make<QPushButton>(dialog, "moreOptions", 310, 210, 131, 21);
    // Enter means "Go !!", wherever the focus is; only a click or Space unfolds.
    f.moreOptions->setAutoDefault(false);
    f.go = make<QPushButton>(dialog, "go", 460, 210, 77, 21);
    f.go->setDefault(true);
    f.tab_6 = make<QTabWidget>(dialog, "tab_6", 10, 240, 531, 121);

    f.tab = makePage("tab");
    f.nostereo = make<QRadioButton>(f.tab, "nostereo", 10, 10, 101, 18);
    f.hwpageflip = make<QRadioButton>(f.tab, "hwpageflip", 10, 30, 241, 18);
    f.syncdoubling = make<QRadioButton>(f.tab, "syncdoubling", 10, 50, 161, 18);
    f.sidebyside = make<QRadioButton>(f.tab, "sidebyside", 250, 10, 131, 18);
    f.anaglyph = make<QRadioButton>(f.tab, "anaglyph", 250, 30, 161, 18);
    f.vinterlace = make<QRadioButton>(f.tab, "vinterlace", 250, 50, 271, 18);
    f.tab_6->addTab(f.tab, QString());

    f.tab_2 = makePage("tab_2");
    f.fixedtime = make<QCheckBox>(f.tab_2, "fixedtime", 10, 10, 331, 16);
    f.nomipmap = make<QCheckBox>(f.tab_2, "nomipmap", 10, 30, 111, 18);
    f.vertexarrays = make<QCheckBox>(f.tab_2, "vertexarrays", 10, 50, 131, 18);
    f.zandrel_material = make<QCheckBox>(f.tab_2, "zandrel_material", 10, 70, 141, 18);
    f.tab_6->addTab(f.tab_2, QString());

    f.tab_3 = makePage("tab_3");
    f.show_properties = make<QCheckBox>(f.tab_3, "show_properties", 10, 30, 141, 18);
    f.show_profile = make<QCheckBox>(f.tab_3, "show_profile", 10, 50, 151, 18);
    f.show_framerate = make<QCheckBox>(f.tab_3, "show_framerate", 10, 10, 131, 18);
    f.keep_console = make<QCheckBox>(f.tab_3, "keep_console", 10, 70, 151, 18);
    f.tab_6->addTab(f.tab_3, QString());

    f.tab_4 = makePage("tab_4");
    f.infos = make<QListWidget>(f.tab_4, "infos", -1, -1, 527, 96);
    f.tab_6->addTab(f.tab_4, QString());

    f.tab_5 = makePage("tab_5");
    f.credit = make<QTextBrowser>(f.tab_5, "credit", -1, -1, 527, 96);
    f.credit->setSource(QUrl(QString()));
    f.credit->setOpenExternalLinks(true);
    f.credit->setOpenLinks(true);
    f.tab_6->addTab(f.tab_5, QString());

    f.label = make<QLabel>(dialog, "label", 0, 0, 550, 200);
    f.label->setTextFormat(Qt::RichText);
    f.label->setPixmap(splash);
    f.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    f.label->setOpenExternalLinks(true);

    // Beyond the visible texts: names a screen reader can tell apart.
    f.resolution->setAccessibleName(QStringLiteral("Resolution"));
    f.depth->setAccessibleName(QStringLiteral("Colour depth"));
    f.infos->setAccessibleName(QStringLiteral("info system"));
    f.credit->setAccessibleName(QStringLiteral("Credits"));

    // Follows the screen positions, not the creation order.
    QWidget *const chain[] = {
        f.resolution,
        f.depth,
        f.fullscreen,
        f.moreOptions,
        f.go,
        f.tab_6,
        f.nostereo,
        f.hwpageflip,
        f.syncdoubling,
        f.sidebyside,
        f.anaglyph,
        f.vinterlace,
        f.fixedtime,
        f.nomipmap,
        f.vertexarrays,
        f.zandrel_material,
        f.show_framerate,
        f.show_properties,
        f.show_profile,
        f.keep_console,
    };
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);

    retranslateForm(f, dialog);
    if (const double factor = textFitFactor(f); factor > 1.0) {
        widen(f, dialog, factor);
        // The picture keeps its size: centred, it leaves no bare strip on one side only.
        if (!splash.isNull() && splash.width() < f.label->width())
            f.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    f.tab_6->setCurrentIndex(0);
    new HiddenPagesFocusGuard(dialog, f.tab_6, f.moreOptions);
    QMetaObject::connectSlotsByName(dialog);
}

void retranslateForm(GameStarterForm &f, QDialog *dialog)
{
    dialog->setWindowTitle(tr("Configuration"));
    f.fullscreen->setText(tr("full screen"));
    f.moreOptions->setText(tr("more options >>"));
    f.go->setText(tr("Go !!"));

    f.nostereo->setText(tr("no stereo mode"));
    f.hwpageflip->setText(tr("hwpageflip (Quad buffered shutter glasses)"));
    f.syncdoubling->setText(tr("doubling  (Top Bottom)"));
    f.sidebyside->setText(tr("doubling (Left Right)"));
    f.anaglyph->setText(tr("anaglyph (Red-Blue glasses)"));
    f.vinterlace->setText(tr("vinterlace  (Vertical interlace for autostereo display)"));
    setTabText(f.tab_6, f.tab, "Stereo mode");

    f.fixedtime->setText(tr(" fixed time - Do the same timestep each frame \"Enable allframes\""));
    f.nomipmap->setText(tr("Disable mipmaps"));
    f.vertexarrays->setText(tr("Enable vertex arrays"));
    f.zandrel_material->setText(tr("Enable material settings"));
    setTabText(f.tab_6, f.tab_2, "Performance options");

    f.show_properties->setText(tr("Show debug properties"));
    f.show_profile->setText(tr("Show profiling information"));
    f.show_framerate->setText(tr("Show the frame rate"));
    f.keep_console->setText(tr("Keep console window open"));
    setTabText(f.tab_6, f.tab_3, "Debug options");

    setTabText(f.tab_6, f.tab_4, "info system");

    f.credit->document()->setMetaInformation(QTextDocument::DocumentTitle, QString());
    f.credit->setHtml(
        tr("<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
           "p, li { white-space: pre-wrap; }\n"
           "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; "
           "font-weight:400; font-style:normal;\">\n"
           "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; "
           "margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\"></p>"
           "</body></html>"));
    setTabText(f.tab_6, f.tab_5, "Credits");

    f.label->setText(QString());
}
