// A folder of its own for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace corvane::testing {

// Makes a fresh folder "<temp>/<prefix>-XXXXXX" and answers its canonical
// path, so tests may compare it with the paths the code under test resolves;
// the caller removes it.
inline std::filesystem::path MakeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return std::filesystem::canonical(pattern);
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes exactly, replacing what was there.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "corvane-test") : root(MakeTempFolder(prefix)), text(root.string())
    {
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return root; }
    const std::string& str() const { return text; }
    std::string operator/(const std::string& name) const { return (root / name).string(); }

    // A folder below this one, created with its parents.
    std::string Sub(const std::string& relative) const
    {
        const std::filesystem::path folder = root / relative;
        std::filesystem::create_directories(folder);
        return folder.string();
    }

    // Writes bytes exactly, creating the folders on the way.
    std::filesystem::path Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path file = root / relative;
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file, bytes);
        return file;
    }

private:
    std::filesystem::path root;
    std::string text;
};

} // namespace corvane::testing
