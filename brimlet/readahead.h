#pragma once
// Reading the next lower articles of a group on a second thread while the caller parses and
// scores the current one, as NNTP pipelining does. Bounded: at most kMaxArticles articles
// and kMaxBytes of text wait (one article always may); what is never taken is freed.
//
// The thread reads into buffers that go back to it once their article is taken (a copy goes
// to the caller, made on its own thread): memory the C library gives one thread and another
// frees makes both pay for it (locks, merging, returning it to the system and faulting it in
// again), for every article.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brimlet/spool.h"

namespace brimlet {

// The outcome of reading one article: the text (nullopt when there is no such file) or the
// exception the read threw, which is thrown again where the article is asked for.
struct ArticleRead {
    std::optional<std::string> text;
    std::exception_ptr error;
};

// Runs a read (returning the optional text), keeping any exception in the result.
template <typename Reading>
ArticleRead ReadCaught(Reading reading) {
    ArticleRead read;
    try {
        read.text = reading();
    } catch (...) {
        read.error = std::current_exception();
    }
    return read;
}

class ReadAhead {
  public:
    static constexpr std::size_t kMaxArticles = 16;
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    // A caller that finds nothing read waits for this many (fewer at the end, or when the
    // thread waits for room).
    static constexpr std::size_t kTakenTogether = kMaxArticles / 2;
    // Buffers kept for the thread: at most this many, each at most this large.
    static constexpr std::size_t kMaxSpare = kMaxArticles + 2;
    static constexpr std::size_t kMaxSpareSize = 64 * 1024;
    static constexpr std::size_t kCopyRoom = 16 * 1024;  // the caller's copies grow by this

    // Reads the articles in the given order on a thread of its own.
    ReadAhead(GroupReader reader, std::vector<std::int32_t> order);
    // Stops the thread after the read it is in (if any).
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The article number when it is the next in order, waiting for the thread to read it;
    // nullopt when number is not the next, or the thread could not go on.
    std::optional<ArticleRead> Take(std::int32_t number);

  private:
    void Run();

    GroupReader m_reader;  // used by the thread only
    const std::vector<std::int32_t> m_order;
    std::size_t m_next = 0;  // the caller's place in m_order

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ArticleRead> m_ready;  // the next ones in order
    std::size_t m_readyBytes = 0;
    std::vector<std::string> m_spare;  // emptied buffers for the thread
    std::string m_taken;               // the buffer of the last article taken (caller's side)
    bool m_stop = false;
    bool m_done = false;
    // Who sleeps, so that a wake-up (a system call) is made only when someone waits; the
    // thread is woken when the queue is down to half, the caller when half is full, so that
    // each wake-up serves several articles.
    bool m_takerWaits = false;
    bool m_readerWaits = false;
    std::thread m_thread;
};

}  // namespace brimlet
