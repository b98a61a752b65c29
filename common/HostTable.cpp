#include "common/HostTable.h"

namespace {

constexpr HostEntry kHosts[kHostTableSize] = {
    {"PelgrinStandalone", "Pelgrin", "Pelgrin"},
    {"BrookcastStandalone", "Brookcast", "Brookcast"},
    {"LettrixLiveStandalone", "LettrixLive", "LettrixLive"},
    {"LettrixADDStandalone", "LettrixADD", "LettrixADD"},
    {"LettrixStandalone", "Lettrix", "Lettrix"},
    {"Avid Media Composer", "Media Composer", "Avid"},
    {"Adobe Premiere Pro", "Premiere Pro", "Premiere Pro"},
    {"Adobe After Effects", "Premiere Pro", "After Effects"},
    {"Sony Vegas Pro", "OpenFX", "Vegas Pro"},
    {"Apple Final Cut Pro X", "Final Cut Pro X", "Final Cut"},
    {"Apple Motion", "Final Cut Pro X", "Motion"},
    {"Grass Valley EDIUS", "Edius", "EDIUS"},
    {"Sony Vegas Movie Studio", "OpenFX", "Movie Studio"},
    {"Adobe Premiere Elements", "Premiere Pro", "Premiere Elements"},
    {"MAGIX Movie Edit Pro", "Magix", "MAGIX"},
    {"Assimilate SCRATCH", "OpenFX", "SCRATCH"},
    {"Autodesk Toxik", "OpenFX", "Toxik"},
    {"Blackmagic Design DaVinci Resolve", "OpenFX", "Resolve"},
    {"China Digital Video DX / EX", "OpenFX", "China Digital"},
    {"Blackmagic Design Fusion", "OpenFX", "Fusion"},
    {"FilmLight Baselight", "OpenFX", "Baselight"},
    {"FXHome HitFilm", "OpenFX", "HitFilm"},
    {"Digital Vision Nucoda", "OpenFX", "Nucoda"},
    {"Digital Vision Phoenix", "OpenFX", "Phoenix"},
    {"The Foundry Nuke", "OpenFX", "Nuke"},
    {"Diamant-Film DustBuster+", "OpenFX", "DustBuster"},
    {"SGO Mamba", "OpenFX", "Mamba"},
    {"SGO Mistika", "OpenFX", "Mistika"},
    {"Wirecast", "OpenFX", "Wirecast"},
    {"Sony Catalyst", "OpenFX", "Catalyst"},
};

} // namespace

const HostEntry (&HostTable() noexcept)[kHostTableSize] { return kHosts; }

const HostEntry* FindHostEntry(const CVString& hostName) noexcept
{
    if (hostName.IsEmpty())
        return nullptr;
    for (const HostEntry& entry : kHosts) {
        for (const CVString& key : SplitString(CVString(entry.keys), CVString(";")))
            if (hostName.FindNoCase(key) != CVString::npos)
                return &entry;
    }
    return nullptr;
}
