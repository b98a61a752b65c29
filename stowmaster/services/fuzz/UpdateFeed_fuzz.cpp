// Update feeds come from a server as any bytes: read for every kind of host
// and installed version, they give an answer without a crash, and a download
// path is only ever a web address.
#include "common/fuzz/FuzzInput.h"
#include "stowmaster/services/CServerRequest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using corvane::stowmaster::CServerRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    for (const char* family : {"", "Edius", "all"}) {
        for (const CVVersion installed : {CVVersion{}, CVVersion{1, 2, 3, 4}}) {
            const CServerRequest::CheckUpdateRespoce response =
                CServerRequest::ReadUpdateFeed(feed, CVString(family), installed);
            const CVVersion& v = response.version;
            const bool none = v.major == 0 && v.minor == 0 && v.patch == 0 && v.build == 0;
            corvane::testing::fuzzing::Require(!none ||
                                               (response.downloadUrl.IsEmpty() && response.releaseNotes.IsEmpty()));
            corvane::testing::fuzzing::Require(response.downloadUrl.IsEmpty() ||
                                               corvane::stowmaster::IsWebAddress(response.downloadUrl));
        }
    }
    return 0;
}
