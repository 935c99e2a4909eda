// The display's side of the terminal layer: how its frames join the one
// output stream. Used by the terminal layer and the console.
#pragma once

namespace sonda {

// Renders the cells that changed since the last frame into the terminal's
// output stream (not sent yet). Output that must appear after the display's
// present content (console text, cursor moves) calls this first.
void QueueDisplayFrame();
// QueueDisplayFrame when DisplayTouched has been called since the last one.
void QueueDisplayFrameIfTouched();

// Returns from the alternate screen to the terminal's own content, as a
// restore of the screen saved at the start would, without drawing anything:
// used when the program ends in the middle of a run, so that its last words
// stand on the normal screen.
void DisplayLeaveAlternateScreen();

}  // namespace sonda
