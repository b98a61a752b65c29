/*
 * Checks how support-page addresses are put together and how account values are read from the
 * settings. The address tests fill doubles for the manager and its library, then compare the text
 * handed to an opener that records it instead of starting a browser; one test runs the default
 * opener against a copied program. The account tests look at the settings as well as the returned
 * fields, because ReadManagerAccount also writes: it can store an enciphered password and remove
 * the temporary one.
 */
#include "modulon/outward/SupportPage.h"

#include "common/StoredPassword.h"
#include "modulon/outward/tests/OutwardTestDoubles.h"

#include <gtest/gtest.h>

using namespace corvane::modulon;
using namespace corvane::testing::outward;
using corvane::settings::Hive;

namespace {

std::string Str(const CVString& text) { return std::string(text.CStr(), static_cast<size_t>(text.Length())); }

TEST(SupportSlug, BlanksLowerCaseAndEncoding)
{
    struct Case {
        const char* text;
        // The hex digits of an escape stay upper case, so lower-casing must not run over finished
        // escapes: "A/B+C" becomes a%2Fb%2Bc, not a%2fb%2bc.
        const char* slug;
    } cases[] = {
        {"Title Roll", "title-roll"},
        {"Premiere Pro", "premiere-pro"},
        {"4.2.1.7", "4.2.1.7"},
        {"A/B+C", "a%2Fb%2Bc"},
        {"\xC3\x84rger", "%C3%84rger"}, // only ASCII letters change case
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(MakeSupportSlug(c.text)), c.slug) << c.text;
}

class SupportPageTest : public ::testing::Test {
protected:
    TemporarySettings settings;
    TestManager manager;
    TestLibrary library;
    std::vector<std::string> opened;
    // Read when the opener runs, not when page is built, so a test can still change it;
    // OpenSupportPage returns false when the opener does.
    bool openerAnswer = true;
    // Declared last because it is built from the members above, and its opener reaches them
    // through this.
    SupportPage page{manager, settings.access,
                     [this](const CVString& address) {
                         opened.push_back(Str(address));
                         return openerAnswer;
                     },
                     "support.example"};

    void SetUp() override
    {
        // The address is made from these entries: the library key loses its first word and becomes
        // lettrix, index 4 gives title-roll, and a host name is replaced by its family before the
        // slug is made.
        library.effects[4] = "Title Roll";
        manager.libraries["Corvane Lettrix"] = &library;
        manager.hostFamilies["Adobe Premiere Pro CC"] = "Premiere Pro";
    }
};

TEST_F(SupportPageTest, AddressNamesProductVersionEffectHostFamilyAndPage)
{
    manager.storedHostName = "Adobe Premiere Pro CC";
    EXPECT_TRUE(page.OpenSupportPage(nullptr, "Corvane Lettrix", 4, 3, nullptr));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0],
              "http://support.example/support/lettrix/1.0.0/title-roll/premiere-pro?id=3&language=En&platform=Win");
    EXPECT_EQ(library.liveEffects, 0); // the probe effect was released
}

TEST_F(SupportPageTest, VersionFamilyAndEmailVariants)
{
    struct Case {
        const char* what;
        // An effect's own host name comes before the stored one, and openfx is used when both are
        // empty. An empty build gives version 1.0.0.
        std::string build, storedHost, effectHost, email;
        int32_t pageId;
        std::string expected;
    } cases[] = {
        {"product build", "4.2.1.7", "Adobe Premiere Pro CC", "", "", 1,
         "/support/lettrix/4.2.1.7/title-roll/premiere-pro?id=1&language=En&platform=Win"},
        {"unknown host is its own family", "", "My Host 2", "", "", -2,
         "/support/lettrix/1.0.0/title-roll/my-host-2?id=-2&language=En&platform=Win"},
        {"no host at all", "", "", "", "", 0, "/support/lettrix/1.0.0/title-roll/openfx?id=0&language=En&platform=Win"},
        {"effect's own host wins", "", "Adobe Premiere Pro CC", "Vegas", "", 3,
         "/support/lettrix/1.0.0/title-roll/vegas?id=3&language=En&platform=Win"},
        {"email", "", "", "", "first+last@example.com", 3,
         "/support/lettrix/1.0.0/title-roll/openfx?id=3&email=first%2Blast@example.com&language=En&platform=Win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.productBuild = c.build;
        manager.storedHostName = c.storedHost;
        // Nothing removes this value again, so the row with an address must stay last, or later
        // rows would gain an email parameter. The copy widens byte by byte, which is right for
        // ASCII only. In the result the plus becomes %2B, since a plain plus in a query commonly
        // reads as a blank, while @ stays.
        if (!c.email.empty())
            settings.SetWide("Account", "Email", std::u16string(c.email.begin(), c.email.end()));
        auto* effect = c.effectHost.empty() ? nullptr : new TestEffect("caller", {}, c.effectHost);
        opened.clear();
        EXPECT_TRUE(page.OpenSupportPage(effect, "Corvane Lettrix", 4, c.pageId, nullptr));
        if (effect)
            effect->Release();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], "http://support.example" + c.expected);
    }
}

TEST_F(SupportPageTest, LongNamesAreNeverCut)
{
    // Lower-case letters need no encoding, so the slug equals the name and all 600 of them must
    // appear in the address.
    const std::string longName(600, 'x');
    library.effects[9] = longName;
    EXPECT_TRUE(page.OpenSupportPage(nullptr, "Corvane Lettrix", 9, 1, nullptr));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/" + longName + "/openfx?id=1&language=En&platform=Win"), std::string::npos);
}

TEST_F(SupportPageTest, NothingOpensWithoutProductLibraryEffectOrName)
{
    library.effects[5] = ""; // an effect without a name
    struct Case {
        const char* library;
        // The rows fail in turn on a null library name, an empty one, nothing left after the first
        // word, an unknown library, an index with no effect, and an effect with an empty name.
        int32_t index;
    } cases[] = {{nullptr, 4},          {"", 4}, {"Corvane ", 4}, {"Corvane Unknown", 4}, {"Corvane Lettrix", 7},
                 {"Corvane Lettrix", 5}};
    for (const Case& c : cases)
        EXPECT_FALSE(page.OpenSupportPage(nullptr, c.library, c.index, 1, nullptr)) << (c.library ? c.library : "null");
    EXPECT_TRUE(opened.empty());

    openerAnswer = false; // the browser could not be started
    EXPECT_FALSE(page.OpenSupportPage(nullptr, "Corvane Lettrix", 4, 1, nullptr));
}

TEST_F(SupportPageTest, RegisteredEffectsOpenTheirOwnPage)
{
    auto* registered = new TestEffect("Title Roll");
    // The registration leads from the effect to the library name and index that OpenSupportPage
    // takes directly, so the address names the effect at index 4.
    manager.registrations[registered] = {"Corvane Lettrix", 4};
    auto* stranger = new TestEffect("Other");
    EXPECT_FALSE(page.OpenSupportPageForEffect(nullptr, stranger, 1, nullptr));
    EXPECT_FALSE(page.OpenSupportPageForEffect(nullptr, nullptr, 1, nullptr));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(page.OpenSupportPageForEffect(nullptr, registered, 8, nullptr));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/support/lettrix/1.0.0/title-roll/openfx?id=8"), std::string::npos);
    registered->Release();
    stranger->Release();
}

TEST_F(SupportPageTest, DefaultOpenerStartsXdgOpenWithTheAddress)
{
    corvane::testing::TempDir bin;
    corvane::testing::TempDir records;
    // The copy takes the name xdg-open and PATH then holds just its folder, so a real browser
    // launcher is not found. Both variables must be set before the call because the started
    // process inherits them.
    corvane::testing::CopyProgram(FIXTURE_STOWDECK, bin / "xdg-open");
    corvane::testing::ScopedEnv path("PATH", bin.str());
    corvane::testing::ScopedEnv record("FIXTURE_RECORD_DIR", records.str());
    SupportPage browserPage(manager, settings.access);
    EXPECT_TRUE(browserPage.OpenSupportPage(nullptr, "Corvane Lettrix", 4, 2, nullptr));
    // The program runs as a process of its own, so its record may appear after OpenSupportPage has
    // returned.
    const auto found = corvane::testing::WaitForRecords(records.str(), 1);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].arguments.size(), 1u);
    EXPECT_EQ(found[0].arguments[0], "http://" CORVANE_SUPPORT_SITE_HOST
                                     "/support/lettrix/1.0.0/title-roll/openfx?id=2&language=En&platform=Win");
}

class AccountTest : public ::testing::Test {
protected:
    TemporarySettings settings;
    ManagerAccount account;
};

TEST_F(AccountTest, NamesFallBackToTheCommonKeyAndTheFullName)
{
    // The split falls at the last blank, so the first name keeps "Anna Maria". The names are
    // filled in even though the result is false until an e-mail address exists.
    settings.SetWide("Common", "Registration Name", u"Anna Maria Schmidt");
    EXPECT_FALSE(ReadManagerAccount(settings.access, account)); // no e-mail address yet
    EXPECT_EQ(Str(account.firstName), "Anna Maria");
    EXPECT_EQ(Str(account.lastName), "Schmidt");

    settings.SetWide("Common", "Registration Email", u"anna@example.com", Hive::Machine);
    settings.SetWide("Common", "Registration Company", u"Studio");
    EXPECT_TRUE(ReadManagerAccount(settings.access, account));
    EXPECT_EQ(Str(account.email), "anna@example.com");
    EXPECT_EQ(Str(account.company), "Studio");

    // One name under "Account" and the other only under "Common": the full
    // name is not consulted.
    settings.SetWide("Account", "FirstName", u"Jos\u00e9");
    settings.SetWide("Common", "Registration Last Name", u"Ortega");
    EXPECT_TRUE(ReadManagerAccount(settings.access, account));
    EXPECT_EQ(Str(account.firstName), "Jos\xC3\xA9");
    EXPECT_EQ(Str(account.lastName), "Ortega");

    // The address under "Common" is still there, so this shows that "Account" is asked first.
    settings.SetWide("Account", "Email", u"jose@example.com");
    EXPECT_TRUE(ReadManagerAccount(settings.access, account));
    EXPECT_EQ(Str(account.email), "jose@example.com");

    CVString first, last;
    SplitFullName("Cher", first, last);
    EXPECT_EQ(Str(first), "Cher");
    EXPECT_TRUE(last.IsEmpty());
}

TEST_F(AccountTest, TemporaryPasswordIsEncipheredStoredAndRemoved)
{
    // As UTF-8 this password takes 10 bytes, two of them for the umlaut; its enciphered form is
    // expected to take 16.
    settings.SetWide("Account", "TempPassword", u"p\u00e4ss word");
    ReadManagerAccount(settings.access, account);
    EXPECT_EQ(Str(account.password), "p\xC3\xA4ss word");
    const auto stored = settings.Get("Account", "Password");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 16u);
    EXPECT_FALSE(settings.Get("Account", "TempPassword")); // no clear text left behind

    // The temporary value is gone by now, so this read has to decipher the stored one.
    ManagerAccount again;
    ReadManagerAccount(settings.access, again);
    EXPECT_EQ(Str(again.password), "p\xC3\xA4ss word");
}

TEST_F(AccountTest, NoPasswordAtAllStoresTheEmptyOne)
{
    ReadManagerAccount(settings.access, account);
    EXPECT_TRUE(account.password.IsEmpty());
    // With neither value present the read itself stores an enciphered empty password of 8 bytes,
    // which a later read finds and leaves unchanged.
    const auto stored = settings.Get("Account", "Password");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 8u);
    ManagerAccount again;
    ReadManagerAccount(settings.access, again);
    EXPECT_TRUE(again.password.IsEmpty());
    EXPECT_EQ(settings.Get("Account", "Password"), stored); // read, not written again
}

TEST_F(AccountTest, UndecipherablePasswordReadsAsNoneAndIsLeftAlone)
{
    // What the desktop program stores for "no password": an empty wide text.
    settings.SetWide("Account", "Password", u"");
    settings.SetWide("Account", "TempPassword", u"secret");
    ReadManagerAccount(settings.access, account);
    EXPECT_TRUE(account.password.IsEmpty());
    // Two bytes are the lone UTF-16 terminator; a newly enciphered empty password would have taken
    // 8.
    EXPECT_EQ(settings.Get("Account", "Password")->size(), 2u);
    // An existing "Password" decides the matter even when it cannot be deciphered, so the
    // temporary value is neither used nor removed.
    EXPECT_TRUE(settings.Get("Account", "TempPassword"));
}

} // namespace
