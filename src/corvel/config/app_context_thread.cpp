#include "config/app_context_thread.hpp"

#include <memory>
#include <optional>
#include <string>

#include "quelt/named_thread.hpp"

namespace corvel {

[[nodiscard]] quelt::Result<AppContext> build_app_context_on_thread(EmbeddedAssetTable assets,
                                                                    AppContextBuilder builder) {
    // The thread holds its own share, so even a failed join leaves it nothing freed to write into. A builder
    // that throws leaves the result empty; the thread starter has then reported it with the thread's name.
    auto result = std::make_shared<std::optional<AppContext>>();
    auto started = quelt::start_thread({kContextThreadName, kContextThreadStackSize},
                                       [result, assets, builder] { result->emplace(builder(assets)); });
    if (!started) return quelt::fail("unable to create thread with 8MiB stack: " + started.error().message);
    // Bounded by the builder, which only copies constants.
    if (auto joined = started->join(); !joined) {
        return quelt::fail(std::string("failed to wait for thread '") + kContextThreadName +
                           "': " + joined.error().message);
    }
    if (!*result) return quelt::fail("the generated context failed during creation");
    return std::move(**result);
}

}  // namespace corvel
