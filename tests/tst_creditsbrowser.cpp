// The credits page loads what the game's makers put beside the game, and nothing else.
#include "forms/creditsbrowser.h"
#include "forms/gamestarterform.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The image a resource holds, however the browser keeps it.
QImage imageOf(const QVariant &resource)
{
    if (resource.typeId() == QMetaType::QImage)
        return resource.value<QImage>();
    if (resource.typeId() == QMetaType::QPixmap)
        return resource.value<QPixmap>().toImage();
    return QImage::fromData(resource.toByteArray());
}

// Which decoding a resource holds: the same key for the same pixels in memory.
qint64 decodingOf(const QVariant &resource)
{
    if (resource.typeId() == QMetaType::QPixmap)
        return resource.value<QPixmap>().cacheKey();
    return resource.value<QImage>().cacheKey();
}

QString nestedTables(int levels, const QString &inside)
{
    return QStringLiteral("<table border=\"1\"><tr><td>").repeated(levels) + inside +
           QStringLiteral("</td></tr></table>").repeated(levels);
}

// Credits a game's makers might write: a heading, a table of roles, a picture, links.
QString ordinaryCredits()
{
    QString page = QStringLiteral("<h2>Credits</h2><p><img src=\"good.png\"> Made by "
                                  "<a href=\"https://example.invalid/\">us</a></p><table>");
    for (int i = 0; i < 40; ++i)
        page +=
            QStringLiteral("<tr><td><b>Role %1</b></td><td>A. Person, B. Person</td></tr>").arg(i);
    return page + QStringLiteral("</table><p>Thanks to <i>everyone</i>.</p>");
}

// A long list of contributors, as a big game's makers keep it: a heading a team, names and roles
// one a line, some of them links. 82,905 characters.
QString contributorList()
{
    QString page = QStringLiteral("<h1>Contributors</h1>");
    for (int team = 0; page.size() < 82'905 - 400; ++team) {
        page += QStringLiteral("<h3>Team %1</h3><p>").arg(team);
        for (int i = 0; i < 40; ++i)
            page += i % 8 == 0
                        ? QStringLiteral("<a href=\"https://example.invalid/%1\">Person %1</a>, "
                                         "artist<br>")
                              .arg(team * 40 + i)
                        : QStringLiteral("Firstname Lastname %1, level design<br>").arg(i);
        page += QStringLiteral("</p>");
    }
    page += QStringLiteral("<p>And thanks to everyone who played.</p>");
    return page + QString(82'905 - page.size() - 4, u'.') + QStringLiteral("<br>");
}

// A picture of 48 KB, inline, in a data: URL.
QString inlinePicturePage()
{
    // Noise, which no compression shrinks.
    QImage image(128, 128, QImage::Format_RGB32);
    quint32 noise = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            image.setPixel(x, y, noise >> 8);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    return QStringLiteral("<p>Our logo: <img src=\"data:image/png;base64,") +
           QString::fromLatin1(png.toBase64()) + QStringLiteral("\"></p>");
}

} // namespace

class TestCreditsBrowser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void onlySmallRegularFilesInsideTheFolderLoad_data();
    void onlySmallRegularFilesInsideTheFolderLoad();
    void inlinePictureClaimingAHugeImageIsMissing();
    void inlineDataIsOnlyForPictures_data();
    void inlineDataIsOnlyForPictures();
    void richTextAndLinksStay();
    void formShowsCreditsInThisBrowser();
    void textWaitsUntilTheBrowserIsShown();
    void largeOrdinaryCreditsShowAsRichText_data();
    void largeOrdinaryCreditsShowAsRichText();
    void inlinePictureShowsAsAPicture();
    void costlyCreditsShowAsPlainText_data();
    void costlyCreditsShowAsPlainText();
    void linkedPageWithinTheCapsToo();
    void linkedStyleSheetsWithinThePageToo_data();
    void linkedStyleSheetsWithinThePageToo();
    void onePictureUnderManyNamesIsDecodedOnce();
    void picturesPastThePixelBudgetAreMissing();

private:
    std::unique_ptr<QTemporaryDir> outside;
    std::unique_ptr<TempWorkDir> dir;
};

void TestCreditsBrowser::init()
{
    // GIVEN a game's folder beside another folder, with good and hostile things in it
    dir.reset();
    outside.reset();
    dir = std::make_unique<TempWorkDir>();
    QVERIFY(dir->isValid());
    QVERIFY(writeBytes(QStringLiteral("good.png"), smallPng(QSize(4, 3))));
    QVERIFY(QDir().mkdir(QStringLiteral("pics")));
    QVERIFY(writeBytes(QStringLiteral("pics/also good.png"), smallPng(QSize(4, 3))));
    QVERIFY(::mkfifo("fifo.png", 0644) == 0);
    QVERIFY(::symlink("/dev/zero", "zero.png") == 0);
    QVERIFY(writeBytes(QStringLiteral("large.png"),
                       smallPng(QSize(4, 3)) +
                           QByteArray(CreditsBrowser::kMaxCreditsResourceBytes, '\0')));
    QVERIFY(QDir().mkdir(QStringLiteral("folder.png")));
    outside = std::make_unique<QTemporaryDir>();
    QVERIFY(writeBytes(outside->filePath(QStringLiteral("secret.png")), smallPng(QSize(4, 3))));
    QVERIFY(
        ::symlink(QFile::encodeName(outside->filePath(QStringLiteral("secret.png"))).constData(),
                  "link-out.png") == 0);
    QVERIFY(::symlink("good.png", "link-in.png") == 0);
}

void TestCreditsBrowser::onlySmallRegularFilesInsideTheFolderLoad_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("loads");
    QTest::newRow("small image inside") << "good.png" << true;
    QTest::newRow("inside a subfolder, blank in the name") << "pics/also%20good.png" << true;
    QTest::newRow("file url inside") << "FILE:good.png" << true;
    QTest::newRow("symlink inside to inside") << "link-in.png" << true;
    QTest::newRow("dev-zero") << "/dev/zero" << false;
    QTest::newRow("symlink to dev-zero") << "zero.png" << false;
    QTest::newRow("fifo") << "fifo.png" << false;
    QTest::newRow("folder") << "folder.png" << false;
    QTest::newRow("past the size limit") << "large.png" << false;
    QTest::newRow("missing") << "none.png" << false;
    QTest::newRow("symlink out of the folder") << "link-out.png" << false;
    QTest::newRow("dot-dot out of the folder") << "../" << false;
    QTest::newRow("absolute path outside") << "/etc/passwd" << false;
    QTest::newRow("http") << "http://127.0.0.1:9/x.png" << false;
    QTest::newRow("https") << "https://example.invalid/x.png" << false;
    QTest::newRow("ftp") << "ftp://example.invalid/x.png" << false;
    QTest::newRow("file url with a host") << "file://example.invalid/good.png" << false;
    QTest::newRow("qt resource") << "qrc:/qt-project.org/styles/commonstyle/images/up-16.png"
                                 << false;
    // Inline pictures: their bytes are in config.xml, which is bounded already.
    const QByteArray png = smallPng(QSize(4, 3));
    QTest::newRow("data url, base64")
        << QString::fromLatin1("data:image/png;base64," + png.toBase64()) << true;
    QTest::newRow("data url, base64 over lines")
        << QString::fromLatin1("data:image/png;base64," + png.toBase64().insert(8, "\n  ")) << true;
    QTest::newRow("data url, percent-encoded")
        << QString::fromLatin1("data:image/png," + png.toPercentEncoding()) << true;
    QTest::newRow("data url, no media type")
        << QString::fromLatin1("data:;base64," + png.toBase64()) << true;
    QTest::newRow("data url, only a signature") << "data:image/png;base64,iVBORw0KGgo=" << false;
    QTest::newRow("data url, not base64") << "data:image/png;base64,iVBOR*w0KGgo=" << false;
    QTest::newRow("data url, no comma") << "data:image/png;base64" << false;
}

void TestCreditsBrowser::onlySmallRegularFilesInsideTheFolderLoad()
{
    QFETCH(QString, source);
    QFETCH(bool, loads);
    if (source == QLatin1String("../"))
        source = QStringLiteral("../") + QFileInfo(outside->path()).fileName() +
                 QStringLiteral("/secret.png");
    CreditsBrowser browser;

    // WHEN the credits name the image, as resource and as markup
    const QVariant resource = browser.loadResource(QTextDocument::ImageResource, QUrl(source));
    browser.setHtml(QStringLiteral("<img src=\"%1\">").arg(source.toHtmlEscaped()));
    // (shown and painted: the image handler looks the image up then)
    browser.resize(300, 100);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    browser.grab();
    const QVariant inDocument =
        browser.document()->resource(QTextDocument::ImageResource, QUrl(source));

    // THEN only a small regular file inside the folder gives an image
    // and anything else the small placeholder of a missing image
    QCOMPARE(imageOf(resource).size() == QSize(4, 3), loads);
    QCOMPARE(imageOf(inDocument).size() == QSize(4, 3), loads);
    QVERIFY(!imageOf(inDocument).isNull());
    QVERIFY(imageOf(inDocument).width() <= 16);
}

void TestCreditsBrowser::inlinePictureClaimingAHugeImageIsMissing()
{
    // GIVEN a 312-byte PNG whose header claims 30000 x 30000 pixels
    const QByteArray huge =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAdTAAAHUwCAYAAABmJ/i6AAAA/"
                               "0lEQVR42u3BMQEAAADCoPVPbQhfoAAAAAAAAAAAAAAAAA"
                               "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                               "AAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                               "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                               "AAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                               "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                               "AAAAAAAADgMamvAAF7GoLaAAAAAEl"
                               "FTkSuQmCC");
    QByteArray header = huge;
    QBuffer buffer(&header);
    QCOMPARE(QImageReader(&buffer).size(), QSize(30000, 30000));
    CreditsBrowser browser;

    // WHEN the credits show it inline
    QTest::failOnWarning(QRegularExpression("exceeds the current allocation limit"));
    const QVariant resource =
        browser.loadResource(QTextDocument::ImageResource,
                             QUrl(QString::fromLatin1("data:image/png;base64," + huge.toBase64())));

    // THEN it was refused by its header, before Qt even tried to allocate it, and it shows as
    // the small missing image
    QVERIFY(!imageOf(resource).isNull());
    QVERIFY(imageOf(resource).width() <= 16);
}

void TestCreditsBrowser::inlineDataIsOnlyForPictures_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("page") << int(QTextDocument::HtmlResource);
    QTest::newRow("style sheet") << int(QTextDocument::StyleSheetResource);
    QTest::newRow("markdown") << int(QTextDocument::MarkdownResource);
}

void TestCreditsBrowser::inlineDataIsOnlyForPictures()
{
    QFETCH(int, type);
    // GIVEN a data URL with text in it, WHEN it is loaded as anything but a picture
    CreditsBrowser browser;
    const QVariant resource = browser.loadResource(type, QUrl("data:text/html,%3Cb%3Ex%3C/b%3E"));
    // THEN nothing comes of it
    QVERIFY(resource.toString().isEmpty());
    QVERIFY(resource.toByteArray().isEmpty());
}

void TestCreditsBrowser::richTextAndLinksStay()
{
    // GIVEN credits with bold, a line break, a link and a missing image
    CreditsBrowser browser;
    browser.setOpenExternalLinks(true);
    browser.setText(QStringLiteral("<b>Made</b> by us<br><a href=\"https://example.invalid/\">"
                                   "site</a><img src=\"/dev/zero\">"));
    // THEN they show as rich text: the bold word, the link, no markup letters
    QCOMPARE(browser.toPlainText(), QStringLiteral("Made by us\nsite\uFFFC"));
    QVERIFY(browser.toHtml().contains(QStringLiteral("href=\"https://example.invalid/\"")));
    QVERIFY(browser.toHtml().contains(QStringLiteral("font-weight")));
    QVERIFY(browser.openExternalLinks());
}

void TestCreditsBrowser::formShowsCreditsInThisBrowser()
{
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    QVERIFY(qobject_cast<CreditsBrowser *>(form.credit));
    QVERIFY(form.credit->openExternalLinks());
}

void TestCreditsBrowser::textWaitsUntilTheBrowserIsShown()
{
    // GIVEN credits handed to a browser that is not shown yet
    CreditsBrowser browser;
    browser.setTextWhenShown(QStringLiteral("<b>Made</b> by us"));
    QVERIFY(browser.toPlainText().isEmpty());

    // WHEN it is shown, THEN they are there, as rich text
    browser.show();
    QCOMPARE(browser.toPlainText(), QStringLiteral("Made by us"));

    // AND credits handed to it while it is shown go in at once
    browser.setTextWhenShown(QStringLiteral("Again"));
    QCOMPARE(browser.toPlainText(), QStringLiteral("Again"));
}

void TestCreditsBrowser::largeOrdinaryCreditsShowAsRichText_data()
{
    QTest::addColumn<QString>("credits");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ordinary credits: table, picture, links") << ordinaryCredits() << "Role 39";
    QTest::newRow("tables nested 4 deep") << nestedTables(4, QStringLiteral("deep")) << "deep";
    QTest::newRow("a contributor list of 82,905 characters")
        << contributorList() << "thanks to everyone";
    QTest::newRow("div nested 33 deep")
        << QStringLiteral("<div>").repeated(33) + QStringLiteral("<b>deep</b>") +
               QStringLiteral("</div>").repeated(33)
        << "deep";
    QTest::newRow("a link whose text is 1,100 characters")
        << QStringLiteral("<a href=\"https://example.invalid/\">") + QString(1100, u'a') +
               QStringLiteral("</a>")
        << QString(1100, u'a');
    QTest::newRow("a word of 4096 letters")
        << QStringLiteral("<b>x</b> ") + QString(4096, u'a') << QString(4096, u'a');
}

void TestCreditsBrowser::largeOrdinaryCreditsShowAsRichText()
{
    QFETCH(QString, credits);
    QFETCH(QString, shown);
    // GIVEN credits waiting for their page
    CreditsBrowser browser;
    QSignalSpy plain(&browser, SIGNAL(shownAsPlainText(QString)));
    browser.setTextWhenShown(credits);

    // WHEN the player opens the page
    browser.resize(527, 96);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    browser.grab();

    // THEN they show as rich text: their words, no markup letters, no notice
    QVERIFY(plain.isValid());
    QCOMPARE(plain.count(), 0);
    QVERIFY(browser.toPlainText().contains(shown));
    QVERIFY(!browser.toPlainText().contains(u'<'));
    QVERIFY(!browser.toPlainText().contains(CreditsBrowser::plainTextNotice()));
    // AND its links stay links
    if (credits.contains(QStringLiteral("href")))
        QVERIFY(browser.toHtml().contains(QStringLiteral("href=\"https://example.invalid/")));
}

void TestCreditsBrowser::inlinePictureShowsAsAPicture()
{
    // GIVEN credits with a 48 KB picture inline
    const QString page = inlinePicturePage();
    QVERIFY(page.size() > 48'000 * 4 / 3);
    CreditsBrowser browser;
    QSignalSpy plain(&browser, SIGNAL(shownAsPlainText(QString)));
    browser.setTextWhenShown(page);

    // WHEN the page is shown
    browser.resize(527, 300);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    browser.grab();

    // THEN the picture shows whole, not its base64 text
    QCOMPARE(plain.count(), 0);
    QCOMPARE(browser.toPlainText(), QStringLiteral("Our logo: \uFFFC"));
    const QString source = page.section(u'"', 1, 1);
    QCOMPARE(
        imageOf(browser.document()->resource(QTextDocument::ImageResource, QUrl(source))).size(),
        QSize(128, 128));
}

void TestCreditsBrowser::costlyCreditsShowAsPlainText_data()
{
    QTest::addColumn<QString>("credits");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("tables nested 12 deep") << nestedTables(12, QStringLiteral("deep")) << "deep"
                                           << "layout work";
    QTest::newRow("bold 5,000 deep")
        << QStringLiteral("<b>").repeated(5000) + QStringLiteral("x") << "x"
        << "able to nest";
    QTest::newRow("a word of 4097 letters")
        << QStringLiteral("<b>x</b> ") + QString(4097, u'a') << "x aaaa"
        << "without a break";
    QTest::newRow("no-break spaces join a run")
        << QStringLiteral("<b>x</b> ") + QStringLiteral("abcd\u00a0").repeated(1000) << "abcd"
        << "without a break";
    QTest::newRow("a grid of many cells, few characters")
        << QStringLiteral("<table><tr>") + QStringLiteral("<td>a</td>").repeated(300) +
               QStringLiteral("</tr>") + QStringLiteral("<tr><td>b</td></tr>").repeated(300) +
               QStringLiteral("</table>")
        << "a"
        << "cells";
    QTest::newRow("a cell spanning Qt's widest, in many rows")
        << QStringLiteral("<table><tr><td colspan=\"99999\">a</td></tr>") +
               QStringLiteral("<tr><td>b</td></tr>").repeated(4) + QStringLiteral("</table>")
        << "a"
        << "cells";
    QTest::newRow("a span spelled in references")
        << QStringLiteral("<table><tr><td c&#111;lspan=\"9999\">a</td></tr>") +
               QStringLiteral("<tr><td>b</td></tr>").repeated(4) + QStringLiteral("</table>")
        << "a"
        << "cells";
    QTest::newRow("pictures joined in one run")
        << QStringLiteral("<b>x</b> ") + QStringLiteral("<img src=\"good.png\">").repeated(1100)
        << "x"
        << "pictures among";
    QTest::newRow("lines taller than a page can be")
        << QStringLiteral("<p style=\"line-height:1000000px\">a</p>").repeated(10) << "a"
        << "pixels tall";
    QTest::newRow("pictures by the thousand, each named its own way")
        << QStringLiteral("<b>x</b> ") +
               QStringLiteral("<img src=\"good.png?%1\"> ").repeated(2000).arg(QString())
        << "x"
        << "pictures among";
    QTest::newRow("style rules over deep nesting")
        << QStringLiteral("<style>") + QStringLiteral("x b{color:red} ").repeated(10) +
               QStringLiteral("</style>") + QStringLiteral("<b>").repeated(200) +
               QStringLiteral("x")
        << "x"
        << "style rules";
    QTest::newRow("more characters than the reader takes")
        << QStringLiteral("<b>x</b> ") + QStringLiteral("word ").repeated(220'000) << "x word"
        << "characters, more than";
}

void TestCreditsBrowser::costlyCreditsShowAsPlainText()
{
    QFETCH(QString, credits);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    // GIVEN credits waiting for their page
    CreditsBrowser browser;
    QSignalSpy plain(&browser, SIGNAL(shownAsPlainText(QString)));
    browser.setTextWhenShown(credits);

    // WHEN the player opens the page
    browser.resize(527, 96);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));

    // THEN they show as plain text, under one line that says so
    const QString shown = browser.toPlainText();
    QVERIFY2(shown.startsWith(CreditsBrowser::plainTextNotice() + u'\n'),
             qPrintable(shown.left(80)));
    // AND it is their text without the tags, not the markup
    QVERIFY2(shown.simplified().contains(text), qPrintable(shown.left(200)));
    QVERIFY(!shown.contains(u'<'));
    // AND plain text breaks a line at least every so often, however long its runs
    const QStringList words = shown.split(QRegularExpression(QStringLiteral("[\\s\u200b]")));
    for (const QString &word : words)
        QVERIFY(word.size() <= CreditsBrowser::kMaxRun);
    QVERIFY(plain.isValid());
    QCOMPARE(plain.count(), 1);
    const QString why = plain.first().first().toString();
    QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestCreditsBrowser::linkedPageWithinTheCapsToo()
{
    // GIVEN credits that link a page beside them, nested past the caps
    QVERIFY(
        writeBytes(QStringLiteral("more.html"), nestedTables(12, QStringLiteral("deep")).toUtf8()));
    CreditsBrowser browser;
    QSignalSpy plain(&browser, SIGNAL(shownAsPlainText(QString)));
    browser.setTextWhenShown(QStringLiteral("<a href=\"more.html\">more</a>"));
    browser.show();

    // WHEN the player follows the link
    browser.setSource(QUrl(QStringLiteral("more.html")));

    // THEN the page shows as plain text, its text without tags, under the notice
    QVERIFY(browser.toPlainText().startsWith(CreditsBrowser::plainTextNotice()));
    QVERIFY(browser.toPlainText().contains(QStringLiteral("deep")));
    QVERIFY(!browser.toPlainText().contains(u'<'));
    QVERIFY(plain.isValid());
    QCOMPARE(plain.count(), 1);

    // AND a page within the caps shows as rich text
    QVERIFY(writeBytes(QStringLiteral("fine.html"), QByteArray("<b>Thanks</b> to you")));
    browser.setSource(QUrl(QStringLiteral("fine.html")));
    QCOMPARE(browser.toPlainText(), QStringLiteral("Thanks to you"));
    QCOMPARE(plain.count(), 1);
}

void TestCreditsBrowser::linkedStyleSheetsWithinThePageToo_data()
{
    QTest::addColumn<int>("rules");
    QTest::addColumn<bool>("applied");
    QTest::newRow("one rule") << 1 << true;
    QTest::newRow("more rules than the page may match") << 5000 << false;
}

void TestCreditsBrowser::linkedStyleSheetsWithinThePageToo()
{
    QFETCH(int, rules);
    QFETCH(bool, applied);
    // GIVEN credits nested 40 deep that link a style sheet beside them
    QVERIFY(writeBytes(QStringLiteral("sheet.css"), QByteArray("b{color:red} ").repeated(rules)));
    CreditsBrowser browser;
    QSignalSpy plain(&browser, SIGNAL(shownAsPlainText(QString)));
    browser.setTextWhenShown(
        QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"sheet.css\" />") +
        QStringLiteral("<b>").repeated(40) + QStringLiteral("x"));

    // WHEN the page is shown
    browser.show();

    // THEN it shows as rich text, its sheet applied only where its rules are few enough
    QCOMPARE(plain.count(), 0);
    QTextCursor cursor(browser.document());
    cursor.movePosition(QTextCursor::End);
    QCOMPARE(browser.toPlainText(), QStringLiteral("x"));
    QCOMPARE(cursor.charFormat().foreground().color() == QColor(Qt::red), applied);
    QVERIFY(cursor.charFormat().font().bold());
}

void TestCreditsBrowser::onePictureUnderManyNamesIsDecodedOnce()
{
    // GIVEN one picture of 1500 x 1500 named 20 ways, more pixels together than the budget,
    QVERIFY(writeBytes(QStringLiteral("pic.png"), smallPng(QSize(1500, 1500))));
    QVERIFY(20 * 1500 * 1500 > CreditsBrowser::kMaxPicturePixels);
    QString page = QStringLiteral("<b>Team</b>");
    QList<QUrl> names;
    for (int i = 0; i < 20; ++i) {
        names << QUrl(QStringLiteral("pic.png?n=%1").arg(i));
        page += QStringLiteral("<img src=\"pic.png?n=%1\" width=\"16\">").arg(i);
    }
    // and by a path of its own, and by a link to it
    QVERIFY(::symlink("pic.png", "pic-link.png") == 0);
    names << QUrl(QStringLiteral("./pic.png")) << QUrl(QStringLiteral("pic-link.png"));
    page += QStringLiteral("<img src=\"./pic.png\" width=\"16\">"
                           "<img src=\"pic-link.png\" width=\"16\">");

    // WHEN the page shows them
    CreditsBrowser browser;
    browser.setTextWhenShown(page);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    browser.grab();

    // THEN every name shows the whole picture, from one decoding
    const qint64 first =
        decodingOf(browser.document()->resource(QTextDocument::ImageResource, names.first()));
    for (const QUrl &name : names) {
        const QVariant resource = browser.document()->resource(QTextDocument::ImageResource, name);
        QCOMPARE(imageOf(resource).size(), QSize(1500, 1500));
        QCOMPARE(decodingOf(resource), first);
    }
}

void TestCreditsBrowser::picturesPastThePixelBudgetAreMissing()
{
    // GIVEN three distinct pictures, of which two fill the page's budget of pixels
    const QSize half(2048, CreditsBrowser::kMaxPicturePixels / 2 / 2048);
    for (const char *name : {"a.png", "b.png", "c.png"})
        QVERIFY(writeBytes(QString::fromLatin1(name), smallPng(half)));

    // WHEN a page shows all three
    CreditsBrowser browser;
    browser.setTextWhenShown(QStringLiteral("<img src=\"a.png\" width=\"9\"><img "
                                            "src=\"b.png\" width=\"9\"><img src=\"c.png\" "
                                            "width=\"9\">"));
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    browser.grab();

    // THEN the first two show, and the third is the small missing picture
    const auto shown = [&](const char *name) {
        return imageOf(browser.document()->resource(QTextDocument::ImageResource,
                                                    QUrl(QString::fromLatin1(name))));
    };
    QCOMPARE(shown("a.png").size(), half);
    QCOMPARE(shown("b.png").size(), half);
    QVERIFY(!shown("c.png").isNull());
    QVERIFY(shown("c.png").width() <= 16);

    // AND the next page starts from a whole budget
    browser.setTextWhenShown(QStringLiteral("<img src=\"c.png\" width=\"9\">"));
    browser.grab();
    QCOMPARE(shown("c.png").size(), half);
}

QTEST_MAIN(TestCreditsBrowser)
#include "tst_creditsbrowser.moc"
