// Helpers of the catalogue and installation-status tests: XML documents from
// text, temporary folders and files.
#pragma once

#include "common/CVString.h"
#include "common/XmlFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::testing::catalogue {

// A parse error fails the test without stopping it: the document is returned all the same and the
// caller goes on with whatever was parsed.
inline TiXmlDocument ParseXml(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.Error()) << document.ErrorDesc() << " in\n" << text;
    return document;
}

// Copies by length, so a NUL inside a string survives into the comparison.
inline std::vector<std::string> Strings(const std::vector<CVString>& list)
{
    std::vector<std::string> out;
    for (const CVString& s : list)
        out.emplace_back(s.CStr(), static_cast<size_t>(s.Length()));
    return out;
}

// Unlike the CVString overload below, this one ends at the first NUL. The temporary UTF-8 string
// lives just long enough for the returned copy to be made.
inline std::string Narrow(const CVUnicodeString& s) { return s.ToUtf8().CStr(); }
inline std::string Narrow(const CVString& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }

// Keys come in the map's own iteration order, so comparing the result also checks the map's
// ordering.
template <typename Map> std::vector<std::string> Keys(const Map& map)
{
    std::vector<std::string> out;
    for (const auto& entry : map)
        out.push_back(Narrow(entry.first));
    return out;
}

inline CVUnicodeString WidePath(const std::filesystem::path& path) { return CVUnicodeString(path.string().c_str()); }

using TempFolder = corvane::testing::TempFolder;

} // namespace corvane::testing::catalogue
