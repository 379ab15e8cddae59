// The framework's message manager and desktop for the tests of one program.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
