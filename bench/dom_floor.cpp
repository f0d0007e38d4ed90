// The floor for the settings file's cost: what Qt's DOM itself takes to parse the file and
// serialise the document again, in a fresh process. Prints the milliseconds of that work.
#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const auto start = std::chrono::steady_clock::now();
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QDomDocument doc;
    if (!doc.setContent(file.readAll()))
        return 1;
    // One space of indentation, as the launcher writes the file.
    const QString text = doc.toString(1);
    const auto end = std::chrono::steady_clock::now();
    std::printf("%.3f %lld\n", std::chrono::duration<double, std::milli>(end - start).count(),
                static_cast<long long>(text.size()));
    return 0;
}
