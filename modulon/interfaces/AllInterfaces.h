// Every binary interface, record and export type shared by the effect
// manager, the effect libraries, the sibling libraries and host adapters.
#pragma once

#include "ComTypes.h"
#include "EffectInterfaces.h"
#include "FrameProcessorInterfaces.h"
#include "FrameRecords.h"
#include "LibraryExports.h"
#include "ModulonInterfaces.h"
#include "ServiceInterfaces.h"
#include "SiblingInterfaces.h"
