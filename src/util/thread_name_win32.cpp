#include "util/thread_name.h"

namespace vistorra {

// Windows names threads only for debuggers (SetThreadDescription, absent from older systems and
// from Wine's tools); nothing here reads the name.
void nameThisThread(const char* name)
{
    (void)name;
}

} // namespace vistorra
