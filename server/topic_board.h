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

struct TopicBoardLimits {
    size_t messages_per_topic = 200;  // the oldest goes first
    long long keep_seconds = 600;     // older messages are dropped
    size_t max_topics = 1000;         // a new topic beyond it is refused
    size_t message_bytes = 512;       // largest message, in bytes of UTF-8
};

// One published message as the board keeps and returns it.
struct TopicMessage {
    long long id = 0;    // counts up from 1 within its topic
    long long time = 0;  // publishing time, Unix seconds
    std::string message;
};

class TopicBoard {
public:
    enum class Outcome { published, bad_topic, empty, too_long, not_utf8, board_full };
    struct Published {
        Outcome outcome = Outcome::published;
        TopicMessage message;  // what was stored, when published
    };

    explicit TopicBoard(const TopicBoardLimits& limits);

    // Stores `text` on the topic at time `now`. Nothing is stored unless the
    // outcome is `published`.
    Published publish(const std::string& topic, const std::string& text, long long now);
    // The topic's messages published at `now - since_seconds` or later (every
    // kept one when absent), oldest first. An unknown topic has none.
    std::vector<TopicMessage> read(const std::string& topic, std::optional<long long> since_seconds,
                                   long long now);
    // Topics currently held (each holds at least one message).
    size_t topic_count();

    const TopicBoardLimits& limits() const { return limits_; }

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
