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
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("exceeds the current allocation limit"));
    const QVariant resource =
        browser.loadResource(QTextDocument::ImageResource,
                             QUrl(QString::fromLatin1("data:image/png;base64," + huge.toBase64())));

    // THEN Qt's allocation limit refused it, and it shows as the small missing image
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

QTEST_MAIN(TestCreditsBrowser)
#include "tst_creditsbrowser.moc"
