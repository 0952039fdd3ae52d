// Where inkclash-pubsub keeps its topics: in the process (TopicBoard) or on
// a NATS server's JetStream, shared by several processes (NatsTopicBoard).
// Both keep the same bounds and answer in the same terms.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

class TopicStore {
public:
    enum class Outcome { published, bad_topic, empty, too_long, not_utf8, board_full, unavailable };
    struct Published {
        Outcome outcome = Outcome::published;
        TopicMessage message;  // what was stored, when published
    };

    virtual ~TopicStore() = default;
    // Stores `text` on the topic at time `now` (Unix seconds). Nothing is
    // stored unless the outcome is `published`.
    virtual Published publish(const std::string& topic, const std::string& text, long long now) = 0;
    // The topic's messages published at `now - since_seconds` or later (every
    // kept one when absent), oldest first; absent when the store cannot be
    // reached.
    virtual std::optional<std::vector<TopicMessage>> read_topic(const std::string& topic,
                                                                std::optional<long long> since_seconds,
                                                                long long now) = 0;
    virtual const TopicBoardLimits& limits() const = 0;
};
