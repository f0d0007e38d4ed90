// What opening the credits page costs: the CPU time and the peak memory from the moment the
// page is shown until the whole text is laid out and painted, for the known attacks and for the
// dearest pages each cap lets through. Every case runs in a process of its own, so that its peak
// is its own and a case that never finishes is stopped and reported.
//
//   credits_cost                  every case
//   credits_cost --case NAME      one case, in this process
#include "forms/creditsbrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures pages by running this program again as its own child. Without a case name, main writes
// pictures and style sheets into a temporary folder, then starts one child after another through
// runChild and turns each child's line into a table row with print. A child builds its markup from
// the namedCases table, often sized by fillToCaps against the browser's own refusal check, and
// openPage shows it and prints one tab-separated line. That line is the only data passed back, so
// its field order must match in openPage, runChild and print.
extern char **environ;

namespace {

// Wall-clock time, counted from just after the child has started. It includes building the markup,
// so the repeated checks in fillToCaps use up part of it, although they are not in the CPU figure.
constexpr int kCaseSeconds = 60;

QString repeated(const QString &piece, qsizetype count)
{
    return piece.repeated(count);
}

// The pattern once for each number from first on, count times: pattern.arg(number) each.
QString numbered(const QString &pattern, int count, int first = 0)
{
    // With first left at 0 and a count of 8, the numbers are 0 to 7, which is how "mega%1.png"
    // meets the files makeFolder writes. With first 5 and count 1000 they run from 5 to 1004.
    QString text;
    for (int i = 0; i < count; ++i)
        text += pattern.arg(first + i);
    return text;
}

QString nested(const QString &open, const QString &inner, const QString &close, int levels)
{
    return open.repeated(levels) + inner + close.repeated(levels);
}

// The config.xml limit is 4 MiB; the credits cannot be longer.
constexpr qsizetype kLargest = 4 * 1024 * 1024 - 64;

// Whether the page would show as rich text: read and measured as the page does it.
bool withinScan(const QString &markup)
{
    // A widget, so the first call must come after the QApplication exists. The cases keep to this
    // because their functions are called only in the --case branch of main. One object serves the
    // many checks of a search.
    static CreditsBrowser judge;
    return judge.richTextRefusal(markup).isEmpty();
}

// head, then as many times chunk as the markup's caps allow, then tail: the dearest page of
// that kind that still shows as rich text.
QString fillToCaps(const QString &head, const QString &chunk, const QString &tail)
{
    const auto page = [&](qsizetype times) { return head + chunk.repeated(times) + tail; };
    // good is the largest count known to pass, with 0 taken as passing unchecked, and bad is the
    // upper end of the search. Doubling finds a range: if 100 chunks are the most that pass, it
    // stops with good 64 and bad 128. The limit on bad ends the doubling for a kind of page that
    // meets no cap.
    qsizetype good = 0;
    qsizetype bad = 1;
    while (withinScan(page(bad)) && bad < kLargest) {
        good = bad;
        bad *= 2;
    }
    // Halves the range until the two are neighbours. From 64 and 128 it tries 96 (passes), 112 and
    // 104 (fail), 100 (passes), 102 and 101 (fail), leaving good at 100. This relies on a page
    // that is refused staying refused when more chunks are added.
    while (bad - good > 1) {
        const qsizetype middle = (good + bad) / 2;
        (withinScan(page(middle)) ? good : bad) = middle;
    }
    // At least one chunk is used even where none passed, so the case still has a page to open.
    // Such a page can come out as plain text, and the row then gives the reason.
    return page(std::max<qsizetype>(1, good));
}

const std::map<std::string, std::function<QString()>> &namedCases()
{
    // The map is ordered by name, so the cases run alphabetically and not in the order written
    // here. It holds functions, not texts: the parent walks the names without building a page, and
    // only the child asked for a case pays for its markup. Names must be unique, since a map keeps
    // one entry for a key.
    static const std::map<std::string, std::function<QString()>> cases = {
        {"demo",
         [] { return QStringLiteral("GameStarter demo\tMade with the GameStarter launcher"); }},
        {"few KiB with pictures",
         [] {
             return QStringLiteral("<h2>Credits</h2><p><img src=\"small.png\"> ") +
                    numbered(QStringLiteral("<b>Role %1</b> A. Person, B. Person<br>"), 60) +
                    QStringLiteral("<table><tr><td><img src=\"small.png\"></td>"
                                   "<td>Thanks</td></tr></table></p>");
         }},
        {"nested tables, 19 levels",
         [] {
             return nested(QStringLiteral("<table border=\"1\" cellpadding=\"2\"><tr><td>"),
                           QStringLiteral("deep"), QStringLiteral("</td></tr></table>"), 19);
         }},
        {"nested tables, 20 levels",
         [] {
             return nested(QStringLiteral("<table border=\"1\" cellpadding=\"2\"><tr><td>"),
                           QStringLiteral("deep"), QStringLiteral("</td></tr></table>"), 20);
         }},
        {"nested tables, 200 levels",
         [] {
             return nested(QStringLiteral("<table><tr><td>"), QStringLiteral("deep"),
                           QStringLiteral("</td></tr></table>"), 200);
         }},
        {"nested tables at the caps",
         [] {
             // A fixed size, not a searched one: 3000 times five characters is 15,000 characters
             // of text inside five tables.
             return nested(QStringLiteral("<table><tr><td>"),
                           repeated(QStringLiteral("word "), 3000),
                           QStringLiteral("</td></tr></table>"), 5);
         }},
        {"nested tables at the caps, 1 level",
         [] {
             return fillToCaps(QStringLiteral("<table><tr><td>"), QStringLiteral("word "),
                               QStringLiteral("</td></tr></table>"));
         }},
        {"nested tables at the caps, 4 levels",
         [] {
             // Head and tail repeat the same number of times, so that the tables opened before the
             // filling are closed after it. Change both together.
             return fillToCaps(QStringLiteral("<table><tr><td>").repeated(4),
                               QStringLiteral("<b>word</b> "),
                               QStringLiteral("</td></tr></table>").repeated(4));
         }},
        {"nested tables at the caps, 10 levels",
         [] {
             return fillToCaps(QStringLiteral("<table><tr><td>").repeated(10), QStringLiteral("w "),
                               QStringLiteral("</td></tr></table>").repeated(10));
         }},
        {"table cells at the caps",
         [] {
             return fillToCaps(QStringLiteral("<table>"),
                               QStringLiteral("<tr><td>a</td><td>b</td></tr>"),
                               QStringLiteral("</table>"));
         }},
        {"paragraphs at the caps",
         [] { return fillToCaps(QStringLiteral("<p>x"), QStringLiteral("<p>a b"), QString()); }},
        {"line breaks at the caps",
         [] { return fillToCaps(QStringLiteral("<b>x</b>"), QStringLiteral("a<br>"), QString()); }},
        {"runs at the caps",
         [] {
             // A run of 1024 letters without a break, then one space, so line breaking finds an
             // opportunity only once in 1025 characters.
             return fillToCaps(QStringLiteral("<b>x</b>"), QString(1024, u'a') + u' ', QString());
         }},
        {"direction marks among words at the caps",
         [] {
             // U+200F is the right-to-left mark: it has no visible shape but takes part in the
             // bidirectional ordering of the line.
             return fillToCaps(QStringLiteral("<b>x</b>"), QStringLiteral("a\u200f "), QString());
         }},
        {"direction marks in a table at the caps",
         [] {
             return fillToCaps(QStringLiteral("<table><tr><td>").repeated(1),
                               QStringLiteral("a\u200f "),
                               QStringLiteral("</td></tr></table>").repeated(1));
         }},
        {"object characters at the caps",
         [] {
             // U+FFFC is the object replacement character, which Qt's text documents themselves
             // use to hold the place of an inline picture. Here it arrives as ordinary text with
             // no picture behind it.
             return fillToCaps(QStringLiteral("<b>x</b>"), QStringLiteral("\ufffc "), QString());
         }},
        {"ideographs at the caps",
         [] {
             return fillToCaps(QStringLiteral("<b>x</b>"), QStringLiteral("\u4e2d"), QString());
         }},
        {"six scripts at the caps",
         [] {
             // Latin, Han, Hebrew, Arabic, Devanagari and Thai, one letter of each with no space
             // between. The script changes at every character, so the text cannot be shaped in
             // long runs.
             return fillToCaps(QStringLiteral("<b>x</b>"),
                               QStringLiteral("a\u4e2d\u05d0\u0639\u0915\u0e01"), QString());
         }},
        {"six scripts in a table at the caps",
         [] {
             return fillToCaps(QStringLiteral("<table><tr><td>").repeated(1),
                               QStringLiteral("a\u4e2d\u05d0\u0639\u0915\u0e01"),
                               QStringLiteral("</td></tr></table>").repeated(1));
         }},
        {"tabs at the caps",
         [] { return fillToCaps(QStringLiteral("<b>x</b>"), QStringLiteral("x\t"), QString()); }},
        {"direction marks at the caps",
         [] {
             return fillToCaps(QStringLiteral("<b>x</b>"), QStringLiteral("a\u200f"), QString());
         }},
        {"scripts alternating at the caps",
         [] {
             return fillToCaps(QStringLiteral("<b>x</b>"), QStringLiteral("a\u4e2d\u05d0\u0639 "),
                               QString());
         }},
        {"pictures at the caps",
         [] {
             return fillToCaps(QStringLiteral("<b>x</b>"),
                               QStringLiteral("<img src=\"small.png\"> "), QString());
         }},
        {"distinct pictures, 4000 names",
         [] {
             // The number after the question mark makes the 4000 names differ while the part
             // before it stays the same.
             return QStringLiteral("<b>x</b>") +
                    numbered(QStringLiteral("<img src=\"small.png?%1\"> "), 4000);
         }},
        {"nesting then line breaks at the caps",
         [] {
             return fillToCaps(QStringLiteral("<div>").repeated(1024), QStringLiteral("a<br>"),
                               QString());
         }},
        {"nesting at the caps",
         [] { return fillToCaps(QString(), QStringLiteral("<div>"), QStringLiteral("x")); }},
        {"style rules over nesting at the caps",
         [] {
             // The rules want a b somewhere inside an x or a y, and the page has neither element.
             // No rule matches, and finding that out for a deeply nested b means looking through
             // its ancestors.
             return fillToCaps(QStringLiteral("<style>x b{color:red} y b{color:blue}</style>"),
                               QStringLiteral("<b>"), QStringLiteral("x"));
         }},
        {"style rules over flat text at the caps",
         [] {
             // Here the style sheet is what grows: the 100 bold words are fixed in the head, and
             // the repeated chunk is one more rule.
             return fillToCaps(QStringLiteral("<b>x</b> ").repeated(100) +
                                   QStringLiteral("<style>"),
                               QStringLiteral("x b{color:red} "), QStringLiteral("</style>"));
         }},
        {"a wide cell over rows at the caps",
         [] {
             // The span is fixed and the number of rows below it grows, so the search finds how
             // many rows the caps allow under a table this wide.
             return fillToCaps(QStringLiteral("<table><tr><td colspan=\"20480\">a</td></tr>"),
                               QStringLiteral("<tr><td>b</td></tr>"), QStringLiteral("</table>"));
         }},
        {"a contributor list of 82,905 characters",
         [] {
             QString page = QStringLiteral("<h1>Contributors</h1>");
             // Whole teams are added until the size is reached, so the page ends a little past it.
             // The heading has 21 characters, teams 0 to 9 have 1572 each and later ones 1573, so
             // the loop stops after 53 teams with 83,380 characters.
             for (int team = 0; page.size() < 82'905; ++team)
                 page += QStringLiteral("<h3>Team %1</h3><p>").arg(team) +
                         numbered(QStringLiteral("Firstname Lastname %1, level design<br>"), 40) +
                         QStringLiteral("</p>");
             return page;
         }},
        {"divs nested 33 deep",
         [] {
             return nested(QStringLiteral("<div>"), QStringLiteral("deep"),
                           QStringLiteral("</div>"), 33);
         }},
        {"a link of 1,100 characters",
         [] {
             return QStringLiteral("<a href=\"https://example.invalid/\">") + QString(1100, u'a') +
                    QStringLiteral("</a>");
         }},
        {"a picture of 48 KB inline",
         [] {
             QImage image(128, 128, QImage::Format_RGB32);
             // A fixed start value gives the same picture in every run. Noise is used because PNG
             // can hardly compress it: 128 x 128 pixels of three bytes are 49,152 bytes, the 48 KB
             // of the name, where a plain colour would shrink to almost nothing.
             quint32 noise = 1;
             for (int y = 0; y < 128; ++y) {
                 for (int x = 0; x < 128; ++x) {
                     noise = noise * 1664525u + 1013904223u;
                     // The shift drops the lowest eight bits, which repeat soonest in a generator
                     // of this kind, and leaves 24 bits for red, green and blue.
                     image.setPixel(x, y, noise >> 8);
                 }
             }
             QByteArray png;
             QBuffer buffer(&png);
             image.save(&buffer, "PNG");
             return QStringLiteral("<p>Logo <img src=\"data:image/png;base64,") +
                    QString::fromLatin1(png.toBase64()) + QStringLiteral("\"></p>");
         }},
        {"bold 4,000 deep", [] { return repeated(QStringLiteral("<b>"), 4'000) + u'x'; }},
        {"line breaks, 4 MiB", [] { return repeated(QStringLiteral("a<br>"), kLargest / 5); }},
        {"pictures after text at the caps",
         [] {
             // 8000 words of five characters put 40,000 characters in front of the first picture,
             // all in the same paragraph as the pictures.
             return fillToCaps(QStringLiteral("<b>x</b>") + QStringLiteral("word ").repeated(8000),
                               QStringLiteral("<img src=\"small.png\">"), QString());
         }},
        {"style rules at the caps",
         [] {
             return fillToCaps(QStringLiteral("<style>") +
                                   QStringLiteral("b{color:red} i{margin:1px}").repeated(50) +
                                   QStringLiteral("</style>"),
                               QStringLiteral("<b>x</b> <i>y</i> "), QString());
         }},
        {"a cell spanning columns at the caps",
         [] {
             // Doubles only, without the halving of fillToCaps, so the result is the largest power
             // of two that passes before the first failure. If spans up to 20,000 passed, 16,384
             // would be used.
             int span = 1;
             while (withinScan(
                 QStringLiteral(
                     "<table><tr><td colspan=\"%1\">a</td></tr><tr><td>b</td></tr></table>")
                     .arg(span * 2)))
                 span *= 2;
             return QStringLiteral(
                        "<table><tr><td colspan=\"%1\">a</td></tr><tr><td>b</td></tr></table>")
                 .arg(span);
         }},
        {"one line, 200 KB, plain", [] { return QString(200'000, u'a'); }},
        {"one line, 1 MB, plain", [] { return QString(1'000'000, u'a'); }},
        {"one line, 4 MiB, plain", [] { return QString(kLargest, u'a'); }},
        {"one line, 1 MB, rich",
         [] { return QStringLiteral("<b>x</b>") + QString(1'000'000, u'a'); }},
        {"one line, 200 KB, rich",
         [] { return QStringLiteral("<b>x</b>") + QString(200'000, u'a'); }},
        {"words, 4 MiB, plain", [] { return repeated(QStringLiteral("word "), kLargest / 5); }},
        {"scripts alternating, 4 MiB, plain",
         [] { return repeated(QStringLiteral("a\u4e2d\u05d0 "), kLargest / 4); }},
        {"line separators, 4 MiB, plain", [] { return QString(kLargest, QChar(0x2029)); }},
        {"words at the caps, rich",
         [] { return QStringLiteral("<b>x</b>") + repeated(QStringLiteral("word "), 12'000); }},
        {"one picture as 20 names",
         [] { return numbered(QStringLiteral("<img src=\"pic.png?n=%1\">"), 20); }},
        {"one picture as 2000 names",
         [] { return numbered(QStringLiteral("<img src=\"small.png?n=%1\"> "), 2000); }},
        {"pictures up to the pixel budget",
         [] { return numbered(QStringLiteral("<img src=\"mega%1.png\"> "), 8); }},
        {"tall thin pictures",
         [] {
             // Each of the eight rounds shows the picture twice, once under a numbered name at its
             // own size of 1 x 1,000,000 pixels and once with a width of nine times its own.
             return numbered(
                 QStringLiteral("<img src=\"tall.png?%1\"><img src=\"tall.png\" width=\"9\">"), 8);
         }},
        {"pictures after a long block",
         [] {
             return repeated(QStringLiteral("word "), 10'000) +
                    repeated(QStringLiteral("<img src=\"small.png\"> "), 100);
         }},
        {"bold 20,000 deep", [] { return repeated(QStringLiteral("<b>"), 20'000) + u'x'; }},
        {"lists 7,000 deep", [] { return repeated(QStringLiteral("<ul><li>"), 7'000); }},
        {"table rows at the caps",
         [] {
             return QStringLiteral("<table>") +
                    repeated(QStringLiteral("<tr><td>x</td></tr>"), 2200) +
                    QStringLiteral("</table>");
         }},
        {"style rules for every element",
         [] {
             return QStringLiteral("<style>") + repeated(QStringLiteral("b{color:red}"), 2000) +
                    QStringLiteral("</style>") + repeated(QStringLiteral("<b>x</b> "), 3000);
         }},
        {"a linked style sheet",
         [] {
             // The name is relative and is found because main makes the case folder the current
             // one. makeFolder fills that sheet with 5000 rules.
             return QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"big.css\">") +
                    repeated(QStringLiteral("<b>x</b> "), 2000);
         }},
        {"1000 font sizes",
         [] {
             return numbered(QStringLiteral("<span style=\"font-size:%1px\">a</span> "), 1000, 5);
         }},
        {"a page 10 million pixels tall",
         [] {
             // 10,000 lines at a font size of 1000 pixels give the height in the name.
             return QStringLiteral("<span style=\"font-size:1000px\">") +
                    repeated(QStringLiteral("a<br>"), 10'000) + QStringLiteral("</span>");
         }},
        {"line heights of a million pixels",
         [] { return repeated(QStringLiteral("<p style=\"line-height:1000000px\">a</p>"), 10); }},
        {"a cell spanning a million columns",
         [] {
             return repeated(
                 QStringLiteral("<table><tr><td colspan=\"1000000\">a</td></tr></table>"), 10);
         }},
        {"4 MiB of markup",
         [] { return repeated(QStringLiteral("<b>x</b><i>y</i> "), kLargest / 17); }},
    };
    return cases;
}

double cpuSeconds()
{
    // This clock adds up the processor time of all threads of the process. Time spent waiting is
    // not in it, so a busy machine disturbs the figure less than wall-clock time would.
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches only at the start of a line, so the field is given with its colon. For "VmHWM:",
        // a line holding 5120 kB gives 5120: stol skips the blanks before the number and stops at
        // the unit. A field that is not found gives 0.
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

void writePng(const QString &path, QSize size)
{
    // A single colour makes a small file however large the picture is, but once decoded it takes
    // four bytes a pixel: 5000 x 5000 becomes 100,000,000 bytes.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path, "PNG");
}

// The game's folder of the cases: pictures, and style sheets.
void makeFolder(const QString &folder)
{
    QDir dir(folder);
    writePng(dir.filePath(QStringLiteral("small.png")), QSize(32, 24));
    writePng(dir.filePath(QStringLiteral("pic.png")), QSize(5000, 5000));
    writePng(dir.filePath(QStringLiteral("tall.png")), QSize(1, 1'000'000));
    // The heights run from 1024 to 1031, so the eight files are different pictures of about a
    // million pixels each, 8,417,280 together.
    for (int i = 0; i < 8; ++i)
        writePng(dir.filePath(QStringLiteral("mega%1.png").arg(i)), QSize(1024, 1024 + i));
    std::ofstream(dir.filePath(QStringLiteral("sheet.css")).toStdString())
        << QStringLiteral("b{color:red} td{padding:3px} p{margin:2px}\n")
               .repeated(20)
               .toStdString();
    std::ofstream(dir.filePath(QStringLiteral("big.css")).toStdString())
        << QStringLiteral("b{color:red}").repeated(5000).toStdString();
}

// Opens the page as the dialog does, and lays it out to its end.
int openPage(const QString &text, const char *name)
{
    CreditsBrowser browser;
    browser.resize(527, 96);
    browser.setOpenExternalLinks(true);
    QString plainReason;
    // Connected before the page is shown, so that a refusal reported during loading is caught. An
    // empty reason afterwards means that none was reported.
    QObject::connect(&browser, &CreditsBrowser::shownAsPlainText,
                     [&plainReason](const QString &reason) { plainReason = reason; });
    browser.setTextWhenShown(text);
    // Read after the markup is built and handed over, so the text's own memory counts as the
    // starting point. Writing 5 to clear_refs then sets VmHWM back to the present resident size;
    // without it, the peak could be one reached earlier, while fillToCaps was searching.
    const long before = statusKiB("VmRSS:");
    // The peak from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double start = cpuSeconds();
    browser.show();
    // Asking for the size makes Qt finish a layout that it otherwise does in pieces. The result is
    // not needed, but without the call some of the work could fall outside the measurement.
    browser.document()->documentLayout()->documentSize();
    // grab paints the widget at once instead of waiting for a paint event. It is done at the top
    // and again after scrolling to the end, since painting covers only the visible part.
    browser.grab();
    browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum());
    browser.grab();
    QCoreApplication::processEvents();
    const double cpu = cpuSeconds() - start;
    const long peak = statusKiB("VmHWM:");
    // A reported reason settles it as plain. Without one, the text may still be plain simply
    // because it holds no markup, which is what Qt's own test decides.
    const bool rich = !plainReason.isEmpty() ? false : Qt::mightBeRichText(text);
    // The order is CPU seconds, peak MiB, MiB above the start, characters, rich or plain, name,
    // reason. The reason must stay last because print takes whatever follows the last tab, and it
    // is empty for a page shown as rich text.
    std::printf("%.3f\t%.1f\t%.1f\t%lld\t%s\t%s\t%s\n", cpu, double(peak) / 1024,
                double(peak - before) / 1024, static_cast<long long>(text.size()),
                rich ? "rich" : "plain", name, qPrintable(plainReason));
    return 0;
}

struct Outcome
{
    std::string name;
    std::string line; // the child's line, or why there is none
    // Negative means that nothing was measured, and print then shows line as a message. A real
    // figure is never below zero.
    double cpu = -1;
    double peak = 0;
};

// Runs one case in a child process of this program, stopped after kCaseSeconds.
Outcome runChild(const std::string &self, const std::string &folder,
                 const std::vector<std::string> &arguments, const std::string &name)
{
    Outcome outcome{name, {}, -1, 0};
    int out[2];
    if (::pipe(out) != 0)
        return outcome;
    // argv points into these strings, so the vector must be complete before the pointers are taken
    // and must not change until the child is started: growing it could move the strings.
    std::vector<std::string> words = {self, "--folder", folder};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, so openPage can simply print. The parent
    // closes its own writing end after the start; otherwise its final read would never see the end
    // of the data.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Qt's warnings about fonts are many and of no use here.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and 0 on success. Passing environ hands on the
    // platform choice that main may have put there.
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return outcome;
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCaseSeconds);
    int status = 0;
    bool ended = false;
    // Each round reads what is there, asks whether the child has ended, then checks the time. The
    // pipe does not block, so a silent child cannot hold up the time check, and reading along the
    // way keeps a child from waiting on a full pipe.
    while (!ended) {
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, std::size_t(n));
        // With WNOHANG this gives 0 while the child runs and its pid once it has ended, which also
        // reaps it. No second wait may follow in that case.
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.line = "did not finish in " + std::to_string(kCaseSeconds) + " s";
            ::close(out[0]);
            return outcome;
        }
        if (!ended && n <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buffer[4096];
    // The child can write and exit between the last read and the waitpid above, so the rest is
    // fetched here. The loop stops at 0, the end of the data, or at an error.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, std::size_t(n));
    ::close(out[0]);
    // Covers a crash, a non-zero exit such as the 2 that main returns for an unknown case, and a
    // child that ended well but printed nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.empty()) {
        outcome.line = "failed";
        return outcome;
    }
    outcome.line = got.substr(0, got.find('\n'));
    // Reading the figure replaces the -1 in cpu, and that is what makes print treat the row as
    // measured.
    std::sscanf(outcome.line.c_str(), "%lf\t%lf", &outcome.cpu, &outcome.peak);
    return outcome;
}

void print(const Outcome &outcome)
{
    if (outcome.cpu < 0) {
        std::printf("%-44s  %s\n", outcome.name.c_str(), outcome.line.c_str());
        return;
    }
    // cpu, peak, over the start, characters, how, name, why
    double cpu = 0, peak = 0, added = 0;
    long long characters = 0;
    char how[16] = {};
    // At most 15 characters are read, which leaves room in how for the closing zero.
    std::sscanf(outcome.line.c_str(), "%lf\t%lf\t%lf\t%lld\t%15s", &cpu, &peak, &added, &characters,
                how);
    // For a rich page the line ends with this tab, so why + 1 equals the length and substr gives
    // an empty string rather than an error.
    const std::size_t why = outcome.line.rfind('\t');
    std::printf("%-44s %7.3f s %7.1f MiB %+7.1f MiB %9lld %-5s %s\n", outcome.name.c_str(), cpu,
                peak, added, characters, how, outcome.line.substr(why + 1).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::string folder;
    std::string caseName;
    // Options come in pairs of name and value. A last word without a partner is not looked at, and
    // unknown names are skipped together with their value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--folder")
            folder = argv[i + 1];
        else if (option == "--case")
            caseName = argv[i + 1];
    }
    // Must be set before a QApplication is made, as the platform is chosen there. The children
    // inherit it, so the run needs no display unless the caller names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!caseName.empty()) {
        QApplication app(argc, argv);
        QDir::setCurrent(QString::fromStdString(folder));
        const auto found = namedCases().find(caseName);
        return found == namedCases().end() ? 2 : openPage(found->second(), caseName.c_str());
    }

    // Lives until main returns, after the last child has ended; its destructor then removes the
    // folder with the pictures.
    QTemporaryDir dir;
    {
        QApplication app(argc, argv);
        makeFolder(dir.path());
    }
    char exe[4096] = {};
    // readlink writes no closing zero, so the string is built from the returned length. The link
    // names the running binary whatever folder or search path it was started from, with argv[0]
    // used only if reading it fails.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string program = length > 0 ? std::string(exe, std::size_t(length)) : argv[0];
    std::printf("%-44s %9s %11s %12s %9s %-5s %s\n", "case", "CPU", "peak", "by the page", "chars",
                "shown", "why plain");
    // One child at a time: runChild returns only when its child is gone, so the cases do not
    // compete with each other for processor or memory. A case that fails or is stopped costs its
    // own row and the next one still runs.
    for (const auto &[name, make] : namedCases())
        print(runChild(program, dir.path().toStdString(), {"--case", name}, name));
    return 0;
}
