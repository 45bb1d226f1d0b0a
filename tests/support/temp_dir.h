// A fresh directory for one test's files, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace orvane::testing {

class TempDir {
public:
    TempDir() {
        std::random_device random;
        // Null when no test is running, for example in set-up shared by a whole suite; the name
        // then falls back to "test".
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "orvane-";
        name += info != nullptr ? info->name() : "test";
        // The random number keeps runs of the same test apart: a test named Reads might get
        // "orvane-Reads-12345".
        name += "-" + std::to_string(random());
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code, remove_all reports a failed removal there instead of throwing, which
        // must not happen out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // The names in the directory, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no specified order, so sorting lets tests compare
        // against a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::byte> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    // Existing content is dropped, and binary mode keeps newline bytes as they are. The stream's
    // destructor flushes and closes the file on return.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvane::testing
