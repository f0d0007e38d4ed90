#include "app/inheriteddescriptors.h"

#include <unistd.h>

void keepInheritedDescriptorsFromChildren()
{
    // The standard three stay as they are: the children are meant to share them.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}
