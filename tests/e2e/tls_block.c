// A library with a thread-local word, opened at run time by tls_threads.c: each thread's first
// use of the word has the C library allocate that thread's block on the heap.

__thread long word;

long* threadWord(void) {
    return &word;
}
