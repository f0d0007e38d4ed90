// The credits page loads what the game's makers put beside the game, and nothing else.
#include "forms/creditsbounds.h"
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
    void costlyCreditsShowAsPlainText_data();
    void costlyCreditsShowAsPlainText();
    void linkedPageWithinTheCapsToo();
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

void TestCreditsBrowser::costlyCreditsShowAsPlainText_data()
{
    QTest::addColumn<QString>("credits");
    QTest::addColumn<bool>("rich");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ordinary credits: table, picture, links") << ordinaryCredits() << true << "";
    QTest::newRow("tables nested 4 deep, within the caps")
        << nestedTables(4, QStringLiteral("deep")) << true << "";
    QTest::newRow("tables nested 12 deep")
        << nestedTables(12, QStringLiteral("deep")) << false << "nested more than";
    QTest::newRow("bold 40 deep") << QStringLiteral("<b>").repeated(40) + QStringLiteral("x")
                                  << false << "nested more than";
    QTest::newRow("a word of 1024 letters")
        << QStringLiteral("<b>x</b> ") + QString(1024, u'a') << true << "";
    QTest::newRow("a word of 1025 letters")
        << QStringLiteral("<b>x</b> ") + QString(1025, u'a') << false << "without a break";
    QTest::newRow("no-break spaces join a run")
        << QStringLiteral("<b>x</b> ") + QStringLiteral("abcd\u00a0").repeated(300) << false
        << "without a break";
    QTest::newRow("pictures join a run")
        << QStringLiteral("<b>x</b> ") + QStringLiteral("<img src=\"good.png\">").repeated(1100)
        << false << "without a break";
    QTest::newRow("words past the total text")
        << QStringLiteral("<b>x</b> ") + QStringLiteral("word ").repeated(14000) << false
        << "characters, more than";
    QTest::newRow("a grid of many cells, few characters")
        << QStringLiteral("<table><tr>") + QStringLiteral("<td>a</td>").repeated(300) +
               QStringLiteral("</tr>") + QStringLiteral("<tr><td>b</td></tr>").repeated(300) +
               QStringLiteral("</table>")
        << false << "layout work";
    QTest::newRow("lines taller than a page can be")
        << QStringLiteral("<p style=\"line-height:1000000px\">a</p>").repeated(10) << false
        << "pixels tall";
}

void TestCreditsBrowser::costlyCreditsShowAsPlainText()
{
    QFETCH(QString, credits);
    QFETCH(bool, rich);
    QFETCH(QString, reason);
    // GIVEN credits waiting for their page
    CreditsBrowser browser;
    QSignalSpy plain(&browser, SIGNAL(shownAsPlainText(QString)));
    browser.setTextWhenShown(credits);

    // WHEN the player opens the page
    browser.resize(527, 96);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));

    // THEN within the caps they show as rich text, no markup letters seen
    // and past a cap as plain text, their markup as it was written, and why
    if (rich) {
        QVERIFY(!browser.toPlainText().contains(u'<'));
        QVERIFY(plain.isValid());
        QCOMPARE(plain.count(), 0);
        return;
    }
    QVERIFY(browser.toPlainText().startsWith(credits.left(12)));
    // AND plain text breaks a line at least every so often, however long its runs
    const QStringList words =
        browser.toPlainText().split(QRegularExpression(QStringLiteral("[\\s\u200b]")));
    for (const QString &word : words)
        QVERIFY(word.size() <= 1024);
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

    // THEN the page shows as plain text, its markup as written
    QVERIFY(browser.toPlainText().startsWith(QStringLiteral("<table")));
    QVERIFY(plain.isValid());
    QCOMPARE(plain.count(), 1);
}

void TestCreditsBrowser::onePictureUnderManyNamesIsDecodedOnce()
{
    // GIVEN one picture of 1500 x 1500 named 20 ways, more pixels together than the budget,
    QVERIFY(writeBytes(QStringLiteral("pic.png"), smallPng(QSize(1500, 1500))));
    QVERIFY(20 * 1500 * 1500 > credits::kMaxPicturePixels);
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
    const QSize half(2048, credits::kMaxPicturePixels / 2 / 2048);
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
