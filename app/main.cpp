// brimlet-scoretest: tests the score file of the Brimlet news server on the articles of a group.

#include <filesystem>
#include <iostream>

#include "app/application.h"
#include "app/cmdline.h"
#include "app/program.h"

#ifdef APP_HAS_VIEWER
#include "viewer/uFarben.h"
#include "viewer/uHeader.h"
#endif

namespace {

// RunForms receives this as a function, so no widget is built before main has its Application; Qt
// requires the application object first. Without APP_HAS_VIEWER the list is empty.
std::vector<std::unique_ptr<QWidget>> CreateOtherForms() {
    std::vector<std::unique_ptr<QWidget>> forms;
#ifdef APP_HAS_VIEWER
    forms.push_back(std::make_unique<THeaderinfo>());
    forms.push_back(std::make_unique<TFarbendialog>());
#endif
    return forms;
}

}  // namespace

int main(int argc, char** argv) {
    // argc may be 0, and then argv[0] holds no name.
    const std::string programName =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "brimlet-scoretest";
    CommandLine commandLine;
    try {
        // Parsed before Application is constructed, so a wrong command line returns 2, and help or
        // version returns 0, without starting the GUI.
        commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    } catch (const CommandLineError& e) {
        std::cerr << ForTerminal(programName + ": " + e.what()) << "\n\n"
                  << ForTerminal(UsageText(programName));
        return 2;
    }
    if (commandLine.Help) {
        std::cout << ForTerminal(UsageText(programName));
        return 0;
    }
    if (commandLine.Version) {
        std::cout << ForTerminal(VersionText());
        return 0;
    }

    Application app(argc, argv);
    StartOptions options = StartOptionsFor(commandLine, ExecutablePath());
    // Needs the ini file name from StartOptionsFor, and runs before the forms start.
    Guarded([&] { RegisterNewsServer(NewsServerPathsFor(commandLine, options.IniFileName)); });
    return RunForms(options, CreateOtherForms);
}
