// corvane-reg: reads and writes the settings store from the command line, in
// place of a registry editor (installers set "Install Path 64" with it).

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/SettingsStore.h"
#include "platform/settings/TextCodec.h"
#include "platform/text/Utf.h"

namespace {

using namespace corvane::settings;

constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

constexpr const char* kHelp = R"(Usage: corvane-reg [--user | --machine] COMMAND ARGUMENTS...

Reads and writes the Corvane settings, which take the place of the registry.
Key paths are separated by backslashes (or slashes) below the root of the
chosen settings, for example "Software\Corvane\Common"; quote them for the
shell. A path may also begin with the registry's root, HKEY_CURRENT_USER\
(HKCU\) or HKEY_LOCAL_MACHINE\ (HKLM\), which then chooses the settings;
the registry's other roots are refused.
Names of keys and values ignore the case of ASCII letters. "" as the value
name addresses the key's default value.

Commands:
  get KEY NAME              print a value
  set KEY NAME TYPE DATA    write a value, creating the missing keys; TYPE is
                              string  UTF-8 text (stored as UTF-16 with its terminator)
                              binary  bytes in hexadecimal, e.g. 0a1bff or "0a 1b ff";
                                      @FILE takes the bytes of FILE, - those of
                                      standard input (any size up to 64 MiB)
                              dword   a number 0 to 4294967295, decimal or 0x...
  delete KEY NAME           delete a value
  delete-key KEY            delete a key with all its sub-keys and values
  list [KEY] [-r]           list the values and sub-keys of a key (default: the
                            root); -r lists the sub-keys' contents too. Line
                            breaks and other control characters in names and
                            data are shown escaped (\n, \t, \x01)

Options:
  --user      the current user's settings (the default)
  --machine   the machine's settings, shared by all users; only the
              administrator can change them
  -h, --help  show this text

Files: $CORVANE_SETTINGS_USER, else ${XDG_CONFIG_HOME:-$HOME/.config}/Corvane/settings.db;
       $CORVANE_SETTINGS_MACHINE, else /etc/Corvane/settings.db.

Exit status: 0 done, 1 the key or value does not exist, 2 bad usage,
3 the settings could not be read or written (for example access denied).

Examples:
  corvane-reg --machine set 'Software\Corvane\Common' 'Install Path 64' string /opt/Corvane/Common
  corvane-reg set 'Software\Corvane\Stowmaster' DynamicLog string yes
  corvane-reg get 'Software\Corvane\Common' 'Install Path 64'
  corvane-reg get 'HKEY_LOCAL_MACHINE\Software\Corvane\Common' 'Install Path 64'
  corvane-reg set Software/Corvane/Tessway Blob binary @blob.bin
  corvane-reg list 'Software\Corvane' -r
)";

int Usage(const std::string& message)
{
    std::fprintf(stderr, "corvane-reg: %s\nTry 'corvane-reg --help'.\n", message.c_str());
    return kExitUsage;
}

int StoreError(Status status, const std::string& what)
{
    if (status == Status::NotFound) {
        std::fprintf(stderr, "corvane-reg: %s: not found\n", what.c_str());
        return kExitNotFound;
    }
    if (status == Status::InvalidArgument)
        return Usage(what + ": " + LastErrorText());
    std::string detail = LastErrorText();
    std::fprintf(stderr, "corvane-reg: %s: %s%s%s\n", what.c_str(), StatusText(status), detail.empty() ? "" : ": ",
                 detail.c_str());
    return kExitFailed;
}

const char* TypeName(uint32_t type)
{
    switch (type) {
    case kTypeNone: return "REG_NONE";
    case kTypeString: return "REG_SZ";
    case kTypeExpandString: return "REG_EXPAND_SZ";
    case kTypeBinary: return "REG_BINARY";
    case kTypeDword: return "REG_DWORD";
    case kTypeMultiString: return "REG_MULTI_SZ";
    default: return nullptr;
    }
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Text types arrive as UTF-8 (narrow view); other types as stored. The
// strings of a multi-string value are joined by separator.
std::string Display(uint32_t type, const std::vector<uint8_t>& data, const std::string& separator = "\n")
{
    std::string bytes(data.begin(), data.end());
    if (type == kTypeString || type == kTypeExpandString)
        return bytes.substr(0, bytes.find('\0'));
    if (type == kTypeMultiString) {
        std::string out;
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find('\0', start);
            if (end == std::string::npos)
                end = bytes.size();
            if (end == start)
                break; // the empty string ends the list
            if (start != 0)
                out += separator;
            out += bytes.substr(start, end - start);
            start = end + 1;
        }
        return out;
    }
    if (type == kTypeDword && data.size() == 4) {
        uint32_t value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
        return std::to_string(value);
    }
    return Hex(data);
}

bool ParseHex(std::string_view text, std::vector<uint8_t>* out)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    out->clear();
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == ' ' || c == ',' || c == ':') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            return false;
        int high = digit(c), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<uint8_t>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool ParseDword(std::string_view text, uint32_t* value)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Control characters made visible, so that one entry stays on one line.
std::string Escaped(std::string_view text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char ch : text) {
        switch (ch) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch < 0x20 || ch == 0x7F) {
                out += "\\x";
                out += kDigits[ch >> 4];
                out += kDigits[ch & 15];
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    return out;
}

// The bytes of a binary value given as @FILE or - (standard input).
bool ReadBytes(const std::string& source, std::vector<uint8_t>* out, std::string* error)
{
    bool standardInput = source == "-";
    std::string path = standardInput ? std::string() : source.substr(1);
    if (!standardInput && path.empty()) {
        *error = "@ must be followed by a file name";
        return false;
    }
    FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    out->clear();
    uint8_t chunk[65536];
    bool ok = true;
    while (true) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (out->size() + got > kMaxValueSize) {
            *error = (standardInput ? std::string("standard input") : path) +
                     " holds more than 64 MiB, the largest value the settings take";
            ok = false;
            break;
        }
        out->insert(out->end(), chunk, chunk + got);
        if (got < sizeof chunk) {
            if (std::ferror(file)) {
                *error = "cannot read " + (standardInput ? std::string("standard input") : path) + ": " +
                         std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    if (!standardInput)
        std::fclose(file);
    return ok;
}

bool SameAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// A key path as a user of the registry editor writes it: "/" separates like
// "\", and a leading root (after an optional "Computer\") names the hive.
// Returns an error message, or empty with *key rewritten and *named set when
// the path named a hive.
std::string NormalizeKey(std::string* key, int* named)
{
    for (char& ch : *key)
        if (ch == '/')
            ch = '\\';
    std::string_view path = *key;
    auto first = [&] { return path.substr(0, path.find('\\')); };
    auto dropFirst = [&] {
        size_t slash = path.find('\\');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    };
    if (SameAscii(first(), "Computer") && path.find('\\') != std::string_view::npos)
        dropFirst();
    std::string_view root = first();
    *named = -1;
    // The registry's other roots, by their short names.
    static const char* const kOtherRoots[] = {"HKCR", "HKU", "HKCC", "HKPD", "HKDD", "HKCULS", "HKPT", "HKPN"};
    bool otherRoot = root.size() >= 5 && SameAscii(root.substr(0, 5), "HKEY_");
    for (const char* other : kOtherRoots)
        otherRoot = otherRoot || SameAscii(root, other);
    if (SameAscii(root, "HKEY_CURRENT_USER") || SameAscii(root, "HKCU")) {
        *named = static_cast<int>(Hive::User);
    } else if (SameAscii(root, "HKEY_LOCAL_MACHINE") || SameAscii(root, "HKLM")) {
        *named = static_cast<int>(Hive::Machine);
    } else if (otherRoot) {
        return "there is no " + std::string(root) +
               " here: only HKEY_CURRENT_USER (HKCU, --user) and HKEY_LOCAL_MACHINE (HKLM, --machine)";
    }
    if (*named >= 0)
        dropFirst();
    if (!path.empty() && path.front() == '\\')
        return "key path " + *key + " begins with a separator; key paths start below the root, e.g. Software\\Corvane";
    *key = std::string(path);
    return {};
}

// A key and a value as the user asked for them, for messages: the key as
// given on the command line, and words for the empty names.
std::string KeyShown(const std::string& asked) { return asked.empty() ? std::string("the root key") : asked; }

std::string ValueShown(const std::string& askedKey, const std::string& name)
{
    if (name.empty())
        return "the default value of " + KeyShown(askedKey);
    return KeyShown(askedKey) + " \"" + name + "\"";
}

int Get(Hive hive, const std::string& key, const std::string& name, const std::string& asked)
{
    std::vector<uint8_t> data;
    uint32_t type = kTypeNone;
    Status status = GetValue(hive, key, name, View::Narrow, &data, &type);
    if (status != Status::Ok)
        return StoreError(status, ValueShown(asked, name));
    std::printf("%s\n", Display(type, data).c_str());
    return kExitOk;
}

int Set(Hive hive, const std::string& key, const std::string& name, const std::string& type, const std::string& text,
        const std::string& asked)
{
    Status status;
    if (type == "string") {
        // Text that is not UTF-8 would be stored with replacement characters
        // in place of what was given.
        if (!Common::IsWellFormedUtf8(text.data(), text.size()))
            return Usage("the string value is not UTF-8 text; give bytes as a binary value");
        // Stored as UTF-16 with its terminator, as the registry holds text; both
        // narrow and wide readers get it.
        std::vector<uint8_t> utf16 = corvane::settings::detail::Utf8ToUtf16LeBytes(
            reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
        status = SetValue(hive, key, name, kTypeString, utf16.data(), utf16.size(), TextForm::Wide);
    } else if (type == "binary") {
        std::vector<uint8_t> bytes;
        if (text == "-" || (!text.empty() && text[0] == '@')) {
            std::string error;
            if (!ReadBytes(text, &bytes, &error))
                return Usage(error);
        } else if (!ParseHex(text, &bytes)) {
            return Usage("not hexadecimal bytes: " + text);
        }
        status = SetValue(hive, key, name, kTypeBinary, bytes.data(), bytes.size());
    } else if (type == "dword") {
        uint32_t value = 0;
        if (!ParseDword(text, &value))
            return Usage("not a number from 0 to 4294967295: " + text);
        uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        status = SetValue(hive, key, name, kTypeDword, bytes, sizeof bytes);
    } else {
        return Usage("unknown type '" + type + "' (string, binary or dword)");
    }
    return status == Status::Ok ? kExitOk : StoreError(status, ValueShown(asked, name));
}

int List(Hive hive, const std::string& key, bool recursive)
{
    std::vector<ValueEntry> values;
    Status status = ListValues(hive, key, &values);
    // Settings nobody has written yet have an empty root.
    if (status == Status::NotFound && key.empty()) {
        std::printf("[]\n");
        return kExitOk;
    }
    if (status != Status::Ok)
        return StoreError(status, key.empty() ? std::string("the root key") : key);
    std::vector<std::string> subkeys;
    status = ListSubkeys(hive, key, &subkeys);
    if (status != Status::Ok)
        return StoreError(status, key);
    std::printf("[%s]\n", Escaped(key).c_str());
    for (const ValueEntry& value : values) {
        std::vector<uint8_t> shown = value.data;
        if (IsTextType(value.type))
            GetValue(hive, key, value.name, View::Narrow, &shown);
        const char* typeName = TypeName(value.type);
        std::string typeText = typeName != nullptr ? typeName : "type " + std::to_string(value.type);
        std::string text;
        if (value.type == kTypeMultiString) {
            // The strings of a list are shown one blank apart.
            std::string joined = Display(value.type, shown, std::string(1, '\0'));
            for (size_t start = 0; start <= joined.size();) {
                size_t end = std::min(joined.find('\0', start), joined.size());
                if (start != 0)
                    text += ' ';
                text += Escaped(std::string_view(joined).substr(start, end - start));
                start = end + 1;
            }
        } else {
            text = Escaped(Display(value.type, shown));
        }
        std::printf("  %s  %s  %s\n", value.name.empty() ? "(default)" : Escaped(value.name).c_str(), typeText.c_str(),
                    text.c_str());
    }
    for (const std::string& subkey : subkeys) {
        std::string path = key.empty() ? subkey : key + "\\" + subkey;
        if (recursive) {
            int result = List(hive, path, true);
            if (result != kExitOk)
                return result;
        } else {
            std::printf("  %s\\\n", Escaped(subkey).c_str());
        }
    }
    return kExitOk;
}

int Run(int argc, char** argv)
{
    Hive hive = Hive::User;
    bool hiveChosen = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string_view option = argv[i];
        if (option == "-h" || option == "--help") {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (option == "--user") {
            hive = Hive::User;
            hiveChosen = true;
        } else if (option == "--machine") {
            hive = Hive::Machine;
            hiveChosen = true;
        } else {
            return Usage("unknown option " + std::string(option));
        }
    }
    if (i >= argc)
        return Usage("no command given");
    std::string command = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);
    auto expect = [&](size_t count) { return args.size() == count; };
    // Maps a registry-style key path; false (with a message) when it cannot be.
    std::string keyError;
    auto mapKey = [&](std::string* path) {
        int named = -1;
        keyError = NormalizeKey(path, &named);
        if (!keyError.empty())
            return false;
        if (named >= 0) {
            Hive wanted = static_cast<Hive>(named);
            if (hiveChosen && wanted != hive) {
                keyError = "the key path names " +
                           std::string(wanted == Hive::User ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE") + " but " +
                           (hive == Hive::User ? "--user" : "--machine") + " was given";
                return false;
            }
            hive = wanted;
        }
        return true;
    };

    // The key as the user gave it, for messages.
    const std::string asked = args.empty() ? std::string() : args[0];
    if (command == "get") {
        if (!expect(2))
            return Usage("get takes KEY NAME");
        if (!mapKey(&args[0]))
            return Usage(keyError);
        return Get(hive, args[0], args[1], asked);
    }
    if (command == "set") {
        if (!expect(4))
            return Usage("set takes KEY NAME TYPE DATA");
        if (!mapKey(&args[0]))
            return Usage(keyError);
        return Set(hive, args[0], args[1], args[2], args[3], asked);
    }
    if (command == "delete") {
        if (!expect(2))
            return Usage("delete takes KEY NAME (delete-key removes a whole key)");
        if (!mapKey(&args[0]))
            return Usage(keyError);
        Status status = DeleteValue(hive, args[0], args[1]);
        return status == Status::Ok ? kExitOk : StoreError(status, ValueShown(asked, args[1]));
    }
    if (command == "delete-key") {
        if (!expect(1))
            return Usage("delete-key takes KEY");
        if (!mapKey(&args[0]))
            return Usage(keyError);
        Status status = DeleteKey(hive, args[0]);
        return status == Status::Ok ? kExitOk : StoreError(status, KeyShown(asked));
    }
    if (command == "list") {
        bool recursive = false;
        std::string listKey;
        bool haveKey = false;
        for (const std::string& arg : args) {
            if (arg == "-r" || arg == "--recursive") {
                recursive = true;
            } else if (!haveKey) {
                listKey = arg;
                haveKey = true;
            } else {
                return Usage("list takes [KEY] [-r]");
            }
        }
        if (!mapKey(&listKey))
            return Usage(keyError);
        return List(hive, listKey, recursive);
    }
    return Usage("unknown command '" + command + "'");
}

} // namespace

int main(int argc, char** argv)
{
    int result = Run(argc, argv);
    // Moves what this run wrote from the write-ahead log into the hive file.
    CloseAll();
    return result;
}
