#include "support/http.h"

namespace tw {

bool ascii_iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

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
