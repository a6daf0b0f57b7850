#include "brimlet/readahead.h"

#include <algorithm>
#include <utility>

#include "news/xrefrewrite.h"

namespace brimlet {

std::size_t ReadAhead::Threads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
}

ReadAhead::ReadAhead(std::vector<GroupReader> readers, std::vector<std::int32_t> order,
                     score::ScoreEngine::AheadRules rules)
    : m_readers(std::move(readers)),
      m_order(std::move(order)),
      m_rulesGeneration(rules.generation),
      m_slots(kWindow),
      m_rules(std::make_shared<const score::ScoreEngine::AheadRules>(std::move(rules))) {
    m_threads.reserve(m_readers.size());
    try {
        for (GroupReader& reader : m_readers)
            m_threads.emplace_back([this, &reader] { Run(reader); });
    } catch (...) {
        // No more threads: those started do the work; none, and the caller reads itself.
        if (m_threads.empty()) m_failed = true;
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void ReadAhead::UseRules(score::ScoreEngine::AheadRules rules) {
    m_rulesGeneration = rules.generation;
    auto shared = std::make_shared<const score::ScoreEngine::AheadRules>(std::move(rules));
    std::lock_guard lock(m_mutex);
    m_rules = std::move(shared);
}

bool ReadAhead::TakerMayGo() const {
    // Once several are done (or no thread works), so that one wake-up serves several articles.
    return m_failed ||
           (m_slots[m_next % kWindow].done && (m_doneCount >= kTakenTogether || m_working == 0));
}

bool ReadAhead::MayBegin() const {
    return m_stop || m_begun >= m_order.size() ||
           (m_begun < m_next + kWindow && (m_heldBytes < kMaxBytes || m_begun == m_next));
}

void ReadAhead::Run(GroupReader& reader) {
    try {
        score::AheadScorer scorer;
        std::shared_ptr<const score::ScoreEngine::AheadRules> rules;
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                if (!MayBegin()) {
                    ++m_threadsWaiting;
                    m_room.wait(lock, [this] { return MayBegin(); });
                    --m_threadsWaiting;
                }
                if (m_stop || m_begun >= m_order.size()) break;
                index = m_begun++;
                ++m_working;
                rules = m_rules;
            }
            Slot& slot = m_slots[index % kWindow];
            Work(reader, m_order[index], rules.get(), scorer, slot);
            bool wake = false;
            {
                std::lock_guard lock(m_mutex);
                slot.done = true;
                m_heldBytes += slot.bytes;
                ++m_doneCount;
                --m_working;
                wake = m_takerWaits && TakerMayGo();
            }
            if (wake) m_ready.notify_one();
        }
    } catch (...) {
        // Out of memory or threads: the caller reads the rest itself.
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
        }
        m_ready.notify_one();
    }
}

void ReadAhead::Work(GroupReader& reader, std::int32_t number,
                     const score::ScoreEngine::AheadRules* rules, score::AheadScorer& scorer,
                     Slot& slot) {
    slot.scored = false;
    slot.error = nullptr;
    try {
        slot.present = reader.ReadInto(number, slot.text);
    } catch (...) {
        slot.present = false;
        slot.error = std::current_exception();
    }
    slot.bytes = slot.present ? slot.text.size() : 0;
    if (!slot.present || !rules || !rules->compiled) return;
    try {
        // Scored as the test run asks: after the cross-reference rewrite.
        slot.ahead.article.assign(slot.text);
        news::RewriteCrossReferences(slot.ahead.article);
        scorer.Score(*rules, slot.ahead);
        slot.scored = true;
        slot.bytes += slot.ahead.article.size();
    } catch (...) {
        // Scored on the caller's thread instead, which reports what fails.
    }
}

std::optional<ArticleRead> ReadAhead::Take(std::int32_t number, score::ScoredAhead& scored) {
    scored.generation = 0;
    if (m_next >= m_order.size() || m_order[m_next] != number) return std::nullopt;
    Slot& slot = m_slots[m_next % kWindow];
    {
        std::unique_lock lock(m_mutex);
        if (!slot.done && !m_failed) {
            m_takerWaits = true;
            m_ready.wait(lock, [this] { return TakerMayGo(); });
            m_takerWaits = false;
        }
        if (!slot.done) return std::nullopt;
    }
    // The slot is the caller's until it is given back.
    ArticleRead read;
    read.error = slot.error;
    if (slot.present) {
        // The copy's room is rounded up, so that the memory the caller frees after an article
        // fits the next one exactly and is taken again at once.
        read.text.emplace();
        read.text->reserve((slot.text.size() / kCopyRoom + 1) * kCopyRoom - 1);
        read.text->assign(slot.text);
    }
    if (slot.scored) {
        // Buffers swapped, not copied: each goes on being used by both sides, none is freed.
        scored.generation = slot.ahead.generation;
        scored.second = slot.ahead.second;
        scored.score = slot.ahead.score;
        scored.group.swap(slot.ahead.group);
        scored.article.swap(slot.ahead.article);
        scored.matches.swap(slot.ahead.matches);
        scored.failed.swap(slot.ahead.failed);
    }
    GiveBack(slot);
    return read;
}

void ReadAhead::GiveBack(Slot& slot) {
    slot.error = nullptr;
    for (std::string* buffer : {&slot.text, &slot.ahead.article, &slot.ahead.matches}) {
        if (buffer->capacity() > kKeptBuffer) std::string().swap(*buffer);
    }
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        slot.done = false;
        --m_doneCount;
        m_heldBytes -= slot.bytes;
        ++m_next;
        // Once half the window is free, so that one wake-up serves several articles.
        wake = m_threadsWaiting > 0 && m_begun - m_next <= kWindow / 2 &&
               (m_heldBytes <= kMaxBytes / 2 || m_begun == m_next);
    }
    if (wake) m_room.notify_all();
}

}  // namespace brimlet
