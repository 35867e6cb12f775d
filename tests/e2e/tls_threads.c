// Preloaded into a program under test: before its main() runs, starts a few threads that each
// use a thread-local word of a library opened at run time (tls_block.c), so that each holds a
// block of dynamic thread-local storage on the heap, and leaves them waiting for good. The leak
// check at the program's exit then scans every such block, as it does for the thread-local data
// of the graphics driver and the platform plugin that a program opens. Reports on stderr how
// many threads hold their block, so that a test knows the set-up took place.

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

enum { kThreads = 16 };

static long* (*threadWord)(void);
static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int holding;

static void* holdBlock(void* unused) {
    (void)unused;
    *threadWord() = 1;
    pthread_mutex_lock(&mutex);
    ++holding;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&mutex);
    for (;;) {
        pause();
    }
    return NULL;
}

__attribute__((constructor)) static void startThreads(void) {
    void* library = dlopen(LUMETRA_TLS_BLOCK, RTLD_NOW);
    threadWord = library != NULL ? (long* (*)(void))dlsym(library, "threadWord") : NULL;
    if (threadWord == NULL) {
        fprintf(stderr, "dynamic TLS: %s not opened\n", LUMETRA_TLS_BLOCK);
        return;
    }
    int started = 0;
    for (int i = 0; i < kThreads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, holdBlock, NULL) == 0) {
            pthread_detach(thread);
            ++started;
        }
    }
    pthread_mutex_lock(&mutex);
    while (holding < started) {
        pthread_cond_wait(&changed, &mutex);
    }
    pthread_mutex_unlock(&mutex);
    fprintf(stderr, "dynamic TLS: %d threads hold a block\n", holding);
}
