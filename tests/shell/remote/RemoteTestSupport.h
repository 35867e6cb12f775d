/*
 * Prepares and removes the socket folder that lets the remote tests run without touching a real
 * session's sockets.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumetra::remote::test {

// Gives each test its own private socket folder as $XDG_RUNTIME_DIR.
class PrivateRuntimeDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array and creates the folder as 0700.
        char pattern[] = "/tmp/lumetra-remote-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        // A failed removal is swallowed instead of throwing.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

} // namespace lumetra::remote::test
