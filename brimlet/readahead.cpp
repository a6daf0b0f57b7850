#include "brimlet/readahead.h"

#include <utility>

namespace brimlet {

ReadAhead::ReadAhead(GroupReader reader, std::vector<std::int32_t> order)
    : m_reader(std::move(reader)), m_order(std::move(order)), m_thread([this] { Run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::optional<ArticleRead> ReadAhead::Take(std::int32_t number) {
    if (m_next >= m_order.size() || m_order[m_next] != number) return std::nullopt;
    std::unique_lock lock(m_mutex);
    m_takerWaits = true;
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
    m_takerWaits = false;
    if (m_ready.empty()) return std::nullopt;
    ArticleRead read = std::move(m_ready.front());
    m_ready.pop_front();
    m_readyBytes -= read.text ? read.text->size() : 0;
    ++m_next;
    const bool wake = m_readerWaits && m_ready.size() <= kMaxArticles / 2 &&
                      (m_readyBytes <= kMaxBytes / 2 || m_ready.empty());
    lock.unlock();
    if (wake) m_changed.notify_all();
    return read;
}

void ReadAhead::Run() {
    try {
        for (const std::int32_t number : m_order) {
            {
                std::unique_lock lock(m_mutex);
                m_readerWaits = true;
                m_changed.wait(lock, [this] {
                    return m_stop || m_ready.empty() ||
                           (m_ready.size() < kMaxArticles && m_readyBytes < kMaxBytes);
                });
                m_readerWaits = false;
                if (m_stop) break;
            }
            ArticleRead read = ReadCaught([&] { return m_reader.Read(number); });
            const std::size_t size = read.text ? read.text->size() : 0;
            bool wake = false;
            {
                std::lock_guard lock(m_mutex);
                m_ready.push_back(std::move(read));
                m_readyBytes += size;
                wake = m_takerWaits;
            }
            if (wake) m_changed.notify_all();
        }
    } catch (...) {
        // Out of memory for the queue: the caller reads the rest itself.
    }
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

}  // namespace brimlet
