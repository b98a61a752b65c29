// Helpers of the catalogue and installation-status tests: XML documents from
// text, temporary folders and files.
#pragma once

#include "common/CVString.h"
#include "common/XmlFile.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace catalogue_test {

inline TiXmlDocument ParseXml(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.Error()) << document.ErrorDesc() << " in\n" << text;
    return document;
}

inline std::vector<std::string> Strings(const std::vector<CVString>& list)
{
    std::vector<std::string> out;
    for (const CVString& s : list)
        out.emplace_back(s.CStr(), static_cast<size_t>(s.Length()));
    return out;
}

inline std::string Narrow(const CVUnicodeString& s) { return s.ToUtf8().CStr(); }
inline std::string Narrow(const CVString& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }

template <typename Map>
std::vector<std::string> Keys(const Map& map)
{
    std::vector<std::string> out;
    for (const auto& entry : map)
        out.push_back(Narrow(entry.first));
    return out;
}

inline CVUnicodeString WidePath(const std::filesystem::path& path) { return CVUnicodeString(path.string().c_str()); }

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-catalogue-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path Write(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path path_;
};

} // namespace catalogue_test
