// The main window's file dialogs: the table's export, the events' save, and
// the show files (saved, compared with the network, put back).

#include "app/MainAppWindow.h"

#include "app/CommandLine.h"
#include "app/WriteLog.h"
#include "controller/Controller.h"
#include "controller/DeviceExport.h"
#include "controller/ShowDiff.h"
#include "controller/ShowFile.h"
#include "ui/UiText.h"

namespace
{
const char* const showFilePatterns = "*.json";
// The native file dialogs on Windows; elsewhere the framework's own, which
// needs no desktop tools and looks like the rest of the program.
#if JUCE_WINDOWS
constexpr bool nativeFileDialogs = true;
#else
constexpr bool nativeFileDialogs = false;
#endif

// The file-name field of the framework's own file dialog: the text field of
// its file browser that can be typed in.
juce::TextEditor* fileNameField (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            if (! field->isReadOnly() && dynamic_cast<juce::FileBrowserComponent*> (&c) != nullptr)
                return field;
        if (auto* found = fileNameField (*child))
            return found;
    }
    return nullptr;
}
}

void MainAppWindow::chooseFileToSave (const juce::String& title, const juce::String& defaultName,
                                      const juce::String& patterns, std::function<void (const juce::File&)> done)
{
    // Saving asks before replacing an existing file; the folder handling and the callback are left
    // to chooseFile.
    chooseFile (title, defaultName, patterns,
                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting,
                std::move (done));
}

void MainAppWindow::chooseFileToOpen (const juce::String& title, const juce::String& patterns,
                                      std::function<void (const juce::File&)> done)
{
    // Opening passes no default name, so the dialog starts in lastFolder itself.
    chooseFile (title, {}, patterns, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                std::move (done));
}

void MainAppWindow::chooseFile (const juce::String& title, const juce::String& defaultName,
                                const juce::String& patterns, int flags, std::function<void (const juce::File&)> done)
{
    // Only one file dialog at a time: a request made while one is open is dropped, and its done is
    // never called.
    if (fileChooser != nullptr)
        return;
    // On first use, or when the last folder has been removed, start from the documents folder,
    // then fall back to the home folder if that is missing too.
    if (! lastFolder.isDirectory())
    {
        lastFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        if (! lastFolder.isDirectory())
            lastFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
    // Saving: the folder and a name to start from; opening: the folder.
    const juce::File initial = defaultName.isEmpty() ? lastFolder : lastFolder.getChildFile (defaultName);
    // The chooser is held in a member because the asynchronous dialog needs it to stay alive until
    // the callback has run; a non-null fileChooser also marks a dialog as open for the check
    // above.
    fileChooser = std::make_unique<juce::FileChooser> (title, initial, patterns, nativeFileDialogs);
    fileChooser->launchAsync (flags,
                              [this, done = std::move (done)] (const juce::FileChooser& chooser)
                              {
                                  // A cancelled dialog gives an empty File, which is caught by the
                                  // check below.
                                  const juce::File file = chooser.getResult();
                                  // The chooser goes once its callback is over.
                                  juce::MessageManager::callAsync (
                                      [self = juce::Component::SafePointer<MainAppWindow> (this)]
                                      {
                                          // The window may have been destroyed before the queued
                                          // call runs, so the SafePointer is checked before the
                                          // member is touched.
                                          if (self != nullptr)
                                              self->fileChooser.reset();
                                      });
                                  // The reset is queued before this return, so a cancel also frees
                                  // the slot for the next dialog, but it leaves lastFolder as it
                                  // was and skips done.
                                  if (file == juce::File())
                                      return;
                                  // The folder is remembered before done runs, so the next dialog
                                  // opens there even if the write then fails.
                                  lastFolder = file.getParentDirectory();
                                  done (file);
                              });
    // The framework's own dialog opens with the file name ready to type.
    if (! nativeFileDialogs)
        juce::MessageManager::callAsync (
            []
            {
                // Queued so that it runs after launchAsync has put the dialog up as the modal
                // component; if something else is modal, nothing gets focus.
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
                    if (auto* field = fileNameField (*box))
                        field->grabKeyboardFocus();
            });
}

void MainAppWindow::exportTable()
{
    chooseFileToSave (
        "Export table", "devices.csv", "*.csv;*.json",
        [this] (juce::File file)
        {
            // The format follows the extension: "devices" becomes "devices.csv", "table.txt"
            // becomes "table.csv", and "table.json" is kept, so json is true.
            if (! file.hasFileExtension ("csv;json"))
                file = file.withFileExtension ("csv");
            const bool json = file.hasFileExtension ("json");
            // The JSON exactly as the command-line tool's "list --json" prints it.
            const std::string text = json ? jsonText (devicesJson (controller.devices()), devicesJsonIndent) + "\n"
                                          : devicesCsv (controller.devices());
            // replaceWithData returns false when the file cannot be written; either way the
            // outcome goes to both the log and the status area.
            if (file.replaceWithData (text.data(), text.size()))
            {
                WriteLog ("Table exported to %s", file.getFullPathName().toRawUTF8());
                notify ("Table exported to " + file.getFullPathName());
            }
            else
            {
                WriteLog ("Could not write %s", file.getFullPathName().toRawUTF8());
                notify ("Could not write " + file.getFullPathName());
            }
        });
}

void MainAppWindow::saveShowFile()
{
    chooseFileToSave ("Save show file", "show.json", showFilePatterns,
                      [this] (juce::File file)
                      {
                          // The same rule as the export, with JSON the only format: "show" becomes
                          // "show.json".
                          if (! file.hasFileExtension ("json"))
                              file = file.withFileExtension ("json");
                          // What the devices report now, never a change still pending.
                          const ShowFile show = showFromTable (
                              controller.devices(), juce::Time::getCurrentTime().toISO8601 (true).toStdString(),
                              CommandLine::versionText().toStdString());
                          // The show is stamped with the current time in ISO 8601 form and the
                          // program's version text.
                          const auto path = file.getFullPathName();
                          std::string error;
                          // On failure, error holds the reason; it is logged as is and passed
                          // through uiText for the status area.
                          if (writeFileAtomically (path.toStdString(), showText (show), error))
                          {
                              WriteLog ("Show file saved to %s", path.toRawUTF8());
                              notify ("Show file saved to " + path);
                          }
                          else
                          {
                              WriteLog ("Could not write %s: %s", path.toRawUTF8(), error.c_str());
                              notify ("Could not write " + path + ": " + uiText (error));
                          }
                      });
}

bool MainAppWindow::readShowFile (const juce::File& file, ShowFile& show)
{
    const auto path = file.getFullPathName();
    std::string text;
    std::string error;
    // There are two ways to fail, an unreadable file or text that readShow rejects, and both end
    // in the same report with their own error text; show is assigned only on success.
    if (readWholeFile (path.toStdString(), text, error))
    {
        ShowReadResult read = readShow (text);
        if (read.show)
        {
            show = std::move (*read.show);
            return true;
        }
        error = read.error;
    }
    WriteLog ("Could not read the show file %s: %s", path.toRawUTF8(), error.c_str());
    notify (file.getFileName() + ": " + uiText (error));
    return false;
}

void MainAppWindow::compareWithShowFile()
{
    chooseFileToOpen ("Compare with show file", showFilePatterns,
                      [this] (const juce::File& file)
                      {
                          // It is made shared because compareWithShow takes a shared pointer to
                          // the show.
                          auto show = std::make_shared<ShowFile>();
                          if (! readShowFile (file, *show))
                              return;
                          WriteLog ("Comparing with the show file %s", file.getFullPathName().toRawUTF8());
                          // The status area says so only when there are no differences, but
                          // compareWithShow is called either way.
                          if (diffShow (*show, controller.devices()).empty())
                              notify ("The network matches " + file.getFileName());
                          controller.compareWithShow (std::move (show), file.getFileName().toStdString());
                      });
}

void MainAppWindow::restoreShowFile()
{
    // This check happens before any dialog opens, so the user is not asked for a file that cannot
    // be used yet; startShowRestore is checked again below, after the file has been chosen and
    // confirmed.
    if (controller.showRestore().running())
    {
        notify ("A show file is still being restored");
        return;
    }
    chooseFileToOpen ("Restore show file", showFilePatterns,
                      [this] (const juce::File& file)
                      {
                          ShowFile show;
                          if (! readShowFile (file, show))
                              return;
                          // The plan is worked out from the differences between the file and what
                          // the devices report now; it is empty when they match.
                          auto plan = planRestore (show, diffShow (show, controller.devices()));
                          if (plan.empty())
                          {
                              notify ("The network matches " + file.getFileName() + "; nothing to restore");
                              return;
                          }
                          // The changes, listed once and asked once.
                          juce::String message ("These changes will be sent, each to be confirmed by its device:\n");
                          for (std::size_t k = 0; k < plan.size(); ++k)
                          {
                              // The list is capped: with 12 allowed and 15 steps, 12 lines are
                              // shown, then "3 more".
                              if (k == static_cast<std::size_t> (summaryDevicesListed))
                              {
                                  message << "\n" << juce::String (static_cast<int> (plan.size() - k)) << " more";
                                  break;
                              }
                              message << "\n" << uiText (restoreStepText (plan[k]));
                          }
                          // The question is asked asynchronously, and the plan and file name move
                          // into the callback, so nothing is sent until the user answers.
                          juce::AlertWindow::showAsync (
                              juce::MessageBoxOptions()
                                  .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                  .withTitle ("Restore " + file.getFileName())
                                  .withMessage (message)
                                  .withButton ("Restore")
                                  .withButton ("Cancel")
                                  .withAssociatedComponent (this),
                              [self = juce::Component::SafePointer<MainAppWindow> (this), plan = std::move (plan),
                               name = file.getFileName().toStdString()] (int chosen) mutable
                              {
                                  // self is null if the window closed before the answer came; the
                                  // first button, "Restore", gives 1, while "Cancel" or dismissing
                                  // the box gives another value.
                                  if (self == nullptr || chosen != 1)
                                      return;
                                  // The serial of the started restore is kept so that
                                  // restoreChanged can tell the user's own restore from any other;
                                  // a false return means another restore began while the question
                                  // was open.
                                  if (self->controller.startShowRestore (std::move (plan), name))
                                      self->restoreStarted = self->controller.showRestore().serial();
                                  else
                                      self->notify ("A show file is still being restored");
                              });
                      });
}
