// The runtime options every program of a sanitizer build starts with, however it is started (the
// check, ctest, a test that starts PC-Lumetra, a debugger, by hand). ASAN_OPTIONS and
// TSAN_OPTIONS in the environment still add to or override them. Compiled only into the
// sanitizer builds; the released program has none of this.
//
// intercept_tls_get_addr=0: the runtime (gcc 12, clang 14) follows each thread's first use of a
// library's thread-local storage and guesses the block's bounds. A block that the C library
// allocated on the heap and that happens to start 16 bytes past a page boundary is taken for a
// block with a size-and-start header from before glibc 2.19, and the two words in front of it
// (the allocator's own header or a neighbour's data) become the bounds. The leak check at exit
// then scans that made-up range from its tracer, which dies on an unmapped page: "Tracer caught
// signal 11", "LeakSanitizer has encountered a fatal error", status 1, with every test passed.
// The programs meet it by chance, depending on where a thread's first small allocations land.
// Off, the blocks are still scanned as the heap blocks they are, reached from the thread's own
// pointer to them, so a pointer held only in thread-local storage still counts as reachable.

#ifdef LUMETRA_ASAN_DEFAULTS
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

#ifdef LUMETRA_TSAN_DEFAULTS
// ThreadSanitizer makes the same guess and resets the shadow of the range it guessed. The races
// that uninstrumented system libraries show are suppressed as the tests' list says.
extern "C" const char* __tsan_default_options() {
    return "intercept_tls_get_addr=0:second_deadlock_stack=1"
#ifdef LUMETRA_TSAN_SUPPRESSIONS
           ":suppressions=" LUMETRA_TSAN_SUPPRESSIONS
#endif
        ;
}
#endif
