/*
 * Hands the command line to runProgram and returns its exit code.
 */
#include "shell/assembly/ProgramMain.h"

int main(int argc, char** argv) {
    return lumetra::assembly::runProgram(argc, argv);
}
