/*
 * Runs InstallerMain with the standard streams and a PosixSpawnRunner and returns its exit code.
 */
#include <iostream>

#include "driverinstaller/InstallerMain.h"
#include "driverinstaller/ProcessRunner.h"

int main(int argc, char** argv) {
    lumetra::driverinstaller::PosixSpawnRunner runner;
    return lumetra::driverinstaller::InstallerMain(argc, argv, std::cout, std::cerr, runner);
}
