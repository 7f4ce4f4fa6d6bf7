// The saved-state reader: any stored text either gives a state or is rejected
// as a whole; a state that was read writes out and reads back the same.
#include "fuzz_support.h"
#include "state_store.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<BrowserState> state =
        StateStore::parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!state)
        return 0;
    const QByteArray written = StateStore::serialize(*state);
    const std::optional<BrowserState> again = StateStore::parse(written);
    if (!again || StateStore::serialize(*again) != written)
        std::abort();
    return 0;
}
