#pragma once

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextBrowser;
class QWidget;

// References to the dialog's widgets, in creation order. It owns nothing: every widget
// belongs to its parent and dies with the dialog.
struct GameStarterForm
{
    QComboBox *resolution = nullptr;
    QCheckBox *fullscreen = nullptr;
    QComboBox *depth = nullptr;
    QPushButton *moreOptions = nullptr;
    QPushButton *go = nullptr;
    QTabWidget *tab_6 = nullptr;
    QWidget *tab = nullptr;
    QRadioButton *nostereo = nullptr;
    QRadioButton *hwpageflip = nullptr;
    QRadioButton *syncdoubling = nullptr;
    QRadioButton *sidebyside = nullptr;
    QRadioButton *anaglyph = nullptr;
    QRadioButton *vinterlace = nullptr;
    QWidget *tab_2 = nullptr;
    QCheckBox *fixedtime = nullptr;
    QCheckBox *nomipmap = nullptr;
    QCheckBox *vertexarrays = nullptr;
    QCheckBox *zandrel_material = nullptr;
    QWidget *tab_3 = nullptr;
    QCheckBox *show_properties = nullptr;
    QCheckBox *show_profile = nullptr;
    QCheckBox *show_framerate = nullptr;
    QCheckBox *keep_console = nullptr;
    QWidget *tab_4 = nullptr;
    QListWidget *infos = nullptr;
    QWidget *tab_5 = nullptr;
    QTextBrowser *credit = nullptr;
    QLabel *label = nullptr;
};

// Builds the widget tree on dialog, sets its texts and focus order, and wires the dialog's
// slots by object name.
void setupForm(GameStarterForm &form, QDialog *dialog);
// Sets every user-visible text of the form.
void retranslateForm(GameStarterForm &form, QDialog *dialog);
