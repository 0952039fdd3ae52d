// The notice board kept on a NATS server's JetStream, so that several
// inkclash-pubsub processes behind one address serve the same topics. Every
// topic is the subject inkclash.pubsub.<topic> of one stream
// (INKCLASH_PUBSUB) whose own limits keep a topic's newest messages and drop
// old ones, as TopicBoard does in the process: messages per topic, their age,
// their size, and the stream's whole size. Ids are the stream's sequence
// numbers: they grow within a topic but skip. When NATS cannot be reached a
// request answers `unavailable`, and the client tries again.
#pragma once

#include <nats/nats.h>

#include <string>

#include "topic_store.h"

class NatsTopicBoard : public TopicStore {
public:
    explicit NatsTopicBoard(const TopicBoardLimits& limits);
    ~NatsTopicBoard() override;
    NatsTopicBoard(const NatsTopicBoard&) = delete;
    NatsTopicBoard& operator=(const NatsTopicBoard&) = delete;

    // Connects and makes (or brings to these limits) the stream; false with
    // `error` when that cannot be done now.
    bool connect(const std::string& url, std::string& error);

    Published publish(const std::string& topic, const std::string& text, long long now) override;
    std::optional<std::vector<TopicMessage>> read_topic(const std::string& topic,
                                                        std::optional<long long> since_seconds,
                                                        long long now) override;
    const TopicBoardLimits& limits() const override { return limits_; }

private:
    // Whether a new topic would be one too many (absent: NATS did not answer).
    std::optional<bool> full_for(const std::string& subject);

    const TopicBoardLimits limits_;
    natsConnection* nc_ = nullptr;
    jsCtx* js_ = nullptr;
};
