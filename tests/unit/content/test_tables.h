/*
 * Test helpers shared by the content tests. brotli_encode compresses text for tables. TestTable
 * owns the bytes that its AssetTable entries are built from. LogCapture installs a process-wide
 * log sink that records each level and text until the capture is destroyed.
 */
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "content/asset_table.h"
#include "support/log.h"

namespace tw::content::testing {

inline std::string brotli_encode(std::string_view input)
{
    // The buffer is sized to Brotli's worst-case bound plus slack. size goes in as the capacity,
    // comes back as the bytes written, and the buffer is then shrunk to it.
    std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 16, '\0');
    size_t size = out.size();
    const bool ok
        = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, input.size(),
            reinterpret_cast<const uint8_t*>(input.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// An asset table that owns its compressed bytes.
class TestTable {
public:
    // Each file is stored as `raw` when given, compressed otherwise.
    struct File {
        std::string key;
        std::string content;
        bool raw = false;
    };

    explicit TestTable(std::initializer_list<File> files)
    {
        std::vector<AssetEntry> entries;
        for (const auto& file : files) {
            // Entries are built from the stored strings, and appending to a deque never moves
            // earlier elements.
            m_storage.emplace_back(file.key, file.raw ? file.content : brotli_encode(file.content));
            entries.push_back({m_storage.back().first, m_storage.back().second});
        }
        m_table = AssetTable(std::move(entries));
    }

    const AssetTable& table() const { return m_table; }

private:
    std::deque<std::pair<std::string, std::string>> m_storage; // stable addresses
    AssetTable m_table;
};

struct LogRecord {
    log::Level level;
    std::string text;
    bool operator==(const LogRecord&) const = default;
};

// gtest uses this to print records in failure messages.
inline void PrintTo(const LogRecord& record, std::ostream* out)
{
    *out << (record.level == log::Level::Debug ? "debug: " : "error: ") << record.text;
}

// Collects the log records written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The sink is global, so only one capture should live at a time. The mutex covers calls
        // from other threads, such as the pool thread.
        log::set_sink([this](log::Level level, std::string_view text) {
            std::lock_guard lock(m_mutex);
            m_records.push_back({level, std::string(text)});
        });
    }
    ~LogCapture() { log::set_sink({}); }
    // The sink captures this, so a copy would leave the sink pointing at the original.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> take()
    {
        std::lock_guard lock(m_mutex);
        // Empties the buffer, so each take returns only the records written since the previous
        // take.
        return std::exchange(m_records, {});
    }

private:
    std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};

} // namespace tw::content::testing
