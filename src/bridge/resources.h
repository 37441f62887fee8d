#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "support/http.h"

namespace tw::bridge {

// An image a page holds through its web view: RGBA, 8 bits a channel, rows
// from the top; owned, unlike the program's built-in icon.
struct Image {
    Bytes rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

using Resource = std::variant<Image>;

// Resources that commands hand to pages by number, one table per web view;
// the numbers come from one counter for all tables. Any thread.
class ResourceTables {
public:
    using Id = uint32_t;

    Id add(std::string_view webview_label, Resource resource);
    // Shared, so a reader keeps the resource while a page releases it.
    std::shared_ptr<const Resource> get(std::string_view webview_label, Id id) const;
    bool remove(std::string_view webview_label, Id id);
    // When the web view goes away.
    void drop_webview(std::string_view webview_label);

private:
    using Table = std::map<Id, std::shared_ptr<const Resource>>;

    mutable std::mutex m_mutex;
    std::map<std::string, Table, std::less<>> m_tables;
    Id m_next_id = 1; // 0 stays free: pages test numbers for truth
};

} // namespace tw::bridge
