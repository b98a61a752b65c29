// Account-server replies come over the network from whatever answers at the
// server's address: any bytes, read as every task reads them, give an
// answer without a crash, and only a real reply can be a success or a refusal.
#include "common/fuzz/FuzzInput.h"
#include "stowmaster/services/CServerRequest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using corvane::stowmaster::CServerRequest;

namespace {

bool Known(int32_t result)
{
    return result == corvane::stowmaster::kResultSuccess || result == corvane::stowmaster::kResultNoAnswer ||
           result == corvane::stowmaster::kResultRefused;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const CServerRequest::ReadReplies replies = CServerRequest::ReadReplyBody(body);
    for (int32_t result :
         {replies.validate.result, replies.reset.result, replies.createAccount.result, replies.inventory.result,
          replies.link.result, replies.status.result, replies.install.result, replies.reportStatus.result})
        corvane::testing::fuzzing::Require(Known(result));
    // Products come only from a successful inventory, and each has its ID and name.
    if (replies.inventory.result != corvane::stowmaster::kResultSuccess)
        corvane::testing::fuzzing::Require(replies.inventory.products.empty() && replies.inventory.recommended.empty());
    for (const auto& item : replies.inventory.products)
        corvane::testing::fuzzing::Require(!item.sku.IsEmpty() && !item.name.IsEmpty());
    // A download link is only ever a web address.
    corvane::testing::fuzzing::Require(replies.link.link.IsEmpty() ||
                                       corvane::stowmaster::IsWebAddress(replies.link.link));
    return 0;
}
