// Preloaded into the programs an end-to-end test starts: dlclose() keeps every library mapped.
// The leak check runs at the program's very end, after the graphics stack has unloaded its
// driver; the blocks that driver still holds would be reported with addresses that name no
// library, and so would escape the suppressions of the system libraries (tests/lsan.supp).
// Mapped, they are named and suppressed as in the unit tests.

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
