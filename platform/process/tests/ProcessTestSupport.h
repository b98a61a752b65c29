// Short temporary folders, environment scopes and the fixture program's records.
#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// A short prefix: marker sockets live below it and their paths are bounded.
class TempDir : public TempFolder {
public:
    TempDir() : TempFolder("cvtest") {}
};

struct FixtureRecord {
    int pid = 0;
    std::vector<std::string> arguments;
    std::vector<int> descriptors;
    std::map<std::string, std::string> fields;
};

inline std::vector<FixtureRecord> ReadRecords(const std::string& folder)
{
    std::vector<FixtureRecord> records;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt")
            continue;
        FixtureRecord record;
        record.pid = std::atoi(entry.path().stem().c_str());
        std::ifstream in(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            const std::string key = line.substr(0, tab);
            const std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
            if (key == "arg")
                record.arguments.push_back(value);
            else if (key == "fd")
                record.descriptors.push_back(std::atoi(value.c_str()));
            else
                record.fields[key] = value;
        }
        records.push_back(record);
    }
    return records;
}

// Waits until the folder holds count records (or the time is up).
inline std::vector<FixtureRecord> WaitForRecords(const std::string& folder, size_t count,
                                                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<FixtureRecord> records = ReadRecords(folder);
        if (records.size() >= count || std::chrono::steady_clock::now() > end)
            return records;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline bool WaitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Copies the fixture program to path (executable).
inline void CopyProgram(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

} // namespace corvane::testing
