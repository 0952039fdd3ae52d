/*
 * Keeps recent messages per topic in a map guarded by one mutex, and drops old ones only when a
 * call comes in, with no timer of its own. Publishing checks its input before taking the lock,
 * then clears the topic's expired messages, makes room for a new topic if needed and appends;
 * reading prunes the same way and copies out what is left. The pruning helpers take no lock, so
 * the mutex must already be held. Message ids live in the topic's map entry, so they start again
 * at 1 after the topic has been emptied and removed.
 */
#include "topic_board.h"

#include <algorithm>

TopicBoard::TopicBoard(const TopicBoardLimits& limits) : limits_(limits) {}

bool TopicBoard::valid_topic(const std::string& topic) {
    if (topic.empty() || topic.size() > 64) return false;
    return std::all_of(topic.begin(), topic.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool TopicBoard::valid_utf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;  // a stray continuation byte, C0/C1 overlongs, F5..FF
        }
        // The lead byte and its continuation bytes must all fit in what is left: a three-byte lead
        // with 2 bytes remaining gives 2 <= 2 and fails. Testing this first keeps the reads below
        // inside the string.
        if (n - i <= extra) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// A message exactly keep_seconds old still counts: with 600, one from time 1000 expires at 1601,
// not at 1600.
bool TopicBoard::expired(const TopicMessage& m, long long now) const { return now - m.time > limits_.keep_seconds; }

TopicBoard::Topics::iterator TopicBoard::prune(Topics::iterator it, long long now) {
    // A clock set back can leave an older time behind a newer one, so every
    // message is looked at, not only the front ones.
    std::erase_if(it->second.messages, [&](const TopicMessage& m) { return expired(m, now); });
    if (it->second.messages.empty()) return topics_.erase(it);
    return std::next(it);
}

void TopicBoard::prune_all(long long now) {
    // Within one second nothing more can have expired.
    if (swept_at_ == now) return;
    swept_at_ = now;
    for (auto it = topics_.begin(); it != topics_.end();) it = prune(it, now);
}

TopicBoard::Published TopicBoard::publish(const std::string& topic, const std::string& text, long long now) {
    Published out;
    if (!valid_topic(topic)) {
        out.outcome = Outcome::bad_topic;
    } else if (text.empty()) {
        out.outcome = Outcome::empty;
    } else if (text.size() > limits_.message_bytes) {
        out.outcome = Outcome::too_long;
    } else if (!valid_utf8(text)) {
        out.outcome = Outcome::not_utf8;
    }
    if (out.outcome != Outcome::published) return out;

    std::lock_guard<std::mutex> lock(mutex_);
    auto it = topics_.find(topic);
    if (it != topics_.end()) {
        prune(it, now);
        // The prune may have erased this entry, leaving the iterator invalid, so the topic is
        // looked up again.
        it = topics_.find(topic);
    }
    if (it == topics_.end()) {
        // Topics nobody has touched lately still hold their old messages;
        // drop those before turning a new topic away.
        if (topics_.size() >= limits_.max_topics) prune_all(now);
        if (topics_.size() >= limits_.max_topics) {
            out.outcome = Outcome::board_full;
            return out;
        }
        it = topics_.try_emplace(topic).first;
    }
    Topic& t = it->second;
    // The id is raised before use, so a new topic starts at 1. Trimming the oldest messages leaves
    // last_id alone, so their ids are not reused while the topic stays.
    out.message = TopicMessage{++t.last_id, now, text};
    t.messages.push_back(out.message);
    while (t.messages.size() > limits_.messages_per_topic) t.messages.pop_front();
    return out;
}

std::vector<TopicMessage> TopicBoard::read(const std::string& topic, std::optional<long long> since_seconds,
                                           long long now) {
    std::vector<TopicMessage> out;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = topics_.find(topic);
    if (it == topics_.end()) return out;
    prune(it, now);
    it = topics_.find(topic);
    if (it == topics_.end()) return out;
    for (const TopicMessage& m : it->second.messages) {
        // The bound is inclusive: at time 1000 with since_seconds 60, a message from 940 is
        // returned and one from 939 is not.
        if (!since_seconds || m.time >= now - *since_seconds) out.push_back(m);
    }
    return out;
}

size_t TopicBoard::topic_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is pruned here, so a topic whose messages have all expired counts until a later call
    // clears it.
    return topics_.size();
}
