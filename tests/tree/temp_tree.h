// A fresh directory for one test below the system's temporary directory, removed with
// everything in it when the test ends. Files are written through the standard library, never
// through the layer under test. Paths are UTF-8 text, as the layer under test takes them; they
// are converted explicitly because a narrow path means the ANSI code page on Windows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace pelk::testing {

inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

class TempTree {
public:
    TempTree() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("pelk-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                root_ = utf8_text(candidate);
                return;
            }
        }
        ADD_FAILURE() << "no temporary directory could be created";
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }

    // The native path of a "/"-separated relative path below the root.
    std::string path(std::string_view relative) const {
        return utf8_text(utf8_path(root_) / utf8_path(relative).make_preferred());
    }

    // Writes a file, creating its parent directories; returns its path.
    std::string write(std::string_view relative, std::string_view content = {}) const {
        const std::filesystem::path file = utf8_path(path(relative));
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        EXPECT_TRUE(out.good()) << path(relative);
        return path(relative);
    }

    std::string make_directory(std::string_view relative) const {
        std::filesystem::create_directories(utf8_path(path(relative)));
        return path(relative);
    }

    std::string read(std::string_view relative) const {
        std::ifstream in(utf8_path(path(relative)), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    bool exists(std::string_view relative) const {
        return std::filesystem::exists(std::filesystem::symlink_status(utf8_path(path(relative))));
    }

private:
    std::string root_;
};

}  // namespace pelk::testing
