// A folder of its own for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Makes a uniquely named directory on construction and deletes the whole tree on destruction, so
// files written below it last only as long as the object. Write and operator/ take names relative
// to that root, while Read takes a full path, such as the one Write returned.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "modulon-test-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern itself, so root can be set only after this call.
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        root = pattern;
    }
    ~TempFolder()
    {
        // With an error_code, a failed removal is not thrown out of the destructor, which would
        // end the process.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return root; }
    std::string operator/(const std::string& name) const { return (root / name).string(); }

    // Writes bytes exactly, creating the folders on the way.
    std::string Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path root;
};
