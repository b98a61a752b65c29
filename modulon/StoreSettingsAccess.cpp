/*
 * Reads and writes settings as text or raw bytes below one common key. Reads go through Get, which
 * asks the user's hive before the machine's, while writes and deletes touch the user's hive alone.
 * A machine value therefore acts as a default that a user value hides. A read that finds nothing
 * returns an empty result, not an error.
 */
#include "StoreSettingsAccess.h"

#include "SettingsStore.h"

#include <string>
#include <vector>

namespace modulon {
namespace {

using namespace corvane::settings;

// Callers may separate key levels with either slash: "Common/A" becomes
// "Software\Corvane\Common\A".
std::string KeyPath(const CVString& subPath)
{
    std::string path = "Software\\Corvane\\";
    path.append(subPath.CStr(), static_cast<size_t>(subPath.Length()));
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The view borrows the characters of the name, which must outlive it.
std::string_view Name(const CVString& name) { return std::string_view(name.CStr(), static_cast<size_t>(name.Length())); }

// The value's bytes from the first hive that has it.
bool Get(const CVString& subPath, const CVString& valueName, View view, std::vector<uint8_t>& bytes, uint32_t& type)
{
    const std::string key = KeyPath(subPath);
    // Any status other than Ok moves on to the next hive, not just an absent value.
    for (Hive hive : {Hive::User, Hive::Machine})
        if (GetValue(hive, key, Name(valueName), view, &bytes, &type) == Status::Ok)
            return true;
    return false;
}

} // namespace

CVString StoreSettingsAccess::ReadString(const CVString& subPath, const CVString& valueName)
{
    std::vector<uint8_t> bytes;
    uint32_t type = 0;
    if (!Get(subPath, valueName, View::Narrow, bytes, type) || !IsTextType(type))
        return CVString();
    size_t length = 0;
    // Stored text may lack its NUL, so the end of the bytes also ends the scan.
    while (length < bytes.size() && bytes[length] != 0)
        ++length;
    return CVString(reinterpret_cast<const char*>(bytes.data()), length);
}

CVUnicodeString StoreSettingsAccess::ReadStringW(const CVUnicodeString& subPath, const CVUnicodeString& valueName)
{
    std::vector<uint8_t> bytes;
    uint32_t type = 0;
    if (!Get(subPath.ToUtf8(), valueName.ToUtf8(), View::Wide, bytes, type) || !IsTextType(type))
        return CVUnicodeString();
    std::u16string text;
    // Units are put together low byte first, and an odd last byte is dropped: 41 00 42 reads as
    // "A".
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return CVUnicodeString(text.data(), text.size());
}

ByteBuffer StoreSettingsAccess::ReadBinary(const CVString& subPath, const CVString& valueName)
{
    std::vector<uint8_t> bytes;
    uint32_t type = 0;
    ByteBuffer out;
    // The type is not checked here, so a text value comes back as its stored bytes.
    if (Get(subPath, valueName, View::AsStored, bytes, type))
        out.Assign(bytes.data(), bytes.size());
    return out;
}

bool StoreSettingsAccess::WriteString(const CVString& subPath, const CVString& valueName, const CVString& text)
{
    std::string bytes(text.CStr(), static_cast<size_t>(text.Length()));
    // The NUL is stored as part of the value.
    bytes.push_back('\0');
    return SetValue(Hive::User, KeyPath(subPath), Name(valueName), kTypeString, bytes.data(), bytes.size(),
                    TextForm::Narrow) == Status::Ok;
}

bool StoreSettingsAccess::WriteBinary(const CVString& subPath, const CVString& valueName, const ByteBuffer& bytes)
{
    return SetValue(Hive::User, KeyPath(subPath), Name(valueName), kTypeBinary, bytes.data,
                    static_cast<size_t>(bytes.length)) == Status::Ok;
}

bool StoreSettingsAccess::DeleteValue(const CVString& subPath, const CVString& valueName)
{
    // Qualified so that the store's function is called and not this method again.
    return corvane::settings::DeleteValue(Hive::User, KeyPath(subPath), Name(valueName)) == Status::Ok;
}

} // namespace modulon
