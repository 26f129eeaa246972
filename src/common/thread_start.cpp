#include "common/thread_start.h"

#include <system_error>
#include <utility>

namespace pelk {

std::optional<std::jthread> try_start_thread(std::function<void()> body) {
    try {
        return std::jthread(std::move(body));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace pelk
