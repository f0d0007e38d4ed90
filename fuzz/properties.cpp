#include "fuzz/properties.h"

#include "app/applyreport.h"
#include "app/commandpreview.h"
#include "app/launch.h"
#include "settings/binding.h"
#include "settings/readlimits.h"
#include "settings/settingsdocument.h"

#include <QMap>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace fuzz {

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

// What the probe must store: SDL's modes in its order, each size once, no empty size.
QList<QSize> expectedModes(const SystemReport &report)
{
    QList<QSize> result;
    if (!report.initialised || !report.modes)
        return result;
    for (const DisplayMode &mode : *report.modes) {
        const QSize size(mode.width, mode.height);
        if (size.width() > 0 && size.height() > 0 && !result.contains(size))
            result << size;
    }
    return result;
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

// The element children of `node` in document order; `skip`'s own subtree is left out.
template <typename Visit>
void forEachElementOutside(const QDomNode &node, const QDomNode &skip, Visit visit)
{
    for (QDomElement e = node.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e == skip)
            continue;
        visit(e);
        forEachElementOutside(e, skip, visit);
    }
}

Exemptions exemptionsFor(const QDomDocument &input, bool probeReplaces)
{
    Exemptions ex;
    const QDomElement resolution = settings::findSetting(input, QStringLiteral("resolution"));
    if (probeReplaces && !resolution.isNull() && resolution.parentNode() == input.documentElement())
        ex.rebuiltResolution = resolution;
    // The save runs after the probe, so it finds the first element outside the replaced list.
    QList<QString> unseen = kWrittenTags;
    QDomElement credits;
    forEachElementOutside(input, ex.rebuiltResolution, [&](const QDomElement &e) {
        const QString tag = e.tagName();
        if (unseen.removeOne(tag))
            ex.ownValues << e;
        else if (credits.isNull() && tag == QLatin1String("credits"))
            credits = e;
    });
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

} // namespace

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

    static const std::array<std::string, 5> names = {"Pad", "", "joy %1 <b>&amp;</b>",
                                                     "\xc3\xa9\xf0\x9f\x8e\xae", "Pad"};
    // Duplicates, zero and negative sizes: the probe must cope with any list SDL gives.
    static const std::array<DisplayMode, 8> pool = {{{640, 480},
                                                     {800, 600},
                                                     {1024, 768},
                                                     {0, 0},
                                                     {800, 600},
                                                     {0, 480},
                                                     {1920, 1080},
                                                     {-1, 720}}};

    SystemReport report;
    report.initialised = take(3) != 0;
    const unsigned joysticks = take(2);
    for (unsigned i = 0; i < joysticks; ++i)
        report.joystickNames.push_back(names[take(3) % names.size()]);
    const unsigned listKind = take(2);
    if (listKind != 0) {
        std::vector<DisplayMode> modes;
        const unsigned count = listKind == 1 ? 0 : take(3);
        for (unsigned i = 0; i < count; ++i)
            modes.push_back(pool[take(3)]);
        report.modes = modes;
    }
    // Often none, else one of the pool, which may or may not be among the modes.
    if (const unsigned desktop = take(4); desktop < pool.size())
        report.desktopMode = pool[desktop];
    return report;
}

Session pureSession(const QByteArray &config, const SystemReport &report, bool keepAsRead)
{
    Session session;
    QDomDocument doc;
    QString unsavable;
    session.read = settings::parseSettingsBytes(config, doc, &unsavable);
    if (!session.read)
        return session; // a file we could not read is left as it is
    if (keepAsRead)
        session.asRead = doc.cloneNode(true).toDocument();

    // As the dialog does.
    settings::DialogState state = settings::dialogStateFrom(doc);
    const ProbeOutcome outcome = applySystemReport(report, doc, state.resolutionIndex);
    if (outcome.replaced) {
        // The box is refilled; a position outside the new list leaves no current item.
        state.resolutionItems = outcome.resolutionItems;
        state.resolutionIndex =
            outcome.resolutionIndex >= 0 && outcome.resolutionIndex < outcome.resolutionItems.size()
                ? outcome.resolutionIndex
                : -1;
    }
    settings::takeCreditsText(doc);
    // The go button's tooltip is built once the dialog stands.
    const QString tip = commandToolTip(commandPreview(playerArgumentsFor(state, doc)));
    if (tip.isEmpty())
        std::abort(); // the preview always names the player

    settings::storeDialogState(state, doc);
    // A file whose bytes the save would lose is never saved, as the dialog does not.
    session.unsaved = unsavable;
    if (unsavable.isEmpty())
        session.saved = settings::serializeSettingsDocument(doc, &session.unsaved);
    return session;
}

void checkRefusal(const QByteArray &input)
{
    if (settings::readingVerdict(input) != settings::Verdict::Malformed)
        return;
    QDomDocument doc;
    if (doc.setContent(input, false))
        fail("a file Qt's parser reads was refused as not well-formed", input);
}

double cpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void checkCpuBound(double startCpuSeconds, const QByteArray &input, int lifetimes)
{
    const double used = cpuSeconds() - startCpuSeconds;
    const double mib = double(input.size()) / (1024.0 * 1024.0);
    const double bound = (kCpuSecondsPerLifetime + kCpuSecondsPerLifetimeAndMiB * mib) * lifetimes;
    if (used > bound) {
        std::fprintf(stderr, "the input took %.2f s of CPU, more than %.1f s for %d starts\n", used,
                     bound, lifetimes);
        fail("an input took more CPU than its starts may", input);
    }
}

void fail(const char *what, const QByteArray &input, const QByteArray &output)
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

void checkSaves(const QByteArray &input, const Session &first, const Session &again,
                const SystemReport &report)
{
    if (!first.read)
        return;
    // A save past the reading limits is left out, the file kept as it was; anything else a
    // read document holds, the writer can write.
    if (first.saved.isEmpty() && first.unsaved == QLatin1String("the new text would not read back"))
        fail("a file that was read was not saved", input, first.saved);
    if (first.saved.isEmpty())
        return;
    if (!again.read)
        fail("the saved file does not parse", input, first.saved);

    const QList<QSize> modes = expectedModes(report);
    const Exemptions ex = exemptionsFor(first.asRead, !modes.isEmpty());
    Comparison comparison{ex, {}};
    if (!comparison.same(first.asRead, again.asRead)) {
        std::fprintf(stderr, "difference at %s\n", qPrintable(comparison.difference));
        fail("a value the launcher does not own changed", input, first.saved);
    }
    if (!ex.rebuiltResolution.isNull()) {
        const QDomElement rebuilt =
            settings::findSetting(again.asRead, QStringLiteral("resolution"));
        if (!holdsModes(rebuilt, modes))
            fail("the resolution list is not the probe's modes", input, first.saved);
    }
    // The saved file is a fixed point: a second start on the same hardware changes nothing.
    // Where the probe dropped a setting the dialog had loaded, the first save stored the
    // dialog's choice into the next element of that tag, which the second start reads as it
    // finds it; from then on nothing changes.
    if (!probeDropsLoadedSettings(first.asRead, report)) {
        if (again.saved != first.saved)
            fail("saving the saved file again gave other bytes", first.saved, again.saved);
    } else if (again.saved.isEmpty() ||
               pureSession(again.saved, report, false).saved != again.saved) {
        fail("saving the file a third time gave other bytes", again.saved);
    }
}

bool probeDropsLoadedSettings(const QDomDocument &asRead, const SystemReport &report)
{
    if (expectedModes(report).isEmpty())
        return false;
    const QDomElement resolution = settings::findSetting(asRead, QStringLiteral("resolution"));
    if (resolution.isNull() || resolution.parentNode() != asRead.documentElement())
        return false;
    for (const QString &tag : kWrittenTags) {
        const QDomElement loaded = settings::findSetting(asRead, tag);
        if (loaded != resolution && below(loaded, resolution))
            return true;
    }
    return false;
}

} // namespace fuzz
