// Version resources are read from whatever file sits where a program or
// library should be: any bytes as an ELF image must give an answer without
// reading outside them.
#include "platform/version/VersionResource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the image is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(image.get(), data, size);
    corvane::version::VersionResource resource;
    if (corvane::version::ParseVersionResource(image.get(), size, &resource)) {
        // Entries come from one section of the image: none can be longer.
        if (resource.productName.size() > size || resource.productVersion.size() > size ||
            resource.legalCopyright.size() > size)
            std::abort();
    }
    return 0;
}
