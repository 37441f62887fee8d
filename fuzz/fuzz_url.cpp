// URL parser: input, or input NUL base. Besides surviving any input, a parsed
// URL must serialise to an href that parses back to itself (with or without a
// base), and its getters must add up to that href.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "support/url.h"

namespace {

using tw::Url;

// The href as the standard's serializer builds it from the getters. "?" and
// "#" with nothing after them do not show in search() and hash(), so either
// form is accepted after the path.
bool getters_add_up(const Url& url)
{
    std::string expected = url.protocol();
    if (url.has_host()) {
        expected += "//";
        if (!url.username().empty() || !url.password().empty()) {
            expected += url.username();
            if (!url.password().empty())
                expected += ":" + url.password();
            expected += "@";
        }
        expected += url.host();
    } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
        expected += "/.";
    }
    expected += url.pathname();

    std::string_view href = url.href();
    if (!href.starts_with(expected))
        return false;
    std::string_view rest = href.substr(expected.size());
    std::string search = url.search();
    if (!search.empty()) {
        if (!rest.starts_with(search))
            return false;
        rest.remove_prefix(search.size());
    } else if (rest.starts_with("?")) {
        rest.remove_prefix(1);
    }
    std::string hash = url.hash();
    if (!hash.empty())
        return rest == hash;
    return rest.empty() || rest == "#";
}

void check_url(const Url& url, const Url* base)
{
    // Everything else is percent-encoded; a space can remain inside an opaque path.
    for (char c : url.href())
        TW_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
    TW_FUZZ_CHECK(getters_add_up(url));

    auto again = Url::parse(url.href());
    TW_FUZZ_CHECK(again.has_value());
    TW_FUZZ_CHECK(again->href() == url.href());
    TW_FUZZ_CHECK(again->host_kind() == url.host_kind());
    TW_FUZZ_CHECK(again->port_number() == url.port_number());
    // An absolute href ignores any base.
    if (base) {
        auto against_base = Url::parse(url.href(), base);
        TW_FUZZ_CHECK(against_base.has_value());
        TW_FUZZ_CHECK(against_base->href() == url.href());
    }

    if (url.port_number())
        TW_FUZZ_CHECK(url.port_number() != tw::default_port_for_scheme(url.scheme()));
    TW_FUZZ_CHECK(url.has_host() || url.port().empty());
    TW_FUZZ_CHECK((url.host_kind() == tw::HostKind::Ipv6) == url.hostname().starts_with("["));
    if (url.domain())
        TW_FUZZ_CHECK(*url.domain() == url.hostname() && !url.domain()->empty());

    std::string origin = url.origin();
    if (url.is_special() && url.scheme() != "file")
        TW_FUZZ_CHECK(origin == std::string(url.scheme()) + "://" + url.host());
    else if (url.scheme() != "blob")
        TW_FUZZ_CHECK(origin == "null");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto [input, base_text] = tw::fuzz::split_at_nul(tw::fuzz::as_text(data, size));

    std::optional<Url> base;
    if (base_text) {
        base = Url::parse(*base_text);
        if (base)
            check_url(*base, nullptr);
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (url)
        check_url(*url, base ? &*base : nullptr);
    return 0;
}
