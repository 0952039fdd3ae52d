// A line of text the studio shows for a number of drawn frames (the message
// line and the locker reminder), marked as a failure or not (its colour).
// Writing a new text and count replaces the old.
#pragma once

#include <string>
#include <utility>

class TimedMessage {
public:
    // Shows `text` for the next `frames` drawn frames.
    void show(std::string text, int frames, bool failure = false) {
        text_ = std::move(text);
        frames_ = frames;
        failure_ = failure;
    }
    // Counts one drawn frame: true when the line shows in it.
    bool count_frame() {
        if (frames_ <= 0) return false;
        --frames_;
        return true;
    }
    const std::string& text() const { return text_; }
    int frames_left() const { return frames_; }
    // The line says something went wrong (drawn in the error colour).
    bool failure() const { return failure_; }

private:
    std::string text_;
    int frames_ = 0;
    bool failure_ = false;
};
