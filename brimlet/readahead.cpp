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
    if (m_taken.capacity() > 0 && m_taken.capacity() <= kMaxSpareSize &&
        m_spare.size() < kMaxSpare) {
        m_taken.clear();
        m_spare.push_back(std::move(m_taken));
    }
    if (m_ready.empty() && !m_done) {
        // Asleep until several are read (or the thread can read no more for now): one
        // wake-up, a system call on each side, then serves them all.
        m_takerWaits = true;
        m_changed.wait(lock, [this] {
            return m_ready.size() >= kTakenTogether || m_done ||
                   (m_readerWaits && !m_ready.empty());
        });
        m_takerWaits = false;
    }
    if (m_ready.empty()) return std::nullopt;
    ArticleRead read = std::move(m_ready.front());
    m_ready.pop_front();
    m_readyBytes -= read.text ? read.text->size() : 0;
    ++m_next;
    const bool wake = m_readerWaits && m_ready.size() <= kMaxArticles / 2 &&
                      (m_readyBytes <= kMaxBytes / 2 || m_ready.empty());
    lock.unlock();
    if (wake) m_changed.notify_all();
    if (read.text) {
        // The caller's copy, and the thread's buffer back to it with the next Take. The copy's
        // room is rounded up, so that the memory the caller frees after an article fits the next
        // one exactly and is taken again at once.
        m_taken = std::move(*read.text);
        read.text.emplace();
        read.text->reserve((m_taken.size() / kCopyRoom + 1) * kCopyRoom - 1);
        read.text->assign(m_taken);
    }
    return read;
}

void ReadAhead::Run() {
    try {
        std::string buffer;
        for (const std::int32_t number : m_order) {
            {
                std::unique_lock lock(m_mutex);
                auto mayRead = [this] {
                    return m_stop || m_ready.empty() ||
                           (m_ready.size() < kMaxArticles && m_readyBytes < kMaxBytes);
                };
                if (!mayRead()) {
                    m_readerWaits = true;
                    if (m_takerWaits) m_changed.notify_all();  // it takes what there is
                    m_changed.wait(lock, mayRead);
                    m_readerWaits = false;
                }
                if (m_stop) break;
                // A buffer moved to the queue leaves none behind (only the string's own room).
                if (buffer.capacity() <= std::string().capacity() && !m_spare.empty()) {
                    buffer = std::move(m_spare.back());
                    m_spare.pop_back();
                }
            }
            ArticleRead read = ReadCaught([&]() -> std::optional<std::string> {
                if (!m_reader.ReadInto(number, buffer)) return std::nullopt;
                return std::move(buffer);
            });
            buffer.clear();  // moved from, or the read failed: empty either way
            const std::size_t size = read.text ? read.text->size() : 0;
            bool wake = false;
            {
                std::lock_guard lock(m_mutex);
                m_ready.push_back(std::move(read));
                m_readyBytes += size;
                wake = m_takerWaits && m_ready.size() >= kTakenTogether;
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
