#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::shell {

// What the frame does with the numbers typed into the ribbon's edits and with its exposure
// slider. Pure rules: the frame reads the edit, asks here, then shows, refuses or applies.
class RibbonEditRules {
public:
    // The whole text (surrounding blanks aside) as a decimal integer; none when anything else is
    // there or the number does not fit an int, so that "1000" is 1000 and "12ab" is refused.
    static std::optional<int> parseInt(std::string_view text);
    // The decimal number at the start of the first `maxChars` characters (blanks first allowed),
    // 0 when there is none. Edits that show a unit ("12.50 %") read this way.
    static double parseLeadingNumber(std::string_view text, std::size_t maxChars = 6);

    // The video-trigger level edit: the limit in percent and the text the edit then shows.
    struct TriggerLevel {
        float level = 0.0f;
        std::string text;
    };
    static TriggerLevel triggerLevel(std::string_view text);

    // The image-index edit: the slot to show or the refusal to display.
    struct ImageIndex {
        bool accepted = false;
        int index = 0;
        std::string message;
    };
    static ImageIndex imageIndex(std::optional<int> typed, int imageCount, int maxBufferSize);

    // The M2 image-index edit: accepted when the list has the typed number; otherwise the
    // message and the last valid number for the edit.
    struct M2ImageIndex {
        bool accepted = false;
        int number = 0;
        std::string message;
        std::string editText;
    };
    static M2ImageIndex m2ImageIndex(std::optional<int> typed, int lastValid,
                                     const std::function<bool(int)>& listHas);

    // The buffer-size edit, checked against the memory that n records of the current sensor
    // really take and against the sensor's limit. A refusal leaves the edit showing the capacity
    // still in force.
    struct BufferSize {
        bool accepted = false;
        int size = 0;
        std::string message;
        std::string editText;
    };
    static BufferSize bufferSize(std::optional<int> typed, double freeMegabytes, bool fourMegapixel,
                                 int currentCapacity);

    // Slider position 0..100 to the exposure in ms: 0.06 at the left end, 199.94 at the right.
    static double exposureFromSlider(int position);
    // The manual exposure edit: its leading number in ms (0 without one; the set-up page clamps).
    static double exposureFromEdit(std::string_view text);
};

} // namespace lumetra::shell
