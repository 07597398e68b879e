// The firmware update's progress as the window and the update's stages share it.
#pragma once

#include <QString>

// The text an update ends with, and the headline a line too short for it shows instead (empty when
// the text is short enough to stand anywhere). The whole text is always readable somewhere: the
// line that shows the headline carries it as its tool tip, and a box shows it.
struct UpdateEndText
{
    QString text;
    QString headline;

    // There is more to the end than its headline.
    bool HasMore() const { return !headline.isEmpty() && headline != text; }
};
