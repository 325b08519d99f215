#pragma once
// Test fixture base for every test that reads an image file: images registered with Watch
// are hashed at once and hashed again when the test ends; any change fails the test.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

class CImageTest : public ::testing::Test {
protected:
    // Records the image's SHA-256; returns `path` for convenience.
    const std::string& Watch(const std::string& path);
    void TearDown() override;

    CTempDir m_dir;

private:
    std::vector<std::pair<std::string, std::string>> m_watched;  // path, SHA-256
};
