// The framework's message manager and desktop for the tests of one program.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Fonts.h"

#include <gtest/gtest.h>

#include <memory>

struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    // The program's typefaces go first, as at the program's end, so that the
    // framework's caches let go of them before it looks for leaked objects.
    void TearDown() override
    {
        releaseTypefaces();
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
