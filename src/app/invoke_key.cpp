/*
 * Makes the per-run invoke key from random bytes, reading the operating system's random source
 * through getrandom.
 */
#include "app/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "support/z85.h"

namespace tw::app {

Result<void> system_random(std::span<uint8_t> buffer)
{
    size_t filled = 0;
    while (filled < buffer.size()) {
        // getrandom may fill fewer bytes than asked, so the loop continues from the new offset. An
        // interrupted call (EINTR) is retried, and any other error stops the loop.
        ssize_t count = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return make_error(std::string("getrandom failed: ") + std::strerror(errno));
        }
        filled += static_cast<size_t>(count);
    }
    return {};
}

Result<std::string> make_invoke_key(const RandomSource& random)
{
    std::array<uint8_t, 16> bytes {};
    if (auto filled = random(bytes); !filled)
        return make_error("failed to make the invoke key: " + filled.error().message);
    // Sixteen bytes are four whole 4-byte groups, so the encoding succeeds.
    return z85_encode(bytes);
}

} // namespace tw::app
