/*
 * Converts between bytes and Z85 text: each four bytes, read big-endian as one 32-bit value,
 * become five base-85 digits with the most significant first. Decoding reverses this through a
 * 256-entry table that maps a character to its digit.
 */
#include "support/z85.h"

#include <array>

namespace tw {

namespace {

constexpr std::string_view alphabet
    = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);

constexpr int8_t no_digit = -1;

// Built at compile time; every byte outside the alphabet keeps no_digit, so the decoder rejects a
// character with a single lookup.
constexpr std::array<int8_t, 256> make_digit_table()
{
    std::array<int8_t, 256> table {};
    table.fill(no_digit);
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto digit_of = make_digit_table();

} // namespace

Result<std::string> z85_encode(std::span<const uint8_t> bytes)
{
    if (bytes.size() % 4 != 0)
        return make_error("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t value = static_cast<uint32_t>(bytes[i]) << 24 | static_cast<uint32_t>(bytes[i + 1]) << 16
            | static_cast<uint32_t>(bytes[i + 2]) << 8 | static_cast<uint32_t>(bytes[i + 3]);
        char group[5];
        // Fills the group from its last character back, so the highest digit lands first; a value
        // of 0 gives five copies of alphabet[0].
        for (size_t k = 5; k-- > 0;) {
            group[k] = alphabet[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

Result<std::vector<uint8_t>> z85_decode(std::string_view text)
{
    if (text.size() % 5 != 0)
        return make_error("Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5");
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 5 * 4);
    for (size_t i = 0; i < text.size(); i += 5) {
        // Held in 64 bits so that value * 85 cannot wrap before the range check below sees the
        // full five-digit value.
        uint64_t value = 0;
        for (size_t k = 0; k < 5; ++k) {
            int8_t digit = digit_of[static_cast<uint8_t>(text[i + k])];
            if (digit == no_digit)
                return make_error("invalid Z85 character at offset " + std::to_string(i + k));
            value = value * 85 + static_cast<uint64_t>(digit);
        }
        // 85^5 exceeds 2^32, so some groups name no four-byte value.
        if (value > 0xFFFF'FFFFu)
            return make_error("Z85 group at offset " + std::to_string(i) + " is out of range");
        // Writes the value back most significant byte first, the order z85_encode reads it in, so
        // encoding and decoding round-trip.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    return bytes;
}

} // namespace tw
