// Language string tables: one family's language file, loaded into a TinyXML
// document and answered through ILangXMLParser and IMultiLingual. Both views
// belong to one reference-counted object; while it lives it keeps the
// manager library loaded.
#pragma once

#include "modulon/interfaces/ServiceInterfaces.h"
#include "common/CVString.h"
#include "common/DLLDependentObject.h"

#include <atomic>
#include <cstdint>
#include <memory>

class TiXmlDocument;

namespace corvane::modulon {

class LangXMLParser final : public DLLDependentObject, public ILangXMLParser, public IMultiLingual {
public:
    // Reference count 1, empty document.
    LangXMLParser();
    LangXMLParser(const LangXMLParser&) = delete;
    LangXMLParser& operator=(const LangXMLParser&) = delete;

    ILangXMLParser* AsParser() noexcept { return this; }
    IMultiLingual* AsMultiLingual() noexcept { return this; }

    // IUnknown, answered alike by both views.
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // ILangXMLParser
    bool Parse(const char* xml) override;
    bool Load(const char16_t* path) override;

    // ILangXMLParser and IMultiLingual
    uint32_t GetEffectText(const char* language, int32_t kind, const char* effectName, const char* name,
                           const char* subName, char16_t* destination, uint32_t size) override;
    uint32_t GetDialogText(const char* language, uint32_t section, const char* item, char16_t* destination,
                           uint32_t size) override;
    const char* GetForcedLanguage() override;
    bool GetUIScale(UIScaleRecord* scale) override;

private:
    ~LangXMLParser() override;

    std::unique_ptr<TiXmlDocument> document;
    std::atomic<int32_t> refCount{1};
};

// The buffer protocol of the text lookups, for a text that was found:
// size 0 answers the length in UTF-16 units plus one; a size up to
// 0x7FFFFFFF with a destination gets a NUL first, then at most size - 1 units
// and a NUL, and answers the units copied; a null destination or a larger
// size answers 0 and writes nothing.
uint32_t CopyLanguageText(const CVUnicodeString& text, char16_t* destination, uint32_t size) noexcept;

// The language file of a family: the family name without blanks, "Lang_",
// the language code ("en" when null or empty) and ".xml". Empty when the
// family or the code holds a path separator or "..", so that no name can
// reach outside the folder it is looked for in.
CVString LanguageFileName(const char* familyName, const char* language) noexcept;

// Where a family's language file is looked for; the manager answers from its
// loaded effect libraries and the settings store. Both take the family name
// as the caller gave it (blanks kept) and answer a folder, or empty.
class LanguageFileLocator {
public:
    // The folder of the loaded effect library whose name equals the family.
    virtual CVUnicodeString LoadedLibraryFolder(const CVString& familyName) = 0;
    // The family's "Install Path 64" ("Common"'s for an empty family);
    // empty when it is unset or relative.
    virtual CVUnicodeString FamilyInstallFolder(const CVString& familyName) = 0;

protected:
    ~LanguageFileLocator() = default;
};

// A new language table with one reference: the family's language file from
// the first folder that has one, or an empty table. Never null unless memory
// runs out.
IMultiLingual* CreateLanguageTable(const char* familyName, const char* language, LanguageFileLocator& locator) noexcept;

} // namespace corvane::modulon
