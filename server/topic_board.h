// The notice board behind inkclash-pubsub: named topics, each holding its
// recent messages in publishing order. Every bound lives here: how long and
// how many messages a topic keeps, how large a message may be, how many
// topics are held at once. Safe to use from many threads; the caller passes
// the clock (Unix seconds) in, so the rules can be followed without waiting.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "topic_store.h"

class TopicBoard : public TopicStore {
public:
    explicit TopicBoard(const TopicBoardLimits& limits);

    // Stores `text` on the topic at time `now`. Nothing is stored unless the
    // outcome is `published`.
    Published publish(const std::string& topic, const std::string& text, long long now) override;
    // The topic's messages published at `now - since_seconds` or later (every
    // kept one when absent), oldest first. An unknown topic has none.
    std::vector<TopicMessage> read(const std::string& topic, std::optional<long long> since_seconds,
                                   long long now);
    // Topics currently held (each holds at least one message).
    size_t topic_count();

    std::optional<std::vector<TopicMessage>> read_topic(const std::string& topic,
                                                        std::optional<long long> since_seconds,
                                                        long long now) override {
        return read(topic, since_seconds, now);
    }
    const TopicBoardLimits& limits() const override { return limits_; }

    // Letters, digits and "_", 1 to 64 characters.
    static bool valid_topic(const std::string& topic);
    // Well-formed UTF-8: no stray or missing continuation bytes, no overlong
    // forms, no surrogates, nothing above U+10FFFF.
    static bool valid_utf8(const std::string& text);

private:
    struct Topic {
        std::deque<TopicMessage> messages;
        long long last_id = 0;
    };
    using Topics = std::unordered_map<std::string, Topic>;

    bool expired(const TopicMessage& m, long long now) const;
    // Drops the topic's expired messages, and the topic itself once empty;
    // returns the next position in the map.
    Topics::iterator prune(Topics::iterator it, long long now);
    void prune_all(long long now);

    const TopicBoardLimits limits_;
    std::mutex mutex_;
    Topics topics_;
    std::optional<long long> swept_at_;
};
