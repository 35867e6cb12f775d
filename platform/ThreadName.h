#pragma once

#include <pthread.h>

namespace lumetra::platform {

// Names the calling thread, as /proc/<pid>/task/<tid>/comm, a profiler and a debugger show it.
// The kernel keeps 15 characters; a longer name is cut to them.
inline void nameThisThread(const char* name) {
    char shortName[16] = {};
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) {
        shortName[i] = name[i];
    }
    pthread_setname_np(pthread_self(), shortName);
}

} // namespace lumetra::platform
