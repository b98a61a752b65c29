// The manager's copy of what a host adapter told it about its application.
#pragma once

#include "common/CVString.h"

#include "modulon/interfaces/ServiceInterfaces.h"

#include <cstdint>

namespace corvane::modulon {

struct HostRecord {
    CVString hostName;
    CVUnicodeString hostNameW;
    int32_t hostValueA = 0;
    int32_t hostValueB = 0;
    int32_t hostValueC = 0;
    int32_t hostValueD = 0;
    int32_t hostValueE = 0;
    CVString hostText;
};

// A copy of every text and value of a record of kHostInfoSize bytes or more;
// null pointers give empty texts. The copy owns its texts, so it may be taken
// from a record that points into the texts of the record it will replace.
HostRecord CopyHostRecord(const HostInfo& info) noexcept;

// Fills the texts and values of `info` from the record: the names point to the
// stored texts (an empty text, never null), hostText to the stored text or
// null when it is empty, reserved is 0, size is left as it is. The pointers
// live as long as the record's texts are not replaced.
void FillHostInfo(const HostRecord& record, HostInfo& info) noexcept;

// A record prepared the way callers ask for host information: size 56, the
// three values that callers preset to -1, everything else 0.
HostInfo MakeHostInfoRequest() noexcept;

} // namespace corvane::modulon
