#pragma once

// Opens the program's dialog boxes, in a nested modal loop where one may
// run.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Every dialog box of the window opens the same way: centred on a component,
// in the look's title bar over its frame colour, closed by Escape, fixed in
// size. Where a nested modal loop is allowed, the box runs in one and show
// returns once it has closed; elsewhere (where the controller's sockets are
// watched by the framework's event loop, which is not re-entrant: a loop
// run from one of its callbacks frees the callback list the outer round is
// still going through) the box stays open on its own, owns its content and
// deletes itself when closed. The main window owns the one launcher and
// hands it to the views that open dialogs.
class DialogLauncher
{
public:
    // nestedLoopsAllowed: whether a dialog may run a modal loop of its own.
    explicit DialogLauncher (bool nestedLoopsAllowed) : nestedAllowed (nestedLoopsAllowed) {}

    enum class Loop
    {
        whereAllowed,   // nested where allowed
        never           // the window goes on while the box is open
    };

    // Shows content in a dialog box titled title. Returns the box while it
    // is open on its own, nullptr once a nested loop has run it.
    juce::DialogWindow* show (const juce::String& title, std::unique_ptr<juce::Component> content,
                              juce::Component& centreAround, Loop loop = Loop::whereAllowed) const;

private:
    const bool nestedAllowed;
};
