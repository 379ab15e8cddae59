#pragma once

#include "controller/DisplayText.h"

#include <juce_core/juce_core.h>

#include <string>

// The window's strings from the controller's texts: the only place a
// framework string is made from text that came from outside.
//
// A device's name, model or host name comes in its display form; a sentence
// the controller composed around display forms (a finding, an event, a
// status line) is made strictly valid UTF-8 first, whatever it holds, since
// the framework's string class trusts the bytes it is given.
juce::String uiText (const DisplayText& text);
juce::String uiText (const std::string& controllerText);
