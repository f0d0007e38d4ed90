#pragma once

#include <QTextBrowser>

// The credits page: rich text and links as the game's makers wrote them, but a resource
// (an image, a style sheet, a linked page) is loaded only from a regular file of at most
// kMaxCreditsResourceBytes inside the game's folder, and never from the network; an image may
// also be given inline, as a data: URL. Anything else shows as missing.
class CreditsBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxCreditsResourceBytes = qint64(4) * 1024 * 1024;

    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl &name) override;

    // Sets the text as setText does, once the browser is first shown: a long text then costs
    // its layout, and its images their reading, only to a player who opens the page.
    void setTextWhenShown(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString pendingText;
    bool textPending = false;
};

// The canonical path of the local file that url names, when it lies inside folder (both
// taken with symlinks and '..' resolved); empty for anything else, remote URLs included.
QString localPathInside(const QUrl &url, const QString &folder);
