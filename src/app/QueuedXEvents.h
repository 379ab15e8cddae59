#pragma once

// The framework reads the X server's events when the display connection's
// socket becomes readable. Any other Xlib call that waits for a reply (the
// mouse-position polling of the tooltip window, a paint's sync) also reads
// whatever events have arrived by then into Xlib's own queue; those events no
// longer make the socket readable, so they wait until some later X traffic
// wakes the loop. A click or a key press can stay there for good when nothing
// else happens on the display.
//
// Hands such queued events to the framework's event handler at once; does
// nothing when none are queued (or off X11). Cheap enough for every frame:
// without queued events it makes no system call.
void dispatchQueuedXEvents();
