#pragma once
// Working ahead of a caller that walks down a group: a small pool of threads reads the next
// lower articles and scores them as the caller will ask (after the cross-reference rewrite),
// while the caller parses the current one. Bounded: at most kWindow articles are read or being
// read ahead of the caller, and no more start while kMaxBytes of text wait (the next one
// always may); what is never taken is dropped with the pool.
//
// Each article has a slot of the window whose buffers stay with it from article to article:
// a thread reads and scores into the slot, the caller copies the text out of it on its own
// thread and swaps the score's buffers with its own.
// Memory the C library gives one thread and another frees makes both pay for it (locks,
// merging, returning it to the system and faulting it in again), for every article.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brimlet/spool.h"
#include "score/scoreengine.h"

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
    static constexpr std::size_t kWindow = 16;
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxThreads = 2;
    // A caller that finds its article not yet done waits for this many (or for every thread
    // to stop working).
    static constexpr std::size_t kTakenTogether = kWindow / 2;
    // Slot buffers up to this size are kept for the next article of the slot.
    static constexpr std::size_t kKeptBuffer = 64 * 1024;
    static constexpr std::size_t kCopyRoom = 16 * 1024;  // the caller's copies grow by this

    // How many threads (and so readers) a pool gets on this machine.
    static std::size_t Threads();

    // Reads the articles in the given order on one thread per reader, scoring each with
    // rules (none when it has no compiled rules).
    ReadAhead(std::vector<GroupReader> readers, std::vector<std::int32_t> order,
              score::ScoreEngine::AheadRules rules);
    // Stops the threads after the article each is at.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The generation of the rules the articles not yet begun are scored with.
    std::uint64_t RulesGeneration() const { return m_rulesGeneration; }
    // Scores the articles not yet begun with these rules (the engine read its file again).
    void UseRules(score::ScoreEngine::AheadRules rules);

    // The article number when it is the next in order, waiting for a thread to read it, and
    // its score into scored (generation 0 when it has none); nullopt when number is not the
    // next, or the pool could not go on.
    std::optional<ArticleRead> Take(std::int32_t number, score::ScoredAhead& scored);

  private:
    struct Slot {
        bool done = false;  // read (and scored), the caller's to take
        bool present = false;
        bool scored = false;
        std::size_t bytes = 0;
        std::string text;
        std::exception_ptr error;
        score::ScoredAhead ahead;
    };

    void Run(GroupReader& reader);
    // Reads and scores the article of a slot (the thread owns it meanwhile).
    static void Work(GroupReader& reader, std::int32_t number,
                     const score::ScoreEngine::AheadRules* rules, score::AheadScorer& scorer,
                     Slot& slot);
    bool MayBegin() const;
    bool TakerMayGo() const;
    // The caller's side of a slot, once taken, back to the pool.
    void GiveBack(Slot& slot);

    std::vector<GroupReader> m_readers;  // one per thread, used by it only
    const std::vector<std::int32_t> m_order;
    std::uint64_t m_rulesGeneration = 0;  // the caller's side

    std::mutex m_mutex;
    std::condition_variable m_ready;  // the caller waits for its slot
    std::condition_variable m_room;   // threads wait for room in the window
    std::vector<Slot> m_slots;        // m_order[i] in slot i % kWindow
    std::shared_ptr<const score::ScoreEngine::AheadRules> m_rules;
    std::size_t m_next = 0;   // the caller's place in m_order
    std::size_t m_begun = 0;  // articles a thread has begun
    std::size_t m_heldBytes = 0;
    std::size_t m_threadsWaiting = 0;
    std::size_t m_working = 0;    // threads reading or scoring an article
    std::size_t m_doneCount = 0;  // slots done, not yet taken
    bool m_takerWaits = false;
    bool m_stop = false;
    bool m_failed = false;  // a thread could not go on: the caller reads the rest itself
    std::vector<std::thread> m_threads;
};

}  // namespace brimlet
