// AI-painted presets, the network side: the prompts for the six art slots, the
// worker that asks the image service for one picture per slot, one request
// after the other, and the start of that worker as a background task whose
// results reach the frame loop through db_queue.
#pragma once

#include <atomic>
#include <memory>

#include "platform/action_queue.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Slot index -> the image's base64 text, or absent when that slot's request failed.
using AiPresetResults = std::map<int, std::optional<std::string>>;
// Slot index -> (width, height) of the picture the image is meant for.
using AiPresetSizes = std::map<int, std::pair<int, int>>;
// Runs on the frame loop: the results, or absent when no request could be
// made at all (no token, so no client).
using AiPresetDone = std::function<void(std::optional<AiPresetResults>)>;

inline constexpr std::array<std::string_view, 6> AI_SLOT_LABELS{
    "character (full body fighter, front view)",
    "projectile (small orb or bullet)",
    "super attack (large glowing projectile)",
    "hyper attack (massive energy projectile)",
    "accessory (shoulder armor or crown worn by character)",
    "pet (tiny cute creature companion)",
};

// What every request asks for, whatever the slot's size.
inline constexpr const char* AI_IMAGE_MODEL = "openai/gpt-image-1";
inline constexpr const char* AI_IMAGE_SIZE = "256x256";
inline constexpr const char* AI_IMAGE_FORMAT = "b64_json";
// A request still unanswered after this long is given up (that slot gets procedural art).
inline constexpr long AI_REQUEST_TIMEOUT_MS = 60000;

// Whether a request to the image service can be made at all (its base URL and
// token are set); without them a generation would request nothing.
bool ai_image_service_ready();

// The prompt for slot `slot` of the named preset, for a picture of w x h.
std::string ai_preset_prompt(std::string_view preset_name, int slot, int w, int h);

// The worker's body: with a client made from the image service settings,
// requests slots 0 to 5 of `sizes` in order and keeps each first image's text.
// Lowers `loading` by one, then calls `callback` (on this thread) with the
// results, or with absent when there is no token.
void _generate_ai_preset_thread(std::atomic<int>& loading, const std::string& preset_name, const AiPresetSizes& sizes,
                                const std::function<void(std::optional<AiPresetResults>)>& callback,
                                long timeout_ms = AI_REQUEST_TIMEOUT_MS);

// What a generation shares with the frame loop: the queue its end is put on,
// and the count of generations still running (raised here, lowered by the worker).
struct AiPresetLink {
    std::shared_ptr<ActionQueue> answers;
    std::shared_ptr<std::atomic<int>> loading;
};

// Raises the link's count and starts the worker as a background task; when
// it ends, `on_done` is queued on the link's queue. Returns at once; false
// when no task could be started (the browser build), and then the count stays raised.
bool generate_ai_preset_async(const AiPresetLink& link, const std::string& preset_name, const AiPresetSizes& sizes,
                              AiPresetDone on_done, long timeout_ms = AI_REQUEST_TIMEOUT_MS);
