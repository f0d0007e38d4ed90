#include "probe/reportwire.h"

#include <QtEndian>

namespace reportwire {

namespace {

void putU32(QByteArray &out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

void putSize(QByteArray &out, const QSize &size)
{
    putU32(out, quint32(size.width()));
    putU32(out, quint32(size.height()));
}

// Reads forward through the payload; every read checks that the bytes are there.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : bytes(bytes) {}

    bool u8(quint8 &value)
    {
        if (bytes.size() < 1)
            return false;
        value = quint8(bytes.front());
        bytes = bytes.sliced(1);
        return true;
    }
    bool flag(bool &value)
    {
        quint8 byte = 0;
        if (!u8(byte) || byte > 1)
            return false;
        value = byte == 1;
        return true;
    }
    bool u32(quint32 &value)
    {
        if (bytes.size() < 4)
            return false;
        value = qFromLittleEndian<quint32>(bytes.data());
        bytes = bytes.sliced(4);
        return true;
    }
    bool size(QSize &value)
    {
        quint32 width = 0;
        quint32 height = 0;
        if (!u32(width) || !u32(height))
            return false;
        value = QSize(qint32(width), qint32(height));
        return true;
    }
    // A count of items of at least itemBytes each, which must all fit in what is left.
    bool count(quint32 &value, qsizetype itemBytes)
    {
        return u32(value) && qsizetype(value) <= bytes.size() / itemBytes;
    }
    bool text(QString &value)
    {
        quint32 length = 0;
        if (!count(length, 1))
            return false;
        const QByteArrayView utf8 = bytes.first(length);
        bytes = bytes.sliced(length);
        value = QString::fromUtf8(utf8);
        return true;
    }
    bool atEnd() const { return bytes.isEmpty(); }

private:
    QByteArrayView bytes;
};

} // namespace

QByteArray encode(const SystemReport &report)
{
    QByteArray payload;
    payload.append(char(report.initialised ? 1 : 0));
    putU32(payload, quint32(report.joystickNames.size()));
    for (const QString &name : report.joystickNames) {
        const QByteArray utf8 = name.toUtf8();
        putU32(payload, quint32(utf8.size()));
        payload += utf8;
    }
    payload.append(char(report.modes ? 1 : 0));
    if (report.modes) {
        putU32(payload, quint32(report.modes->size()));
        for (const QSize &mode : *report.modes)
            putSize(payload, mode);
    }
    payload.append(char(report.desktopMode ? 1 : 0));
    if (report.desktopMode)
        putSize(payload, *report.desktopMode);

    QByteArray out(kMagic, sizeof kMagic);
    out.append(kVersion);
    putU32(out, quint32(payload.size()));
    return out + payload;
}

qsizetype totalLength(QByteArrayView header)
{
    if (header.size() < kHeaderBytes || header.first(sizeof kMagic) != QByteArrayView(kMagic, 4) ||
        header.at(sizeof kMagic) != kVersion)
        return -1;
    const quint32 payload = qFromLittleEndian<quint32>(header.data() + sizeof kMagic + 1);
    return payload > quint32(kMaxPayloadBytes) ? -1 : kHeaderBytes + qsizetype(payload);
}

std::optional<SystemReport> decode(QByteArrayView bytes)
{
    if (totalLength(bytes) != bytes.size())
        return std::nullopt;
    Reader reader(bytes.sliced(kHeaderBytes));
    SystemReport report;
    quint32 joysticks = 0;
    if (!reader.flag(report.initialised) || !reader.count(joysticks, 4))
        return std::nullopt;
    for (quint32 i = 0; i < joysticks; ++i) {
        QString name;
        if (!reader.text(name))
            return std::nullopt;
        report.joystickNames << name;
    }
    bool hasModes = false;
    if (!reader.flag(hasModes))
        return std::nullopt;
    if (hasModes) {
        quint32 count = 0;
        if (!reader.count(count, 8))
            return std::nullopt;
        QList<QSize> modes;
        modes.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            QSize mode;
            if (!reader.size(mode))
                return std::nullopt;
            modes << mode;
        }
        report.modes = modes;
    }
    bool hasDesktop = false;
    if (!reader.flag(hasDesktop))
        return std::nullopt;
    if (hasDesktop) {
        QSize desktop;
        if (!reader.size(desktop))
            return std::nullopt;
        report.desktopMode = desktop;
    }
    if (!reader.atEnd())
        return std::nullopt;
    return report;
}

} // namespace reportwire
