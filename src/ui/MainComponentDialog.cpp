// The device table's view: the "Select Interface" dialog, opened when the
// user or the controller asks for it and closed when the manager goes.

#include "ui/MainComponent.h"

#include "controller/Controller.h"
#include "ui/InterfacesDialog.h"

// The dialog chooses among the manager's interfaces and hands the choice to
// the manager: once the manager has gone it can do neither, so it closes
// (the status line says why). The controller asks for it again when the
// manager is back and still reports an invalid configuration.
void MainComponent::interfacesChanged()
{
    const bool ready = controller.interfaces().managerReady();
    const bool wentAway = managerWasReady && ! ready;
    managerWasReady = ready;
    if (wentAway)
        closeInterfacesDialog();
}

// As "OK" closes it: the modal state ends, and the window goes with it.
void MainComponent::closeInterfacesDialog()
{
    if (interfacesContent == nullptr)
        return;
    if (auto* window = interfacesContent->findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

// The controller asks for the dialog while the manager reports "Invalid
// Config"; it opens from the message loop, so that its modal loop never
// runs inside the controller's tick.
void MainComponent::openInterfacesDialogLater()
{
    if (interfacesDialogOpen || dialogOpenPosted)
        return;
    dialogOpenPosted = true;
    juce::MessageManager::callAsync (
        [self = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (self == nullptr)
                return;
            self->dialogOpenPosted = false;
            if (self->controller.interfaces().needsChoice())
                self->showInterfacesDialog();
        });
}

void MainComponent::showInterfacesDialog()
{
    if (interfacesDialogOpen)
        return;
    interfacesDialogOpen = true;

    auto content = std::make_unique<Interfaces> (controller);
    interfacesContent = content.get();
    content->onDismissed = [self = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (self != nullptr)
            self->interfacesDialogOpen = false;
    };

    // Opened on its own (no nested loop allowed), the dialog owns its content
    // and deletes itself when closed; the controller asks for it again while
    // the status still calls for a choice.
    interfacesWindow = dialogs.show ("Select Interface", std::move (content), *this);
}
