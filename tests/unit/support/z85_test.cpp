#include "support/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Vector {
    std::vector<uint8_t> bytes;
    const char* text;
};

TEST(Z85, KnownVectorsBothWays)
{
    // The first is the format's reference vector; the others pin both ends of
    // the alphabet and the byte order within a group.
    const Vector cases[] = {
        {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
        {{}, ""},
        {{0x00, 0x00, 0x00, 0x00}, "00000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
        {{0x00, 0x00, 0x00, 0x54}, "0000#"},
        {{0x00, 0x00, 0x00, 0x55}, "00010"},
        {{0x01, 0x00, 0x00, 0x00}, "0rr91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto text = tw::z85_encode(c.bytes);
        ASSERT_TRUE(text.ok()) << text.error().message;
        EXPECT_EQ(*text, c.text);
        auto bytes = tw::z85_decode(c.text);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        EXPECT_EQ(*bytes, c.bytes);
    }
}

TEST(Z85, SixteenBytesGiveTwentyCharactersAndRoundTrip)
{
    std::array<uint8_t, 16> key {};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 37 + 11);
    auto text = tw::z85_encode(key);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->size(), 20u);
    auto back = tw::z85_decode(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, std::vector<uint8_t>(key.begin(), key.end()));
}

TEST(Z85, EveryByteValueRoundTrips)
{
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(255 - i);
    auto text = tw::z85_encode(all);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->size(), 320u);
    auto back = tw::z85_decode(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, all);
}

TEST(Z85, EncoderRefusesLengthsNotAMultipleOfFour)
{
    const std::vector<uint8_t> data(7, 0xAB);
    for (size_t n : {1u, 2u, 3u, 5u, 6u, 7u}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(tw::z85_encode(std::span(data).first(n)).ok());
    }
}

TEST(Z85, DecoderRefusesMalformedText)
{
    const std::string cases[] = {
        "Hell", // not a multiple of 5
        "HelloWorl", // likewise
        "Hello World", // space is outside the alphabet
        "Hell\"", // quote is outside the alphabet
        "Hell~", // tilde is outside the alphabet
        std::string("Hel\0o", 5),
        "Hell\xC3", // high byte
        "%nSc1", // 2^32, one past the largest group
        "#####", // 85^5 - 1
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(tw::z85_decode(text).ok());
    }
}

} // namespace
