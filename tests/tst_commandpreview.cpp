// The go button's tooltip: the player's command line, quoted for a POSIX shell.
#include "app/commandpreview.h"
#include "app/gamestarter.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

// What /bin/sh makes of a command line whose program is zandrelplayer: the arguments the
// program would receive.
QStringList wordsReadBySh(const QString &commandLine)
{
    // Defines a shell function under the program's name, so the command line runs it and no real
    // player. It prints each argument followed by a NUL, a byte no argument can contain, so even
    // words with line feeds can be told apart.
    const QString script =
        QStringLiteral("zandrelplayer() { for a; do printf '%s\\0' \"$a\"; done; }\n") +
        commandLine + QLatin1Char('\n');
    QProcess shell;
    // The script is passed as one argument of its own, so no further shell reads it and only the
    // quoting under test is at work.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!shell.waitForFinished() || shell.exitCode() != 0)
        return {QStringLiteral("<sh failed>")};
    // Each word ends with a NUL, so the split leaves one empty piece at the end: "a b" and "c"
    // arrive as three pieces. With no arguments the output is empty, the split gives a single
    // empty piece, and removing it leaves an empty list.
    QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split(QChar(u'\0'));
    words.removeLast(); // after the last terminator
    return words;
}

// Holds blanks and both kinds of quotes, so a mistake in either the XML escaping or the shell
// quoting breaks the word.
const QString kBin = QStringLiteral("my game's \"best\" file.dat");
// Nothing can be escaped inside single quotes, so the apostrophe closes the quoted part, stands
// outside it after a backslash, and a new quoted part begins.
const QString kQuotedBin = QStringLiteral("'my game'\\''s \"best\" file.dat'");

// The starting point for the tooltips: position 1 in both lists gives 1024x768 and 32 bits, full
// screen is on, and every other switch is present but off. The tests rely on these positions when
// they expect or restore a choice. The bin value is escaped because its double quotes would
// otherwise end the attribute.
QByteArray configXml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<config>\n"
           " <resolution value=\"1\"><item x=\"800\" y=\"600\"/><item x=\"1024\" y=\"768\"/>"
           "</resolution>\n"
           " <depth value=\"1\"><item value=\"16\"/><item value=\"32\"/></depth>\n"
           " <fullscreen value=\"1\"/>\n"
           " <fixedtime value=\"0\"/>\n"
           " <nomipmap value=\"0\"/>\n"
           " <vertexarrays value=\"0\"/>\n"
           " <zandrel_material value=\"0\"/>\n"
           " <show_properties value=\"0\"/>\n"
           " <show_profile value=\"0\"/>\n"
           " <show_framerate value=\"0\"/>\n"
           " <keep_console value=\"0\"/>\n"
           " <stereo_mode value=\"nostereo\"/>\n"
           " <bin value=\"" +
           kBin.toHtmlEscaped().toUtf8() +
           "\"/>\n"
           " <credits>test</credits>\n"
           "</config>\n";
}

QString goToolTip(const GameStarter &dialog)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("go"))->toolTip();
}

} // namespace

// The first group checks the quoting functions on their own, with /bin/sh as the judge. The second
// builds a GameStarter on the file from init() and compares the go button's tooltip with
// commandPreview(buildPlayerArguments()), so the text shown cannot drift from the arguments.
class TestCommandPreview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shellQuoting_data();
    void shellQuoting();
    void previewHasProgramAndNoEmptyArguments_data();
    void previewHasProgramAndNoEmptyArguments();
    void markupLikeCommandIsShownLiterally();

    void tooltipAfterConstruction();
    void tooltipAfterConstructionUsesProbedModes();
    void tooltipLeavesAnUnknownSizeOut();
    void tooltipFollowsEveryChoice_data();
    void tooltipFollowsEveryChoice();

private:
    // Held by pointer so that init() can make a new folder and closer for every test row and
    // cleanup() can end them in a chosen order.
    std::unique_ptr<TempWorkDir> workDir;
    std::unique_ptr<MessageBoxCloser> closer;
};

// Runs before each data row as well as each plain test. The file has to be there before a test
// constructs its dialog, and the closer is in place by then too.
void TestCommandPreview::init()
{
    workDir = std::make_unique<TempWorkDir>();
    QVERIFY(workDir->isValid());
    QVERIFY(writeBytes(workDir->filePath(QStringLiteral("config.xml")), configXml()));
    closer = std::make_unique<MessageBoxCloser>();
}

void TestCommandPreview::cleanup()
{
    // The file is valid and the fake probe quiet: no message may have been shown.
    QCOMPARE(closer->texts(), QStringList());
    QVERIFY(noModalLeftOpen());
    closer.reset();
    workDir.reset();
}

void TestCommandPreview::shellQuoting_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty list") << QStringList() << QString();
    // A lone "=" needs no quotes, which keeps the player's "-g name = value" groups readable.
    QTest::newRow("plain words") << QStringList{"zandrelplayer", "-f", "1024", "=", "fixedtime"}
                                 << "zandrelplayer -f 1024 = fixedtime";
    QTest::newRow("punctuation no shell reads")
        << QStringList{"p", "a@b%c+d=e:f,g./h-i_J9"} << "p a@b%c+d=e:f,g./h-i_J9";
    QTest::newRow("space") << QStringList{"p", "a b"} << "p 'a b'";
    QTest::newRow("two spaces kept") << QStringList{"p", "a  b"} << "p 'a  b'";
    QTest::newRow("tab and newline") << QStringList{"p", "a\tb\nc"} << "p 'a\tb\nc'";
    QTest::newRow("single quote") << QStringList{"p", "it's"} << "p 'it'\\''s'";
    // An apostrophe with nothing around it still follows the general rule: an empty quoted part,
    // the escaped apostrophe, and another empty quoted part.
    QTest::newRow("single quote alone") << QStringList{"p", "'"} << "p ''\\'''";
    QTest::newRow("double quote") << QStringList{"p", "say \"hi\""} << "p 'say \"hi\"'";
    QTest::newRow("dollar") << QStringList{"p", "$HOME", "${x}"} << "p '$HOME' '${x}'";
    QTest::newRow("backtick") << QStringList{"p", "`id`"} << "p '`id`'";
    // Within single quotes a backslash is an ordinary character, so it is not doubled. The C++
    // literals here double it only for the compiler.
    QTest::newRow("backslash") << QStringList{"p", "a\\b", "\\"} << "p 'a\\b' '\\'";
    QTest::newRow("glob characters")
        << QStringList{"p", "*.dat", "file?", "[ab]"} << "p '*.dat' 'file?' '[ab]'";
    QTest::newRow("operators") << QStringList{"p", "a;b", "a&&b", "a|b", "<x>", "(y)"}
                               << "p 'a;b' 'a&&b' 'a|b' '<x>' '(y)'";
    QTest::newRow("tilde, hash, braces, bang")
        << QStringList{"p", "~/g", "#c", "{a,b}", "hi!"} << "p '~/g' '#c' '{a,b}' 'hi!'";
    QTest::newRow("non-ASCII") << QStringList{"p", "caf\u00e9", "\u6e38\u620f"}
                               << "p 'caf\u00e9' '\u6e38\u620f'";
    // Without the pair of quotes the shell would see no word at all and the argument count would
    // change.
    QTest::newRow("empty word") << QStringList{"p", ""} << "p ''";
    // A leading NAME=value is taken as an assignment, so the program would be lost.
    QTest::newRow("assignment-like program") << QStringList{"A=1", "x"} << "'A=1' x";
}

void TestCommandPreview::shellQuoting()
{
    QFETCH(QStringList, words);
    QFETCH(QString, expected);

    // The expected text fixes the exact form, and the shell then confirms its meaning. There the
    // words are put behind zandrelplayer, so the sample's first word is read back as an argument
    // and not run as a program. The empty list is left out because it has no words to read back.
    QCOMPARE(shellQuoted(words), expected);
    // The shell itself must read back exactly the words that went in.
    if (!words.isEmpty())
        QCOMPARE(wordsReadBySh(QStringLiteral("zandrelplayer ") + shellQuoted(words)), words);
}

void TestCommandPreview::previewHasProgramAndNoEmptyArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no arguments") << QStringList() << "zandrelplayer";
    QTest::newRow("only empty entries") << QStringList{"", ""} << "zandrelplayer";
    // Empty entries are dropped and not quoted as '', unlike in shellQuoted: the six entries leave
    // -f, 32 and -c.
    QTest::newRow("missing size and bin")
        << QStringList{"-f", "", "", "32", "-c", ""} << "zandrelplayer -f 32 -c";
    QTest::newRow("bin with space and quote") << QStringList{"-s", "anaglyph", "my game's.dat"}
                                              << "zandrelplayer -s anaglyph 'my game'\\''s.dat'";
}

void TestCommandPreview::previewHasProgramAndNoEmptyArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    QCOMPARE(commandPreview(arguments), expected);
    // The words the shell reads must match processArguments, so both have to drop the same empty
    // entries.
    QCOMPARE(wordsReadBySh(commandPreview(arguments)), processArguments(arguments));
}

void TestCommandPreview::markupLikeCommandIsShownLiterally()
{
    const QString plain = commandPreview({QStringLiteral("-f"), QStringLiteral("a b")});
    // Text that Qt would not take for markup is passed through without any change.
    QCOMPARE(commandToolTip(plain), plain);

    // Qt would render this tooltip as HTML: bold text, the tags gone, the spaces merged.
    const QString markup = commandPreview({QStringLiteral("<b>x  &amp;</b>")});
    // Guards the premise: if Qt did not take this text for markup, the checks below would show
    // nothing.
    QVERIFY(Qt::mightBeRichText(markup));
    const QString tip = commandToolTip(markup);
    QTextDocument shown;
    shown.setHtml(tip);
    // Rendered as HTML, the tooltip must give back the tag, both blanks and the "&amp;" as literal
    // characters.
    QCOMPARE(shown.toPlainText(), markup);

    // A command as long as a config.xml can make it is cut, markup or not: shown whole, it
    // held the dialog for seconds when the pointer rested on "Go !!".
    for (const QString &huge :
         {QString(1'000'000, u'a'), QStringLiteral("<b>") + QString(200'000, u'&')}) {
        // (read as Qt reads a tooltip)
        const QString tip = commandToolTip(huge);
        QTextDocument cut;
        if (Qt::mightBeRichText(tip))
            cut.setHtml(tip);
        else
            cut.setPlainText(tip);
        // The limit counts characters of the command and not of the escaped tooltip, where one "&"
        // takes several. One ellipsis character marks the cut.
        QCOMPARE(cut.toPlainText(), huge.left(kMaxShownCommand) + QChar(0x2026));
    }
}

void TestCommandPreview::tooltipAfterConstruction()
{
    GameStarter dialog(nullptr, fakeQuery(quietReport()));
    const QString tip = goToolTip(dialog);

    QCOMPARE(tip, commandPreview(dialog.buildPlayerArguments()));
    // Position 1 of each stored list gives 1024 768 and 32. As the mode is nostereo, no -s comes
    // between the depth and the first -g.
    QVERIFY2(tip.startsWith(QStringLiteral("zandrelplayer -f 1024 768 32 -g fixedtime = 0 ")),
             qPrintable(tip));
    // The game argument stays one word however many spaces and quotes it holds.
    QVERIFY2(tip.endsWith(QLatin1Char(' ') + kQuotedBin), qPrintable(tip));
    const QStringList received = wordsReadBySh(tip);
    QCOMPARE(received, processArguments(dialog.buildPlayerArguments()));
    // The shell returns the name as it was before XML escaping and shell quoting, so both steps
    // undo cleanly.
    QCOMPARE(received.last(), kBin);
}

void TestCommandPreview::tooltipAfterConstructionUsesProbedModes()
{
    SystemReport report = quietReport();
    // The probed modes replace the list stored in the file, and neither of them is 1024x768. The
    // depth is not affected and stays 32.
    report.modes = displayModes({QSize(1920, 1080), QSize(1280, 1024)});
    report.desktopMode = DisplayMode{1280, 1024};
    GameStarter dialog(nullptr, fakeQuery(report));

    // The stored 1024x768 is not offered any more, so the desktop's own mode is chosen.
    QCOMPARE(goToolTip(dialog), commandPreview(dialog.buildPlayerArguments()));
    QVERIFY2(goToolTip(dialog).startsWith(QStringLiteral("zandrelplayer -f 1280 1024 32 ")),
             qPrintable(goToolTip(dialog)));
}

void TestCommandPreview::tooltipLeavesAnUnknownSizeOut()
{
    // GIVEN a chosen entry without a height
    QVERIFY(writeBytes(settings::kSettingsFileName,
                       configXml().replace("<item x=\"1024\" y=\"768\"/>", "<item x=\"1024\"/>")));
    GameStarter dialog(nullptr, fakeQuery(quietReport()));

    // THEN the tooltip shows full screen with no size and no depth, and the window alone
    QVERIFY2(goToolTip(dialog).startsWith(QStringLiteral("zandrelplayer -f -g fixedtime = 0 ")),
             qPrintable(goToolTip(dialog)));
    // click() works without showing the dialog. It turns full screen off, and with no complete
    // size the -p group is left out along with its numbers.
    dialog.findChild<QAbstractButton *>(QStringLiteral("fullscreen"))->click();
    QVERIFY2(goToolTip(dialog).startsWith(QStringLiteral("zandrelplayer -w -g fixedtime = 0 ")),
             qPrintable(goToolTip(dialog)));
    QCOMPARE(goToolTip(dialog), commandPreview(dialog.buildPlayerArguments()));
}

void TestCommandPreview::tooltipFollowsEveryChoice_data()
{
    QTest::addColumn<QString>("widget");
    // For a combo box the position to choose; buttons are clicked.
    QTest::addColumn<int>("position");
    // A fragment with blanks at its ends, so that it matches whole words. It must be absent before
    // the choice and present after it.
    QTest::addColumn<QString>("expected");
    // The button that brings the first state back; for a combo box its first position.
    QTest::addColumn<QString>("undo");

    QTest::newRow("resolution") << "resolution" << 0 << " -f 800 600 32 "
                                << "";
    QTest::newRow("depth") << "depth" << 0 << " -f 1024 768 16 "
                           << "";
    // A window gets a position and size but no depth: -p 0 0 is followed by 1024 768 and then
    // directly by -g.
    QTest::newRow("windowed") << "fullscreen" << -1 << "zandrelplayer -w -p 0 0 1024 768 -g "
                              << "fullscreen";
    // nostereo is missing here because it is the state the dialog starts in; these rows use it to
    // undo their choice.
    const char *const stereoModes[] = {"hwpageflip", "syncdoubling", "sidebyside", "anaglyph",
                                       "vinterlace"};
    for (const char *mode : stereoModes) {
        QTest::newRow(mode) << mode << -1 << QStringLiteral(" 32 -s %1 -g ").arg(mode)
                            << "nostereo";
    }
    QTest::newRow("keep_console") << "keep_console" << -1 << " 32 -c -g "
                                  << "keep_console";
    // Rows come from the table itself, so a new switch that is meant for the player is covered
    // without a change here.
    for (const settings::SwitchOption &switchOption : settings::kSwitches) {
        if (switchOption.playerPlace == settings::kNotForPlayer)
            continue;
        const QString option = QString::fromLatin1(switchOption.tag);
        QTest::newRow(qPrintable(option))
            << option << -1 << QStringLiteral(" -g %1 = 1 ").arg(option) << option;
    }
}

void TestCommandPreview::tooltipFollowsEveryChoice()
{
    QFETCH(QString, widget);
    QFETCH(int, position);
    QFETCH(QString, expected);
    QFETCH(QString, undo);

    GameStarter dialog(nullptr, fakeQuery(quietReport()));
    dialog.show();
    // As a user would: unfold the dialog, open the button's page, click it.
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("moreOptions")),
                      Qt::LeftButton);
    const auto click = [&dialog](const QString &name) {
        auto *button = dialog.findChild<QAbstractButton *>(name);
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tab_6"));
        // indexOf gives -1 when the button's parent is not a page of the tab widget; the current
        // page is then left alone.
        if (const int page = tabs->indexOf(button->parentWidget()); page >= 0)
            tabs->setCurrentIndex(page);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const QString before = goToolTip(dialog);
    // If the fragment were there from the start, finding it later would not show that the choice
    // had any effect.
    QVERIFY2(!before.contains(expected), qPrintable(before));

    if (position >= 0)
        dialog.findChild<QComboBox *>(widget)->setCurrentIndex(position);
    else
        click(widget);

    const QString after = goToolTip(dialog);
    QVERIFY2(after.contains(expected), qPrintable(after));
    QCOMPARE(after, commandPreview(dialog.buildPlayerArguments()));
    // Checks the tooltip by what a shell makes of it, so a choice that upset the quoting would
    // fail even if the fragment looked right.
    QCOMPARE(wordsReadBySh(after), processArguments(dialog.buildPlayerArguments()));
    QVERIFY2(after.endsWith(QLatin1Char(' ') + kQuotedBin), qPrintable(after));

    // Both lists start at position 1 in configXml(), so that is where a box goes back to; the
    // other rows click the button named in the undo column.
    if (position >= 0)
        dialog.findChild<QComboBox *>(widget)->setCurrentIndex(1);
    else
        click(undo);
    // Comparing the whole text also shows that the choice left no trace in another part of the
    // command.
    QCOMPARE(goToolTip(dialog), before);
}

QTEST_MAIN(TestCommandPreview)
#include "tst_commandpreview.moc"
