#include "modulon/HostInformation.h"

#include "modulon/CModulon.h"

#include "common/CCritSect.h"

namespace corvane::modulon {

HostRecord CopyHostRecord(const HostInfo& info) noexcept
{
    HostRecord record;
    record.hostName = CVString(info.hostName);
    record.hostNameW = CVUnicodeString(info.hostNameW);
    record.hostValueA = info.hostValueA;
    record.hostValueB = info.hostValueB;
    record.hostValueC = info.hostValueC;
    record.hostValueD = info.hostValueD;
    record.hostValueE = info.hostValueE;
    record.hostText = CVString(info.hostText);
    return record;
}

void FillHostInfo(const HostRecord& record, HostInfo& info) noexcept
{
    info.hostName = record.hostName.CStr();
    info.hostNameW = record.hostNameW.CStr();
    info.hostValueA = record.hostValueA;
    info.hostValueB = record.hostValueB;
    info.hostValueC = record.hostValueC;
    info.hostValueD = record.hostValueD;
    info.hostValueE = record.hostValueE;
    info.hostText = record.hostText.IsEmpty() ? nullptr : record.hostText.Data();
    info.reserved = 0;
}

HostInfo MakeHostInfoRequest() noexcept
{
    HostInfo info{};
    info.size = kHostInfoSize;
    info.hostValueC = -1;
    info.hostValueD = -1;
    info.hostValueE = -1;
    return info;
}

bool CModulon::SetHostInfo(const HostInfo* info)
{
    CCritSectLock guard(&lock);
    if (info == nullptr) {
        host = HostRecord();
    } else if (info->size >= kHostInfoSize) {
        // The given pointers may be the ones GetHostInfo handed out, pointing
        // into the stored texts: everything is copied before any of those
        // texts is replaced. A hostText handed back unchanged so keeps its
        // text, as callers that round-trip the record expect.
        HostRecord updated = CopyHostRecord(*info);
        host = std::move(updated);
    }
    ForwardHostInfoToOutproc();
    return true;
}

bool CModulon::GetHostInfo(HostInfo* info)
{
    CCritSectLock guard(&lock);
    if (info != nullptr && info->size >= kHostInfoSize)
        FillHostInfo(host, *info);
    return true;
}

} // namespace corvane::modulon
