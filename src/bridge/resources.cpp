/*
 * Keeps one map per web view from numbers to shared, immutable resources, all behind one mutex. A
 * single counter numbers every table, so two tables do not hold the same number until the counter
 * wraps.
 */
#include "bridge/resources.h"

#include <utility>

namespace tw::bridge {

ResourceTables::Id ResourceTables::add(std::string_view webview_label, Resource resource)
{
    // The resource is wrapped before the lock is taken, so the move and the allocation happen
    // outside the lock.
    auto shared = std::make_shared<const Resource>(std::move(resource));
    std::lock_guard lock(m_mutex);
    auto table = m_tables.find(webview_label);
    // A table is created by the first add for its label. After drop_webview, a later add starts a
    // new, empty table.
    if (table == m_tables.end())
        table = m_tables.emplace(std::string(webview_label), Table {}).first;
    Id id = m_next_id++;
    table->second.emplace(id, std::move(shared));
    return id;
}

std::shared_ptr<const Resource> ResourceTables::get(std::string_view webview_label, Id id) const
{
    std::lock_guard lock(m_mutex);
    auto table = m_tables.find(webview_label);
    if (table == m_tables.end())
        return nullptr;
    auto entry = table->second.find(id);
    return entry == table->second.end() ? nullptr : entry->second;
}

bool ResourceTables::remove(std::string_view webview_label, Id id)
{
    std::lock_guard lock(m_mutex);
    auto table = m_tables.find(webview_label);
    // False when either the table or the id is absent. Pointers already returned by get keep the
    // resource alive after removal.
    return table != m_tables.end() && table->second.erase(id) > 0;
}

void ResourceTables::drop_webview(std::string_view webview_label)
{
    std::lock_guard lock(m_mutex);
    if (auto table = m_tables.find(webview_label); table != m_tables.end())
        m_tables.erase(table);
}

} // namespace tw::bridge
