/*
 * Asks the image service for one picture per sized slot and hands the collected texts back.
 * generate_ai_preset_async raises the shared count and starts a task; the task runs
 * _generate_ai_preset_thread, which lowers the count and then calls back. That callback only
 * queues on_done, so on_done runs where the queue is emptied, not on the worker.
 */
#include "online/ai_preset_client.h"

#include <cstdio>

#include "online/image_service_client.h"
#include "platform/background.h"
#include "platform/settings.h"
#include "platform/log_line.h"

namespace {

// Lowers the running count once, also when the worker ends by an exception.
class LoadingMark {
public:
    // Takes over a count the starter has already raised; it does not raise it, so each mark needs
    // one earlier increment.
    explicit LoadingMark(std::atomic<int>& count) : count_(count) {}
    ~LoadingMark() { release(); }
    void release() {
        // After an explicit release() the destructor calls it again; held_ keeps that second call
        // from lowering the count twice.
        if (held_) --count_;
        held_ = false;
    }

private:
    std::atomic<int>& count_;
    bool held_ = true;
};

}  // namespace

bool ai_image_service_ready() {
    return ImageServiceClient::create(settings::image_service_url(), settings::image_service_token(), AI_REQUEST_TIMEOUT_MS)
        .has_value();
}

std::string ai_preset_prompt(std::string_view preset_name, int slot, int w, int h) {
    // A slot outside the table, such as -1 or 6, gets an empty label instead of an out-of-range
    // read.
    const std::string_view label =
        slot >= 0 && slot < static_cast<int>(AI_SLOT_LABELS.size()) ? AI_SLOT_LABELS[static_cast<size_t>(slot)] : "";
    return "Pixel art of a " + std::string(preset_name) + " fighter game " + std::string(label) +
           ". Style: bold outlines, vibrant flat colors, transparent background. Size: " + std::to_string(w) + "x" +
           std::to_string(h) + " pixels. No text, no borders, centered on canvas.";
}

void _generate_ai_preset_thread(std::atomic<int>& loading_count, const std::string& preset_name,
                                const AiPresetSizes& sizes,
                                const std::function<void(std::optional<AiPresetResults>)>& callback,
                                long timeout_ms) {
    LoadingMark loading(loading_count);
    std::optional<ImageServiceClient> service =
        ImageServiceClient::create(settings::image_service_url(), settings::image_service_token(), timeout_ms);
    if (!service) {
        log_game_line("AI art: no image service token (GITHUB_TOKEN) is set, so nothing was requested");
        loading.release();
        callback(std::nullopt);
        return;
    }
    AiPresetResults results;
    for (int slot = 0; slot < static_cast<int>(AI_SLOT_LABELS.size()); ++slot) {
        const auto size = sizes.find(slot);
        // A slot without a size gets no entry in the results, while a failed request leaves an
        // entry without text.
        if (size == sizes.end()) continue;
        ImageGenerationRequest request;
        request.model = AI_IMAGE_MODEL;
        // The slot's own size appears only in the prompt: a 40 x 60 slot still requests a 256x256
        // picture.
        request.prompt = ai_preset_prompt(preset_name, slot, size->second.first, size->second.second);
        request.n = 1;
        request.size = AI_IMAGE_SIZE;
        request.response_format = AI_IMAGE_FORMAT;
        ImageGenerationResult answer = service->generate(request);
        if (!answer.b64_json) {
            log_game_line("AI art for slot " + std::to_string(slot) + " failed (" + answer.error + "); it gets procedural art");
        }
        results[slot] = std::move(answer.b64_json);
    }
    loading.release();
    callback(std::move(results));
}

bool generate_ai_preset_async(const AiPresetLink& link, const std::string& preset_name, const AiPresetSizes& sizes,
                              AiPresetDone on_done, long timeout_ms) {
    // Raised before the task starts; otherwise a quick worker could take the count from 0 to -1.
    ++*link.loading;
    return start_background_task("_generate_ai_preset_thread", [link, preset_name, sizes, on_done = std::move(on_done),
                                                                 timeout_ms] {
        // Capturing by reference works here because the worker calls this before it returns; the
        // queued action runs later, so it holds its own on_done and results.
        _generate_ai_preset_thread(*link.loading, preset_name, sizes, [&](std::optional<AiPresetResults> results) {
            link.answers->put([on_done, results = std::move(results)] { on_done(results); });
        }, timeout_ms);
    });
}
