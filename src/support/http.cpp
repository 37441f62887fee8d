#include "support/http.h"

namespace tw {

void Headers::add(std::string name, std::string value)
{
    m_headers.push_back(Header {std::move(name), std::move(value)});
}

const std::string* Headers::find(std::string_view name) const
{
    for (const auto& header : m_headers)
        if (ascii_iequals(header.name, name))
            return &header.value;
    return nullptr;
}

} // namespace tw
