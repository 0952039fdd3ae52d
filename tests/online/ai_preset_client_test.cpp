// The AI preset worker over real HTTP on loopback: against inkclash-images
// (the project's own image endpoint) and against a recording server that
// answers badly on purpose.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "lobby_test_support.h"
#include "online/ai_preset_client.h"
#include "online/image_service_client.h"
#include "platform/http_client.h"
#include "platform/program_values.h"

// Runs the preset worker against a spawned image service or an in-process HTTP server, both
// reached through environment variables, and checks the map of slot to base64 text that it hands
// over. ImagesProcess owns the spawned child: it keeps the child's first output line as the URL,
// and stops and reaps the child. run_worker calls the worker body on the test's thread and turns
// its callback into a return value. Tests that read the child's log after a run stop it first, so
// that the text is final. The test of the asynchronous start drains the answer queue itself,
// because its callback runs there.
extern char** environ;

using namespace lobby_test;
using namespace std::chrono_literals;

namespace {

// The real inkclash-images, started on 127.0.0.1 with --port 0.
class ImagesProcess {
public:
    // Failed starts come in two kinds. With no process, pid_ stays -1 and stop() returns -1. A
    // child that quits before printing its address leaves the URL empty but has a pid, so stop()
    // can still collect its exit code.
    explicit ImagesProcess(std::vector<std::string> extra = {}) {
        std::string exe = std::string(INKCLASH_BINARY_DIR) + "/inkclash-images";
        // Port 0 lets the system pick a free port, so the address is not known until the child
        // prints it.
        std::vector<std::string> args = {exe, "--host", "127.0.0.1", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        const lobby_test::Spawned started = lobby_test::spawn_server(std::move(args), log_.file("images.log"));
        if (started.pid <= 0) return;
        pid_ = started.pid;
        url_ = started.first_line;
    }
    ~ImagesProcess() { stop(); }
    const std::string& url() const { return url_; }
    // Returns the exit code, or 128 plus the signal number if a signal ended the child: an
    // unhandled SIGTERM (15) gives 143. Without a child, or on a second call, it returns -1.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        // This also reaps a child that ended earlier by itself. The signal then changes nothing
        // and the status is the one it exited with.
        waitpid(pid_, &status, 0);
        // Forgetting the pid keeps the destructor from signalling a number the system may have
        // given to another process.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Gives an empty string if the log cannot be opened.
    std::string log() const {
        std::ifstream in(log_.file("images.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // Declared before the other members, so it exists when the constructor names the log file. It
    // is destroyed after the destructor body has stopped the child.
    TempDir log_;
    pid_t pid_ = -1;
    std::string url_;
};

// Maps each slot to a width and a height. They are not the size of the service's pictures: the
// first test expects 256x256 in every slot.
const AiPresetSizes LEVEL_1_SIZES = {{0, {140, 140}}, {1, {60, 60}},  {2, {100, 100}},
                                     {3, {120, 120}}, {4, {80, 80}}, {5, {80, 80}}};

// Runs the worker body on this thread and returns what it handed over.
std::optional<AiPresetResults> run_worker(const std::string& name, long timeout_ms = AI_REQUEST_TIMEOUT_MS) {
    std::optional<AiPresetResults> got;
    // Tells a hand-over of nullopt apart from no hand-over at all; got is empty in both cases.
    bool called = false;
    std::atomic<int> loading{1};  // as the start raises it
    // The callback holds references to locals, so it has to run before the worker body returns.
    _generate_ai_preset_thread(loading, name, LEVEL_1_SIZES, [&](std::optional<AiPresetResults> r) {
        EXPECT_EQ(loading.load(), 0) << "the count is lowered before the hand-over";
        called = true;
        got = std::move(r);
    }, timeout_ms);
    EXPECT_TRUE(called);
    return got;
}

// The side a PNG's header declares (bytes 16..23), from base64 text.
std::pair<int, int> png_size(const std::string& b64);

}  // namespace

TEST(AiPresetWorker, TheProjectsImageEndpointPaintsAllSixSlots) {
    // The service's token comes from a file, never its command line.
    TempDir secrets;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // service starts. The file's token ends in a newline and the client's does not, yet the two
    // have to match.
    std::ofstream(secrets.file("token")) << "local-secret\n";
    ImagesProcess images({"--token-file", secrets.file("token")});
    ASSERT_FALSE(images.url().empty());
    EnvVar url("GITHUB_MODELS_URL", images.url()), token("GITHUB_TOKEN", "local-secret");
    const std::optional<AiPresetResults> results = run_worker("Fire Brawler");
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 6u);
    for (const auto& [slot, text] : *results) {
        ASSERT_TRUE(text) << slot;
        EXPECT_EQ(png_size(*text), std::make_pair(256, 256)) << slot;
    }
    // Different prompts give different pictures.
    EXPECT_NE(results->at(0), results->at(1));
    // The server logged six answers and never the token.
    images.stop();
    const std::string log = images.log();
    EXPECT_NE(log.find("generate 200"), std::string::npos);
    EXPECT_EQ(log.find("local-secret"), std::string::npos);
}

TEST(AiPresetWorker, AWrongTokenIsRefusedOnEverySlot) {
    // ... or from its environment.
    std::optional<ImagesProcess> started;
    {
        // The variable's object lives just for this block, so the service starts with it and the
        // worker runs after it is gone. The optional lets the process outlive the block.
        EnvVar service_token("INKCLASH_IMAGES_TOKEN", "the-right-one");
        started.emplace();
    }
    ImagesProcess& images = *started;
    ASSERT_FALSE(images.url().empty());
    EnvVar url("GITHUB_MODELS_URL", images.url()), token("GITHUB_TOKEN", "a-wrong-one");
    testing::internal::CaptureStdout();
    const std::optional<AiPresetResults> results = run_worker("Paper Cube");
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(results);
    // A refusal by the server still hands over a full map, with an empty entry per slot. A missing
    // token hands over no map.
    ASSERT_EQ(results->size(), 6u);
    for (const auto& [slot, text] : *results) EXPECT_FALSE(text) << slot;
    EXPECT_NE(printed.find("status 401"), std::string::npos);
    EXPECT_EQ(printed.find("a-wrong-one"), std::string::npos);
}

TEST(AiPresetWorker, TheServiceRefusesATokenOnItsCommandLine) {
    ImagesProcess images({"--token", "seen-by-ps"});
    EXPECT_TRUE(images.url().empty()) << "it started";
    // Code 2 shows that the service quit by itself; a death by the SIGTERM from stop() would read
    // 143.
    EXPECT_EQ(images.stop(), 2);
    EXPECT_NE(images.log().find("--token-file"), std::string::npos) << images.log();
    EXPECT_EQ(images.log().find("seen-by-ps"), std::string::npos);
}

TEST(AiPresetWorker, WithoutATokenNothingIsSent) {
    RecordingServer server([](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    EnvVar url("GITHUB_MODELS_URL", server.url());
    EnvVar token("GITHUB_TOKEN", "");
    EXPECT_FALSE(run_worker("Fire Brawler"));
    EXPECT_TRUE(server.requests().empty());
}

TEST(AiPresetWorker, AnswersOfTheWrongShapeFailOnlyTheirSlot) {
    // One answer per slot; only slot 2 is well formed.
    const std::vector<std::pair<int, std::string>> answers = {
        {200, "not json at all"},
        {200, R"([{"b64_json": "aGk="}])"},
        {200, R"({"data": [{"b64_json": "aGk="}]})"},
        {200, R"({"data": [{"b64_json": 42}]})"},
        {200, R"({"data": []})"},
        {200, std::string(100, '[') + std::string(100, ']')},
    };
    // Answers are dealt by order of arrival, so they match the slots just as long as the worker
    // asks for slots 0 to 5 in turn. It is atomic because handlers run on the server's threads.
    std::atomic<int> next{0};
    RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
        const auto& [status, body] = answers[static_cast<size_t>(next++ % 6)];
        res.status = status;
        res.set_content(body, "application/json");
    });
    EnvVar url("GITHUB_MODELS_URL", server.url()), token("GITHUB_TOKEN", "t");
    const std::optional<AiPresetResults> results = run_worker("Tanker Mech");
    ASSERT_TRUE(results);
    for (int slot = 0; slot < 6; ++slot) {
        if (slot == 2) {
            EXPECT_EQ(results->at(slot), std::optional<std::string>("aGk=")) << slot;
        } else {
            EXPECT_FALSE(results->at(slot)) << slot;
        }
    }
    // Requests were made one after the other, to the generation path.
    const std::vector<Recorded> sent = server.requests();
    // A retry after a bad answer would show up here as a seventh request.
    ASSERT_EQ(sent.size(), 6u);
    // The generation path is appended to the path the endpoint already has, here /lobby.
    EXPECT_EQ(sent[0].target, "/lobby/images/generations");
    EXPECT_EQ(sent[0].content_type, "application/json");
}

TEST(AiPresetWorker, FirstImageShapeTable) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"data": [{"b64_json": "QUJD"}, {"b64_json": "REVG"}]})", true},
        {R"({"data": [{"b64_json": ""}]})", false},
        {R"({"data": [{"url": "http://x"}]})", false},
        {R"({"data": [null]})", false},
        {R"({"data": "QUJD"})", false},
        {R"({"data": {"b64_json": "QUJD"}})", false},
        {R"({"error": {"message": "no"}})", false},
        {R"({"data": [{"b64_json": "QUJD"}])", false},  // truncated
        {"", false},
        {"null", false},
    };
    for (const auto& [body, good] : cases) {
        // A fresh text for each case, so an error left by the previous one cannot pass for this
        // one's.
        std::string error;
        const std::optional<std::string> b64 = first_image_b64(body, error);
        EXPECT_EQ(b64.has_value(), good) << body;
        EXPECT_EQ(error.empty(), good) << body;
    }
    std::string error;
    // With two images in the list the first is taken: QUJD, not REVG.
    EXPECT_EQ(first_image_b64(R"({"data": [{"b64_json": "QUJD"}, {"b64_json": "REVG"}]})", error), "QUJD");
}

TEST(AiPresetWorker, AnAnswerLargerThanTheLimitFailsItsSlot) {
    // The text alone fills the limit, and the 28 bytes of JSON around it push the answer over.
    const std::string huge = R"({"data": [{"b64_json": ")" + std::string(ImageServiceClient::MAX_ANSWER_BYTES, 'A') + "\"}]}";
    RecordingServer server([&](const httplib::Request&, httplib::Response& res) { res.set_content(huge, "application/json"); });
    // The client is called directly because the worker hands over an empty slot without the
    // reason.
    const std::optional<ImageServiceClient> client = ImageServiceClient::create(server.url(), "t", 20000);
    ASSERT_TRUE(client);
    const ImageGenerationResult r = client->generate({"m", "p", 1, "256x256", "b64_json"});
    EXPECT_FALSE(r.b64_json);
    EXPECT_EQ(r.error, "answer too large");
}

TEST(AiPresetWorker, ASlowEndpointIsGivenUpAfterTheTimeOut) {
    // The handler needs the server, which does not exist yet when the lambda is made. The pointer
    // is set before the first request is sent.
    RecordingServer* self = nullptr;
    RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
        self->hold(10s);
        res.set_content(R"({"data": [{"b64_json": "QUJD"}]})", "application/json");
    });
    self = &server;
    EnvVar url("GITHUB_MODELS_URL", server.url()), token("GITHUB_TOKEN", "t");
    const auto started = std::chrono::steady_clock::now();
    const std::optional<AiPresetResults> results = run_worker("Fire Brawler", 200);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(results);
    for (const auto& [slot, text] : *results) EXPECT_FALSE(text) << slot;
    // Six waits of 200 ms take about 1.2 s, while even one full answer would take 10 s.
    EXPECT_LT(took, 8s);  // six give-ups, not six full answers
}

TEST(AiPresetWorker, TheStartReturnsAtOnceAndHandsOverThroughDbQueue) {
    RecordingServer* self = nullptr;
    RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
        self->hold(1s);
        res.set_content(R"({"data": [{"b64_json": "QUJD"}]})", "application/json");
    });
    self = &server;
    EnvVar url("GITHUB_MODELS_URL", server.url()), token("GITHUB_TOKEN", "t");
    // The queue is shared between tests, so leftovers go first.
    test_answers()->drain();
    std::atomic<bool> done{false};
    std::optional<AiPresetResults> got;
    const std::thread::id frame_loop = std::this_thread::get_id();
    // The counter starts at 0; the start raises it to 1 and the worker lowers it again.
    const AiPresetLink link{test_answers(), std::make_shared<std::atomic<int>>(0)};
    ASSERT_TRUE(generate_ai_preset_async(link, "Paper Cube", {{0, {140, 140}}, {1, {60, 60}}}, [&](std::optional<AiPresetResults> r) {
        // The callback belongs to the thread that drains the queue, not to the worker's.
        EXPECT_EQ(std::this_thread::get_id(), frame_loop);
        got = std::move(r);
        done = true;
    }));
    // Back before the first answer (held for a second): the frame loop goes on.
    EXPECT_EQ(link.loading->load(), 1);
    EXPECT_FALSE(done);
    ASSERT_TRUE(drain_until([&] { return done.load(); }, 20s));
    EXPECT_EQ(link.loading->load(), 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 2u);
    EXPECT_EQ(got->at(1), std::optional<std::string>("QUJD"));
}

TEST(AiPresetWorker, ImageEndpointRefusesMalformedRequests) {
    ImagesProcess images;
    ASSERT_FALSE(images.url().empty());
    // An empty auth leaves the header out altogether, which is not the same request as one with an
    // empty value.
    auto post = [&](const std::string& body, const std::string& auth) {
        HttpRequest r;
        r.method = "POST";
        r.url = images.url() + "/images/generations";
        r.headers = {"Content-Type: application/json"};
        if (!auth.empty()) r.headers.push_back("Authorization: " + auth);
        r.body = body;
        return http_request(r);
    };
    const std::string good = R"({"model": "openai/gpt-image-1", "prompt": "x", "n": 1, "size": "256x256", "response_format": "b64_json"})";
    // Started without a token option, the service takes any bearer value but still insists on the
    // header.
    EXPECT_EQ(post(good, "Bearer any").status, 200);
    EXPECT_EQ(post(good, "").status, 401);
    const std::vector<std::string> bad = {
        "", "[]", "{\"prompt\": \"x\"}", R"({"model": "m", "prompt": 5})", R"({"model": "m", "prompt": ""})",
        R"({"model": "m", "prompt": "x", "n": 2})", R"({"model": "m", "prompt": "x", "n": "1"})",
        R"({"model": "m", "prompt": "x", "size": "99999x99999"})", R"({"model": "m", "prompt": "x", "response_format": "url"})",
        R"({"model": "m", "prompt": ")" + std::string(40000, 'p') + "\"}",
    };
    for (const std::string& body : bad) EXPECT_EQ(post(body, "Bearer any").status, 400) << body.substr(0, 60);
    // Size is judged before content: 71680 spaces are no JSON either, but the answer is 413 and
    // not 400. The prompt of 40000 letters above stays under that limit and is refused as a bad
    // request.
    EXPECT_EQ(post(std::string(70 * 1024, ' '), "Bearer any").status, 413);
    // The service outlived the bad requests and ends in an orderly way on SIGTERM.
    EXPECT_EQ(images.stop(), 0);
}

namespace {

// Decodes the first base64 characters by hand and reads two big-endian numbers from the header.
// Anything too short or without the PNG mark gives {0, 0}, which fails the caller's comparison.
std::pair<int, int> png_size(const std::string& b64) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // bits is the number of unused bits in val minus 8, so a byte is ready once it reaches 0. For
    // "QUJD" it goes -8, -2, 4 (A out, -4), 2 (B out, -6), 0 (C out, -8).
    int val = 0, bits = -8;
    // 64 characters give 48 bytes, twice what the header check needs; substr accepts a shorter
    // text.
    for (char c : b64.substr(0, 64)) {
        const size_t at = alphabet.find(c);
        // Padding or any other character outside the alphabet ends the decoding.
        if (at == std::string::npos) break;
        // Keeping 24 bits stops the next shift from overflowing an int; no more than 14 of them
        // are ever still needed.
        val = ((val << 6) | static_cast<int>(at)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 0) {
            bytes += static_cast<char>((val >> bits) & 0xFF);
            bits -= 8;
        }
    }
    // The second number ends at byte 23, so 24 bytes must be there before be32 reads them.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        // The casts keep bytes of 0x80 and above from turning negative and spoiling the other
        // bits. The bytes 00 00 01 00 give 256.
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

}  // namespace
