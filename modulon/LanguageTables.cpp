// Language string tables for effects and their user interfaces.
#include "modulon/CModulon.h"

#include "common/Bundles.h"
#include "common/CCritSect.h"
#include "common/Paths.h"
#include "modulon/LangXMLParser.h"

namespace corvane::modulon {

namespace {

class ManagerLanguageFiles final : public LanguageFileLocator {
public:
    explicit ManagerLanguageFiles(CModulon& owner) : manager(owner) {}
    CVUnicodeString LoadedLibraryFolder(const CVString& familyName) override
    {
        return manager.LoadedLibraryFolder(familyName);
    }
    CVUnicodeString FamilyInstallFolder(const CVString& familyName) override
    {
        const CVUnicodeString subPath = familyName.IsEmpty() ? CVUnicodeString(u"Common") : familyName.ToWide();
        return ReadInstallFolder(subPath);
    }

private:
    CModulon& manager;
};

} // namespace

IMultiLingual* CModulon::CreateMultiLingual(const char* familyName, const char* language)
{
    // The locator is a local that refers to this manager, so it serves only during the call below
    // and must not be kept by the table.
    ManagerLanguageFiles locator(*this);
    return CreateLanguageTable(familyName, language, locator);
}

CVUnicodeString CModulon::LoadedLibraryFolder(const CVString& libraryName)
{
    // Held while the records are walked; the folder is returned by value, so the caller needs no
    // lock to use it.
    CCritSectLock guard(&lock);
    for (const EffectLibraryRecord& record : libraries) {
        // The first record with the name settles the answer: if it holds no module the result is
        // empty, and later records are not looked at.
        if (record.name == libraryName)
            return record.module ? GetDirectoryPart(record.path) : CVUnicodeString();
    }
    return CVUnicodeString();
}

} // namespace corvane::modulon
