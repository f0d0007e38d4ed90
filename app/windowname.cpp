/*
 * Returns the value after the last -name or --name; one without a value is ignored.
 */
#include "app/windowname.h"

#include <cstring>

QString windowNameArgument(int argc, const char *const *argv)
{
    QString name;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-name") == 0 || std::strcmp(argv[i], "--name") == 0)
            name = QString::fromLocal8Bit(argv[++i]);
    }
    return name;
}
