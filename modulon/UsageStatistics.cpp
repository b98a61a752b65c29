// Usage statistics. Nothing is counted yet, so nothing is written when the
// manager goes away.
#include "modulon/CModulon.h"

void CModulon::RecordEffectUse(IVideoEffect* /*effect*/, IVideoEffect* /*registeredEffect*/,
                               const EffectUsageDetails* /*details*/, int32_t /*count*/)
{
}

void CModulon::Flush() {}

void CModulon::WriteUsageStatistics() {}
