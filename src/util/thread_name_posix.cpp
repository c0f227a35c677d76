#include "util/thread_name.h"

#include <pthread.h>

namespace vistorra {

void nameThisThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace vistorra
