// Requests to the desktop program: the running instance gets them through
// its marker socket, otherwise a new process of the program is started with
// them as its arguments.
#pragma once

#include "modulon/outward/OutwardServices.h"

#include "modulon/interfaces/ServiceInterfaces.h"

#include <chrono>
#include <vector>

namespace corvane::modulon {

// The desktop program's file name and its marker's title.
inline constexpr const char16_t* kStowdeckProgramName = u"Stowmaster64";
inline constexpr const char* kStowdeckMarkerTitle = "{D416E74F-7EED-470f-A344-93BC7A1C366B}/1.0";

// Each argument is one complete switch ("/family:\"Corvane Lettrix\"").
using StowdeckArguments = std::vector<CVUnicodeString>;

// The value with every double quote turned into an apostrophe, enclosed in
// double quotes. Never cut.
CVUnicodeString QuoteArgument(const CVUnicodeString& value);

// Every argument followed by one blank: what the running instance receives.
CVUnicodeString MakeArgumentText(const StowdeckArguments& arguments);

struct LaunchTimeouts {
    // How long a running instance may take to open its marker.
    std::chrono::milliseconds idleWait{3000};
    // How long the instance may take to answer a request.
    std::chrono::milliseconds message{2000};
};

class StowdeckLauncher {
public:
    StowdeckLauncher(ManagerAccess& manager, SettingsAccess& settings, LaunchTimeouts timeouts = {});

    // Beside the manager library when it is there, else in the common
    // installation folder (whether or not it exists there); empty without
    // that folder.
    CVUnicodeString FindStowdeckProgram();

    // True when a new process was started; false when the running instance
    // took the request or nothing could be done.
    bool LaunchStowdeck(const StowdeckArguments& arguments);

    // "/features:" and "/content:" of the effect, when it has them.
    void AppendFeatureArguments(IVideoEffect* effect, StowdeckArguments& arguments);

    // The product information page; true when a new process was started.
    bool ShowInfo(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved, uint32_t flags);
    bool ShowInfoForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved, uint32_t flags);

    // The arguments ShowInfo sends.
    StowdeckArguments MakeInfoArguments(IVideoEffect* effect, const char* libraryName, uint32_t flags);

    // From the program file's version resource; 0.0.0 without one.
    ProductVersion GetStowdeckVersion();

private:
    ManagerAccess& manager;
    SettingsAccess& settings;
    LaunchTimeouts timeouts;
};

} // namespace corvane::modulon
