// libFuzzer target: any bytes as config.xml, through the launcher's whole settings path
// (read, load into the dialog, probe, save), with the save's promises checked on every input.
#include "app/gamestarter.h"
#include "settings/settingsdocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace {

const QString kValue = QStringLiteral("value");

// The tags whose first element's value attribute the launcher writes at exit.
const QStringList kWrittenTags = {
    QStringLiteral("resolution"),       QStringLiteral("depth"),
    QStringLiteral("fullscreen"),       QStringLiteral("fixedtime"),
    QStringLiteral("nomipmap"),         QStringLiteral("vertexarrays"),
    QStringLiteral("zandrel_material"), QStringLiteral("show_properties"),
    QStringLiteral("show_profile"),     QStringLiteral("show_framerate"),
    QStringLiteral("keep_console"),     QStringLiteral("stereo_mode"),
};

[[noreturn]] void fail(const char *what, const QByteArray &input, const QByteArray &output = {})
{
    // Written whole: the bytes may hold NULs and need not be text at all.
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n--- input (%lld bytes)\n", what,
                 static_cast<long long>(input.size()));
    std::fwrite(input.constData(), 1, std::size_t(input.size()), stderr);
    std::fprintf(stderr, "\n--- output (%lld bytes)\n", static_cast<long long>(output.size()));
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// The probe's answer is a function of the input, so a crash reproduces from the file alone
// and the second run of the pipeline sees the same hardware as the first.
SystemReport reportFor(const QByteArray &input)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const char c : input) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    const auto take = [&h](unsigned bits) {
        const unsigned v = unsigned(h & ((1u << bits) - 1));
        h >>= bits;
        return v;
    };

    static const std::array<QString, 5> names = {
        QStringLiteral("Pad"), QString(), QStringLiteral("joy %1 <b>&amp;</b>"),
        QStringLiteral("\u00e9\U0001F3AE"), QStringLiteral("Pad")};
    // Duplicates, zero and negative sizes: the probe must cope with any list SDL gives.
    static const std::array<QSize, 8> pool = {QSize(640, 480),   QSize(800, 600), QSize(1024, 768),
                                              QSize(0, 0),       QSize(800, 600), QSize(0, 480),
                                              QSize(1920, 1080), QSize(-1, 720)};

    SystemReport report;
    report.initialised = take(3) != 0;
    const unsigned joysticks = take(2);
    for (unsigned i = 0; i < joysticks; ++i)
        report.joystickNames << names[take(3) % names.size()];
    const unsigned listKind = take(2);
    if (listKind != 0) {
        QList<QSize> modes;
        const unsigned count = listKind == 1 ? 0 : take(3);
        for (unsigned i = 0; i < count; ++i)
            modes << pool[take(3)];
        report.modes = modes;
    }
    return report;
}

// What the probe must store: SDL's modes in its order, each size once, no empty size.
QList<QSize> expectedModes(const SystemReport &report)
{
    QList<QSize> result;
    if (!report.initialised || !report.modes)
        return result;
    for (const QSize &mode : *report.modes) {
        if (mode.width() > 0 && mode.height() > 0 && !result.contains(mode))
            result << mode;
    }
    return result;
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

struct LauncherRun
{
    QByteArray saved;
    bool replaced = false; // the file is a new one (the save renames its temporary over it)
};

ino_t inodeOf(const QString &name)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : 0;
}

// One launcher lifetime on this config.xml: construct (read, load, probe, credits), destroy
// (save). The message boxes on the way are closed by the watcher set up at initialisation.
LauncherRun runLauncher(const QByteArray &config, const SystemReport &report)
{
    const QString name = settings::kSettingsFileName;
    writeFile(name, config);
    const ino_t inodeBefore = inodeOf(name);
    {
        GameStarter dialog(nullptr, [report] { return report; });
    }
    if (QApplication::activeModalWidget())
        fail("a modal widget outlived the dialog", config);
    LauncherRun run;
    run.saved = readFile(name);
    run.replaced = inodeOf(name) != inodeBefore;
    return run;
}

QDomDocument parsed(const QByteArray &bytes, bool *ok)
{
    QDomDocument doc;
    *ok = settings::parseSettingsBytes(bytes, doc);
    return doc;
}

// What of the input document the launcher may change; everything else must come back as it was.
struct Exemptions
{
    QDomNode rebuiltResolution; // replaced whole by the probe
    QList<QDomNode> ownValues;  // elements whose value attribute is the launcher's
    QDomNode credits;           // its character data has line feeds turned into tabs
};

bool isExempt(const QList<QDomNode> &nodes, const QDomNode &node)
{
    for (const QDomNode &n : nodes) {
        if (n == node)
            return true;
    }
    return false;
}

// The first element of a tag in document order, passing over the subtree `skip`.
QDomElement firstOutside(const QDomDocument &doc, const QString &tag, const QDomNode &skip)
{
    const QDomNodeList all = doc.elementsByTagName(tag);
    for (int i = 0; i < all.count(); ++i) {
        QDomNode up = all.item(i);
        while (!up.isNull() && up != skip)
            up = up.parentNode();
        if (up.isNull())
            return all.item(i).toElement();
    }
    return {};
}

Exemptions exemptionsFor(const QDomDocument &input, bool probeReplaces)
{
    Exemptions ex;
    const QDomElement resolution = settings::findSetting(input, QStringLiteral("resolution"));
    if (probeReplaces && !resolution.isNull() && resolution.parentNode() == input.documentElement())
        ex.rebuiltResolution = resolution;
    // The save runs after the probe, so it finds the first element outside the replaced list.
    for (const QString &tag : kWrittenTags) {
        const QDomElement e = firstOutside(input, tag, ex.rebuiltResolution);
        if (!e.isNull())
            ex.ownValues << e;
    }
    const QDomElement credits =
        firstOutside(input, QStringLiteral("credits"), ex.rebuiltResolution);
    if (credits.firstChild().isText()) // CDATA sections are text nodes too
        ex.credits = credits;
    return ex;
}

bool below(const QDomNode &node, const QDomNode &ancestor)
{
    if (ancestor.isNull())
        return false;
    for (QDomNode up = node; !up.isNull(); up = up.parentNode()) {
        if (up == ancestor)
            return true;
    }
    return false;
}

QString describe(const QDomNode &node)
{
    QString path;
    for (QDomNode up = node; !up.isNull() && !up.isDocument(); up = up.parentNode())
        path.prepend(QLatin1Char('/') + up.nodeName());
    return path;
}

struct Comparison
{
    const Exemptions &ex;
    QString difference;

    bool same(const QDomNode &in, const QDomNode &out)
    {
        if (in.nodeType() != out.nodeType() || in.nodeName() != out.nodeName())
            return differ(in, "node kind or name");
        if (in.isProcessingInstruction()) {
            // The declaration is rewritten to name the encoding the file is now written in.
            if (in.nodeName() != QLatin1String("xml") && in.nodeValue() != out.nodeValue())
                return differ(in, "processing instruction");
        } else if (in.isText() || in.isComment()) {
            QString expected = in.nodeValue();
            if (in.isText() && below(in, ex.credits))
                expected.replace(QLatin1Char('\n'), QLatin1Char('\t'));
            if (expected != out.nodeValue())
                return differ(in, "character data");
        } else if (in.isElement()) {
            if (!sameAttributes(in.toElement(), out.toElement()))
                return false;
            if (in == ex.rebuiltResolution)
                return true; // its children are checked against the probe's modes
        }
        QDomNode a = in.firstChild();
        QDomNode b = out.firstChild();
        for (; !a.isNull() && !b.isNull(); a = a.nextSibling(), b = b.nextSibling()) {
            if (!same(a, b))
                return false;
        }
        if (!a.isNull() || !b.isNull())
            return differ(in, "number of children");
        return true;
    }

    bool sameAttributes(const QDomElement &in, const QDomElement &out)
    {
        if (in == ex.rebuiltResolution)
            return true; // built anew by the probe, with only its value carried over
        // The launcher sets the value of its own elements, adding the attribute if need be.
        const bool own = isExempt(ex.ownValues, in);
        const auto compared = [own](const QDomElement &e) {
            QMap<QString, QString> map;
            const QDomNamedNodeMap attributes = e.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomNode attribute = attributes.item(i);
                if (!own || attribute.nodeName() != kValue)
                    map.insert(attribute.nodeName(), attribute.nodeValue());
            }
            return map;
        };
        if (compared(in) != compared(out))
            return differ(in, "attributes");
        return true;
    }

    bool differ(const QDomNode &where, const char *what)
    {
        difference = describe(where) + QStringLiteral(": ") + QLatin1String(what);
        return false;
    }
};

bool holdsModes(const QDomElement &resolution, const QList<QSize> &modes)
{
    qsizetype i = 0;
    for (QDomNode child = resolution.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QDomElement item = child.toElement();
        if (item.isNull() || i >= modes.size() || item.tagName() != QLatin1String("item") ||
            item.attributes().count() != 2 ||
            item.attribute(QStringLiteral("x")) != QString::number(modes[i].width()) ||
            item.attribute(QStringLiteral("y")) != QString::number(modes[i].height()))
            return false;
        ++i;
    }
    return i == modes.size();
}

void checkOneInput(const QByteArray &input)
{
    const SystemReport report = reportFor(input);
    bool inputParses = false;
    const QDomDocument inputDoc = parsed(input, &inputParses);

    const LauncherRun first = runLauncher(input, report);
    if (!inputParses) {
        // The user's file, unreadable to us, is left exactly as it was.
        if (first.replaced || first.saved != input)
            fail("config.xml changed after a failed read", input, first.saved);
        return;
    }
    if (!first.replaced)
        fail("a file that was read was not saved", input, first.saved);

    bool savedParses = false;
    const QDomDocument savedDoc = parsed(first.saved, &savedParses);
    if (!savedParses)
        fail("the saved file does not parse", input, first.saved);

    const QList<QSize> modes = expectedModes(report);
    const Exemptions ex = exemptionsFor(inputDoc, !modes.isEmpty());
    Comparison comparison{ex, {}};
    if (!comparison.same(inputDoc, savedDoc)) {
        std::fprintf(stderr, "difference at %s\n", qPrintable(comparison.difference));
        fail("a value the launcher does not own changed", input, first.saved);
    }
    if (!ex.rebuiltResolution.isNull()) {
        const QDomElement rebuilt = settings::findSetting(savedDoc, QStringLiteral("resolution"));
        if (!holdsModes(rebuilt, modes))
            fail("the resolution list is not the probe's modes", input, first.saved);
    }

    // The saved file is a fixed point: a second start on the same hardware changes nothing.
    const LauncherRun second = runLauncher(first.saved, report);
    if (second.saved != first.saved)
        fail("saving the saved file again gave other bytes", first.saved, second.saved);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's warnings about the offscreen platform would drown libFuzzer's own report.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::abort();
        }
    });
    // One application for the whole run; Qt keeps a reference to argc.
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);

    // Every message box is closed as soon as its event loop runs, so no input can block.
    static QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    closer.start();

    // A private working directory, removed at a normal exit; fuzz/run.sh points TMPDIR into
    // its scratch directory, so even a crashed run leaves nothing behind.
    static QTemporaryDir workDir(QDir::tempPath() + QStringLiteral("/fuzz_settings-XXXXXX"));
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkOneInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
