/*
 * Passes the command line to theApp; run()'s result becomes the exit code.
 */
#include "updater/CLumetraApp.h"

int main(int argc, char** argv) {
    return lumetra::updater::theApp.run(argc, argv);
}
