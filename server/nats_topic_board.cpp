/*
 * Keeps short-lived topic messages in a NATS JetStream stream, so that several processes can share
 * one board. connect() opens the connection and creates or updates the stream, and must succeed
 * before anything is published or read. Each topic is a subject of its own in that stream, which
 * lets the server enforce the limits on count, age and size. publish() validates the text, asks
 * full_for() whether the topic has room and waits for the server's acknowledgement; read_topic()
 * fetches a topic through a temporary consumer. Server trouble is reported as `unavailable` or an
 * empty optional, apart from "no messages".
 */
#include "nats_topic_board.h"

#include <algorithm>

#include "topic_board.h"

namespace {

constexpr const char* kStream = "INKCLASH_PUBSUB";
// The ">" matches whatever follows the prefix, so the one stream takes in every subject that
// subject_of() builds.
constexpr const char* kSubjects = "inkclash.pubsub.>";
constexpr int64_t kWaitMs = 2000;
constexpr int64_t kNanos = 1'000'000'000;

// The topic becomes part of the subject unescaped, so callers must run valid_topic() first, as
// publish() and read_topic() do.
std::string subject_of(const std::string& topic) { return "inkclash.pubsub." + topic; }

jsOptions wait_options() {
    jsOptions o;
    jsOptions_Init(&o);
    o.Wait = kWaitMs;
    return o;
}

}  // namespace

NatsTopicBoard::NatsTopicBoard(const TopicBoardLimits& limits) : limits_(limits) {}

// The JetStream context was made from the connection, so it goes first. Either may be null when
// connect() failed or was never called.
NatsTopicBoard::~NatsTopicBoard() {
    if (js_) jsCtx_Destroy(js_);
    if (nc_) {
        natsConnection_Close(nc_);
        natsConnection_Destroy(nc_);
    }
}

// On false, `error` holds a text for the operator. Each step runs only if the one before
// succeeded, so `st` keeps the first failure.
bool NatsTopicBoard::connect(const std::string& url, std::string& error) {
    natsOptions* opts = nullptr;
    natsStatus st = natsOptions_Create(&opts);
    if (st == NATS_OK) st = natsOptions_SetURL(opts, url.c_str());
    if (st == NATS_OK) st = natsOptions_SetName(opts, "inkclash-pubsub");
    // A negative count means reconnecting without end, here with 500 ms between attempts, so a
    // server restart does not leave the board cut off for good.
    if (st == NATS_OK) st = natsOptions_SetMaxReconnect(opts, -1);
    if (st == NATS_OK) st = natsOptions_SetReconnectWait(opts, 500);
    if (st == NATS_OK) st = natsOptions_SetTimeout(opts, kWaitMs);
    if (st == NATS_OK) st = natsConnection_Connect(&nc_, opts);
    // The connection keeps its own copy of the options, so they are freed whether or not
    // connecting worked.
    if (opts) natsOptions_Destroy(opts);
    if (st != NATS_OK) {
        nc_ = nullptr;
        error = std::string("cannot reach NATS at ") + url + ": " + natsStatus_GetText(st);
        return false;
    }
    jsOptions o = wait_options();
    if (natsConnection_JetStream(&js_, nc_, &o) != NATS_OK) {
        error = "cannot use JetStream on " + url;
        return false;
    }
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    const char* subjects[] = {kSubjects};
    cfg.Name = kStream;
    cfg.Subjects = subjects;
    cfg.SubjectsLen = 1;
    cfg.Storage = js_FileStorage;
    cfg.Discard = js_DiscardOld;
    // With DiscardOld, a full topic loses its own oldest message to make room and leaves other
    // topics alone.
    cfg.MaxMsgsPerSubject = static_cast<int64_t>(limits_.messages_per_topic);
    // JetStream takes ages in nanoseconds: 60 seconds become 60,000,000,000.
    cfg.MaxAge = limits_.keep_seconds * kNanos;
    cfg.MaxMsgSize = static_cast<int32_t>(limits_.message_bytes);
    // The whole board's bound, as in the process: every topic full.
    cfg.MaxMsgs = static_cast<int64_t>(limits_.max_topics * limits_.messages_per_topic);
    jsStreamInfo* si = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    st = js_AddStream(&si, js_, &cfg, &o, &jerr);
    // Made by another process already: brought to these limits (the one
    // started last sets them for all).
    if (st != NATS_OK && jerr == JSStreamNameExistErr) st = js_UpdateStream(&si, js_, &cfg, &o, &jerr);
    if (si) jsStreamInfo_Destroy(si);
    if (st != NATS_OK) {
        error = std::string("cannot set up the stream ") + kStream + " on " + url + " (is JetStream on?): " +
                natsStatus_GetText(st);
        return false;
    }
    return true;
}

// Says whether a message on this subject would need a new topic that the board has no room for. An
// empty result means the server could not tell.
std::optional<bool> NatsTopicBoard::full_for(const std::string& subject) {
    jsOptions o = wait_options();
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsMsg* last = nullptr;
    // Asked first because a topic that already holds a message adds no subject, so it may go on
    // receiving while the board is full.
    const natsStatus st = js_GetLastMsg(&last, js_, kStream, subject.c_str(), &o, &jerr);
    if (last) natsMsg_Destroy(last);
    if (st == NATS_OK) return false;  // a topic already held
    // A missing message can show in the status or in the JetStream error code; either means a new
    // topic, and other errors leave the question open.
    if (st != NATS_NOT_FOUND && jerr != JSNoMessageFoundErr) return std::nullopt;
    jsStreamInfo* si = nullptr;
    if (js_GetStreamInfo(&si, js_, kStream, &o, &jerr) != NATS_OK || !si) return std::nullopt;
    // Counts the subjects that hold messages now, so a topic whose messages have all expired frees
    // its place. With max_topics at 100, the 100th topic is let in and the 101st refused.
    const bool full = si->State.NumSubjects >= static_cast<int64_t>(limits_.max_topics);
    jsStreamInfo_Destroy(si);
    return full;
}

// The checks run from topic to encoding and the first failure decides the outcome; none of them
// needs the server. The size limit counts bytes, not characters.
TopicStore::Published NatsTopicBoard::publish(const std::string& topic, const std::string& text, long long now) {
    Published out;
    if (!TopicBoard::valid_topic(topic)) out.outcome = Outcome::bad_topic;
    else if (text.empty()) out.outcome = Outcome::empty;
    else if (text.size() > limits_.message_bytes) out.outcome = Outcome::too_long;
    else if (!TopicBoard::valid_utf8(text)) out.outcome = Outcome::not_utf8;
    if (out.outcome != Outcome::published) return out;

    const std::string subject = subject_of(topic);
    // Processes publishing new topics at the same moment may pass the count
    // by a few; the stream's message bound still holds.
    const auto full = full_for(subject);
    if (!full) {
        out.outcome = Outcome::unavailable;
        return out;
    }
    if (*full) {
        out.outcome = Outcome::board_full;
        return out;
    }
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MaxWait = kWaitMs;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    jsPubAck* ack = nullptr;
    const natsStatus st =
        js_Publish(&ack, js_, subject.c_str(), text.data(), static_cast<int>(text.size()), &po, &jerr);
    // Without an acknowledgement the message may still have been stored, since the reply itself
    // can be lost. A caller that retries may therefore post it twice.
    if (st != NATS_OK || !ack) {
        if (ack) jsPubAck_Destroy(ack);
        out.outcome = Outcome::unavailable;
        return out;
    }
    // The id is the sequence in the whole stream, so ids rise within a topic but skip the numbers
    // other topics used.
    out.message = TopicMessage{static_cast<long long>(ack->Sequence), now, text};
    jsPubAck_Destroy(ack);
    return out;
}

// An empty optional means the server could not be read; an empty list means an invalid topic or
// nothing in the window.
std::optional<std::vector<TopicMessage>> NatsTopicBoard::read_topic(const std::string& topic,
                                                                    std::optional<long long> since_seconds,
                                                                    long long now) {
    std::vector<TopicMessage> out;
    if (!TopicBoard::valid_topic(topic)) return out;
    // A consumer of this one read: from the window's start (or everything
    // kept), taken at once, then gone.
    jsOptions o = wait_options();
    jsSubOptions so;
    jsSubOptions_Init(&so);
    so.Stream = kStream;
    so.Config.InactiveThreshold = 10 * kNanos;  // the server drops it even if this process dies
    if (since_seconds) {
        so.Config.DeliverPolicy = js_DeliverByStartTime;
        // The min() keeps the start from falling before 1970: with now = 1000, a window of 60
        // starts at 940 and one of 5000 at 0.
        so.Config.OptStartTime = (now - std::min(*since_seconds, now)) * kNanos;
    }
    natsSubscription* sub = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    // The null durable name makes the consumer a temporary one, belonging to this read alone.
    if (js_PullSubscribe(&sub, js_, subject_of(topic).c_str(), nullptr, &o, &so, &jerr) != NATS_OK) {
        return std::nullopt;
    }
    jsFetchRequest fetch;
    jsFetchRequest_Init(&fetch);
    // The stream keeps at most this many messages per subject, so one batch can hold the whole
    // topic. NoWait has the server answer with what it has instead of waiting for the batch to
    // fill.
    fetch.Batch = static_cast<int>(limits_.messages_per_topic);
    fetch.NoWait = true;
    fetch.Expires = kWaitMs * 1'000'000;
    natsMsgList list{nullptr, 0};
    const natsStatus st = natsSubscription_FetchRequest(&list, sub, &fetch);
    // Timeout and not-found are how a fetch reports that there was nothing to deliver, so they
    // count as an empty topic.
    bool ok = st == NATS_OK || st == NATS_TIMEOUT || st == NATS_NOT_FOUND;
    for (int i = 0; ok && i < list.Count; ++i) {
        natsMsg* m = list.Msgs[i];
        jsMsgMetaData* meta = nullptr;
        if (natsMsg_GetMetaData(&meta, m) != NATS_OK || !meta) continue;
        TopicMessage tm;
        tm.id = static_cast<long long>(meta->Sequence.Stream);
        // The server's timestamp in nanoseconds, cut down to whole seconds.
        tm.time = meta->Timestamp / kNanos;
        jsMsgMetaData_Destroy(meta);
        // Copied by length, because the data belongs to the message and is freed with the list
        // below.
        tm.message.assign(natsMsg_GetData(m), static_cast<std::size_t>(natsMsg_GetDataLength(m)));
        // The same window as in the process, to the second.
        if (now - tm.time > limits_.keep_seconds) continue;
        // Inclusive at the edge: with now = 1000 and a window of 60, second 940 stays and 939 is
        // dropped.
        if (since_seconds && tm.time < now - *since_seconds) continue;
        out.push_back(std::move(tm));
    }
    // Released before `ok` is looked at, so a failed fetch leaves no subscription behind either.
    natsMsgList_Destroy(&list);
    natsSubscription_Unsubscribe(sub);
    natsSubscription_Destroy(sub);
    if (!ok) return std::nullopt;
    return out;
}
