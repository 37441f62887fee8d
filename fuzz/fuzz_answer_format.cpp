// Answers by script (the message channel). Input: one control byte, then text.
// When the control byte's two low bits are 01 the text is repeated past the
// size at which answers go through JSON.parse, and only that value is checked
// (long texts are slow to check); the upper bits lower the length limit of the
// escaped form.
// Checked: any text escaped for a single-quoted literal reads back as itself;
// small answers are written as they are, large ones as such a literal, and
// only a too-long escaped form falls back to the plain text; the callback
// statement carries the right id and a value the page can read.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/protocol.h"
#include "bridge/script_message.h"
#include "bridge/templates.h"
#include "fuzz_support.h"

namespace {

using nlohmann::json;
using tw::bridge::kLargeAnswerThreshold;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<uint32_t> hex_number(std::string_view digits)
{
    uint32_t value = 0;
    for (char c : digits) {
        int digit = hex_digit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

void append_utf8(std::string& out, uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The value of the body of a single-quoted script string literal, as a script
// engine reads it; nullopt where the literal would end early or not parse.
// UTF-8 passes through; \u escapes of surrogates are refused rather than
// paired, which no escaper here has a reason to write.
std::optional<std::string> read_single_quoted(std::string_view body)
{
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\'' || c == '\n' || c == '\r')
            return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == body.size())
            return std::nullopt;
        switch (char e = body[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        case '0':
            if (i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '9')
                return std::nullopt;
            out += '\0';
            break;
        case 'x':
        case 'u': {
            size_t length = e == 'x' ? 2 : 4;
            auto value = i + length < body.size() ? hex_number(body.substr(i + 1, length)) : std::nullopt;
            if (!value || (*value >= 0xD800 && *value <= 0xDFFF))
                return std::nullopt;
            append_utf8(out, *value);
            i += length;
            break;
        }
        case '\n':
        case '\r':
            return std::nullopt; // a line continuation: no escaper should write one
        default:
            if (e >= '1' && e <= '9')
                return std::nullopt;
            out += e;
        }
    }
    return out;
}

void check_value(std::string_view text, size_t max_escaped_length)
{
    std::string value = tw::bridge::format_answer_value(text, max_escaped_length);
    bool large = text.size() > kLargeAnswerThreshold && (text.front() == '{' || text.front() == '[');
    if (!large) {
        TW_FUZZ_CHECK(value == text);
        return;
    }
    constexpr std::string_view kOpen = "JSON.parse('";
    constexpr std::string_view kClose = "')";
    if (value.starts_with(kOpen) && value.ends_with(kClose) && value.size() >= kOpen.size() + kClose.size()) {
        std::string_view literal(value);
        literal = literal.substr(kOpen.size(), literal.size() - kOpen.size() - kClose.size());
        TW_FUZZ_CHECK(literal.size() < max_escaped_length);
        auto read = read_single_quoted(literal);
        TW_FUZZ_CHECK(read.has_value());
        TW_FUZZ_CHECK(*read == text);
        return;
    }
    // Left plain only when escaping would have made it too long.
    TW_FUZZ_CHECK(value == text);
    size_t escaped_length = text.size();
    for (char c : text)
        escaped_length += (c == '\\' || c == '\'' || c == '\n' || c == '\r') ? 1 : 0;
    TW_FUZZ_CHECK(escaped_length >= max_escaped_length);
}

void check_script(
    const tw::bridge::BridgeResponse& response, uint32_t expected_id, const json& expected_value)
{
    std::string script = tw::bridge::answer_script(7, 9, response);
    std::string prefix = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(expected_id) + ", ";
    TW_FUZZ_CHECK(script.starts_with(prefix) && script.ends_with(")"));
    std::string_view value(script);
    value = value.substr(prefix.size(), value.size() - prefix.size() - 1);
    if (value.starts_with("JSON.parse('"))
        return; // the literal form is checked above
    auto parsed = json::parse(value, nullptr, false);
    TW_FUZZ_CHECK(!parsed.is_discarded());
    if (!expected_value.is_discarded())
        TW_FUZZ_CHECK(parsed == expected_value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    std::string text(tw::fuzz::as_text(data + 1, size - 1));
    auto read_back = read_single_quoted(tw::bridge::escape_single_quoted(text));
    TW_FUZZ_CHECK(read_back && *read_back == text);

    // Around the text's own length, so both sides of the limit are reached.
    auto limit_for = [control](size_t length) {
        size_t step = control >> 2;
        if (step == 0)
            return tw::bridge::kMaxEscapedAnswerLength;
        size_t around = length + step * 128;
        return around > 4096 ? around - 4096 : 0;
    };

    if ((control & 3) == 1 && !text.empty()) {
        std::string repeated;
        while (repeated.size() <= kLargeAnswerThreshold)
            repeated += text;
        check_value(repeated, limit_for(repeated.size()));
        return 0;
    }
    check_value(text, limit_for(text.size()));

    // Raw bytes reach the page as an array of numbers.
    json bytes = json::array();
    for (char c : text)
        bytes.push_back(static_cast<unsigned char>(c));
    check_script(tw::bridge::RawSuccess {text}, 7, bytes);
    // JSON text is passed on as it is; a failure text as a JSON string, or as
    // the writer's description when the text is not UTF-8.
    auto as_json = json::parse(text, nullptr, false);
    if (!as_json.is_discarded())
        check_script(tw::bridge::JsonSuccess {text}, 7, as_json);
    check_script(tw::bridge::failure(text), 9,
        tw::fuzz::is_valid_utf8(text) ? json(text) : json(json::value_t::discarded));
    return 0;
}
