// A line of text the studio shows for a number of drawn frames (the message
// line and the locker reminder). Writing a new text and count replaces the old.
#pragma once

#include <string>
#include <utility>

class TimedMessage {
public:
    // Shows `text` for the next `frames` drawn frames.
    void show(std::string text, int frames) {
        text_ = std::move(text);
        frames_ = frames;
    }
    // Counts one drawn frame: true when the line shows in it.
    bool count_frame() {
        if (frames_ <= 0) return false;
        --frames_;
        return true;
    }
    const std::string& text() const { return text_; }
    int frames_left() const { return frames_; }

private:
    std::string text_;
    int frames_ = 0;
};
