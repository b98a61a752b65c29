/*
 * Gathers effect uses in an ordered map and turns them into tab-separated log lines.
 * RecordEffectUse creates or updates one entry per key, FormatLog renders the entries used often
 * enough, and WriteLog appends that text to the file. Writing does not clear the entries, so a
 * second WriteLog would append the same totals again.
 */
#include "modulon/UsageStore.h"

#include "common/Paths.h"

#include "platform/diag/Boundary.h"

#include <charconv>
#include <cstdio>

namespace corvane::modulon {

namespace {

void AppendField(std::string& line, const CVString& text)
{
    for (int64_t i = 0; i < text.Length(); ++i) {
        const char c = text.Data()[i];
        line.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
    }
    line.push_back('\t');
}

template <typename Number> void AppendNumber(std::string& line, Number value, char end)
{
    // Room for any 64-bit number, which needs at most 20 characters. to_chars adds no NUL, so the
    // length comes from the returned pointer.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
    line.push_back(end);
}

} // namespace

bool operator<(const UsageKey& a, const UsageKey& b) noexcept
{
    if (a.libraryName < b.libraryName)
        return true;
    if (b.libraryName < a.libraryName)
        return false;
    // Compared as unsigned, an index of -1 sorts after 5.
    return static_cast<uint32_t>(a.effectIndex) < static_cast<uint32_t>(b.effectIndex);
}

void UsageStore::RecordEffectUse(UsageSource& source, IVideoEffect* effect, IVideoEffect* registeredEffect,
                                 const EffectUsageDetails* details, int32_t count, int64_t now) noexcept
{
    if (registeredEffect == nullptr)
        return;
    try {
        UsageKey key;
        if (!source.FindRegistration(registeredEffect, key.libraryName, key.effectIndex))
            return;
        const auto found = entries.find(key);
        if (found == entries.end()) {
            UsageEntry entry;
            // Names are fetched only for a new key; later reports keep the first ones.
            entry.effectName = CVString(registeredEffect->GetName());
            entry.hostName = source.EffectHostName(effect);
            entry.firstUse = now;
            entry.lastUse = now;
            entry.count = static_cast<uint32_t>(count);
            if (details != nullptr) {
                // The first details are taken as they are, even when negative. An entry begun
                // without details starts from 0 instead.
                entry.maximumA = details->valueA;
                entry.maximumB = details->valueB;
            }
            // Inserted only when complete, so an exception above leaves the map unchanged.
            entries.emplace(std::move(key), std::move(entry));
            return;
        }
        UsageEntry& entry = found->second;
        entry.lastUse = now;
        entry.count += static_cast<uint32_t>(count);
        if (details != nullptr) {
            if (details->valueA > entry.maximumA)
                entry.maximumA = details->valueA;
            if (details->valueB > entry.maximumB)
                entry.maximumB = details->valueB;
        }
    } catch (...) {
        corvane::diag::ReportCurrentException("UsageStore::RecordEffectUse");
        // Out of memory: the report is lost, the host carries on.
    }
}

std::string UsageStore::FormatLog() const
{
    std::string text;
    for (const auto& [key, entry] : entries) {
        // A count of 10 is left out, 11 is written.
        if (entry.count <= kLoggedCountAbove)
            continue;
        AppendField(text, key.libraryName);
        AppendField(text, entry.effectName);
        AppendField(text, entry.hostName);
        AppendNumber(text, entry.count, '\t');
        AppendNumber(text, entry.maximumA, '\t');
        AppendNumber(text, entry.maximumB, '\t');
        AppendNumber(text, entry.firstUse, '\t');
        // The CR takes the place of the last tab, and the LF below completes the line end.
        AppendNumber(text, entry.lastUse, '\r');
        text.push_back('\n');
    }
    return text;
}

bool UsageStore::WriteLog(const CVUnicodeString& appDataFolder) const noexcept
{
    if (entries.empty())
        return true;
    try {
        if (appDataFolder.IsEmpty())
            return false;
        const CVUnicodeString folder = JoinPath(appDataFolder, u"CorvaneFX", PathSeparatorW());
        if (!CreateDirectoryTree(folder))
            return false;
        // May be empty when no entry is above the limit; the file is still opened, and writing no
        // bytes counts as success.
        const std::string text = FormatLog();
        const CVString path = JoinPath(folder, u"EffectStats.log", PathSeparatorW()).ToUtf8();
        // A link planted under the log's name is not followed.
        std::FILE* file = OpenForAppendNoFollow(path.CStr());
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose comes first so that the file is closed even after a short write. Its result
        // matters too, because buffered bytes may fail only at that point.
        return std::fclose(file) == 0 && written;
    } catch (...) {
        corvane::diag::ReportCurrentException("UsageStore::WriteLog");
        return false;
    }
}

} // namespace corvane::modulon
