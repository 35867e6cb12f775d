/*
 * Checks that storeReplacing, which hands a writer callback an archive, either replaces a file
 * completely or leaves what was there. Each test gets its own folder holding one file with known
 * contents. Counting the folder's entries afterwards shows whether a temporary file was left
 * behind.
 */
#include "platform/FileReplace.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;
using lumetra::platform::storeReplacing;

class FileReplace : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("replace-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, which would upset the
        // entry count.
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "settings.bin";
        // The temporary stream is closed at the end of this statement, so the contents are on file
        // before the test body starts.
        std::ofstream(file, std::ios::binary) << "old contents";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string contents() const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts direct children only: a subfolder is one entry, whatever it holds.
    long entries() const {
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    }

    fs::path dir;
    fs::path file;
};

TEST_F(FileReplace, ReplacesTheFileWhole) {
    storeReplacing(file, [](Archive& ar) { ar << std::int32_t{7}; });
    // The explicit length keeps the zero bytes, at which the string would otherwise end after one
    // character.
    EXPECT_EQ(contents(), std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(entries(), 1);
}

// A writer that fails half way leaves the old file as it was and nothing beside it.
TEST_F(FileReplace, FailedWriterKeepsTheOldFile) {
    EXPECT_THROW(storeReplacing(file,
                                [](Archive& ar) {
                                    // Writes something first, so the failure comes with output
                                    // already begun.
                                    ar << std::int32_t{7};
                                    throw ArchiveException(ArchiveException::Cause::BadFormat,
                                                           "no more");
                                }),
                 ArchiveException);
    EXPECT_EQ(contents(), "old contents");
    EXPECT_EQ(entries(), 1);
}

TEST_F(FileReplace, UnwritableTargetIsAnError) {
    const fs::path taken = dir / "taken";
    // A folder that is not empty cannot be replaced by a file. It counts as one entry beside
    // settings.bin, hence the 2 below.
    fs::create_directories(taken / "inside");
    EXPECT_THROW(storeReplacing(taken, [](Archive& ar) { ar << std::int32_t{7}; }),
                 ArchiveException);
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    EXPECT_EQ(entries(), 2);
    EXPECT_THROW(storeReplacing(dir / "missing" / "x.bin", [](Archive&) {}), ArchiveException);
}

TEST_F(FileReplace, DeleteFileQuietlyIgnoresFailures) {
    lumetra::platform::DeleteFileQuietly(file);
    EXPECT_FALSE(fs::exists(file));
    lumetra::platform::DeleteFileQuietly(file); // already gone
    lumetra::platform::DeleteFileQuietly(dir / "missing" / "x");
}

} // namespace
