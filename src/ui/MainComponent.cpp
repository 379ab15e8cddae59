#include "ui/MainComponent.h"

MainComponent::MainComponent()
{
    setSize (1028, 540);
}

MainComponent::~MainComponent() = default;

void MainComponent::timerCallback() {}

void MainComponent::showInterfacesDialog() {}
