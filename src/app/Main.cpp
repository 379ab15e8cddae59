#include "app/QuendarisetApp.h"

START_JUCE_APPLICATION (QuendarisetApp)
