// Usage statistics of effects: uses counted per library and effect index in
// memory, appended to "EffectStats.log" when the manager goes away. The
// store takes no lock; the manager calls it under its own lock.
#pragma once

#include "modulon/interfaces/ServiceInterfaces.h"
#include "common/CVString.h"

#include <cstdint>
#include <map>
#include <string>

namespace corvane::modulon {

struct UsageKey {
    CVString libraryName;
    int32_t effectIndex = 0;
};

// Library names in the string order of the system (the longer first), then
// effect indexes as unsigned numbers.
bool operator<(const UsageKey& a, const UsageKey& b) noexcept;

struct UsageEntry {
    CVString effectName;
    CVString hostName;
    int64_t firstUse = 0; // seconds since 1970-01-01 UTC
    int64_t lastUse = 0;
    uint32_t count = 0;
    int32_t maximumA = 0;
    int32_t maximumB = 0;
};

// What a use report needs from the manager: the registration of the effect
// it created, and the names of a new entry.
class UsageSource {
public:
    // The library name and index under which the manager registered the
    // effect; false for an effect it did not create.
    virtual bool FindRegistration(IVideoEffect* registeredEffect, CVString& libraryName, int32_t& effectIndex) = 0;
    // The host name recorded for a new entry.
    virtual CVString EffectHostName(IVideoEffect* effect) = 0;

protected:
    ~UsageSource() = default;
};

class UsageStore {
public:
    // Entries whose count is above this are written to the log.
    static constexpr uint32_t kLoggedCountAbove = 10;

    // ITelemetryCollection::RecordEffectUse at the time `now`: adds `count`
    // uses to the entry of the registered effect, keeping the larger values
    // of the details; the names of a new entry come from the registered
    // effect and from `source`. Reports for effects the manager did not
    // create are ignored.
    void RecordEffectUse(UsageSource& source, IVideoEffect* effect, IVideoEffect* registeredEffect,
                         const EffectUsageDetails* details, int32_t count, int64_t now) noexcept;

    bool IsEmpty() const noexcept { return entries.empty(); }
    const std::map<UsageKey, UsageEntry>& Entries() const noexcept { return entries; }

    // The log lines of the entries above kLoggedCountAbove, in key order, each
    // ended by CR LF. A TAB, CR or LF inside a name is written as a blank so
    // that a name can neither add a field nor start a line.
    std::string FormatLog() const;

    // Appends the log lines to "EffectStats.log" in the folder "CorvaneFX" of
    // the application-data folder, creating the folders; nothing happens
    // (no folder, no file) when there are no entries. False when the file
    // could not be written.
    bool WriteLog(const CVUnicodeString& appDataFolder) const noexcept;

private:
    std::map<UsageKey, UsageEntry> entries;
};

} // namespace corvane::modulon
