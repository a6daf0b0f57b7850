// brimlet-scoretest: tests the score file of the Brimlet news server on the articles of a group.

#include <QCoreApplication>
#include <filesystem>
#include <iostream>

#include "app/application.h"
#include "app/messagebox.h"
#include "batch/batchoutput.h"
#include "batch/batchrun.h"
#include "brimlet/netrc.h"
#include "program/cmdline.h"
#include "program/optionparser.h"
#include "program/program.h"
#include "program/serversetup.h"

#include "viewer/uFarben.h"
#include "viewer/uHeader.h"

namespace {

// Passed to RunForms as a function, not called in main, because a QWidget may only be constructed
// once the application object exists.
std::vector<std::unique_ptr<QWidget>> CreateOtherForms() {
    std::vector<std::unique_ptr<QWidget>> forms;
    forms.push_back(std::make_unique<THeaderinfo>());
    forms.push_back(std::make_unique<TFarbendialog>());
    return forms;
}

// Breaks go between lines, none after the last: "a" and "b" give "a\r\nb".
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

}  // namespace

// Reads the command line, then takes one of two routes that do not meet again: the batch run
// returns from its own block, otherwise the windows start. Both settle the paths first, derive the
// NNTP configuration from them and register both server classes before anything runs.
int main(int argc, char** argv) {
    using namespace program;
    const std::string programName =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "brimlet-scoretest";
    const std::vector<std::string> args = ArgumentsOf(argc, argv);
    // Must come before parsing, since option texts are converted to the local code page;
    // SettleCodePage may change it later and parse again.
    codepage::SetLocalCodePage(appcore::LocaleCodePage());
    CommandLine commandLine;
    try {
        commandLine = ParseCommandLine(args);
    } catch (const CommandLineError& e) {
        // The short usage is chosen from the raw arguments, because commandLine was never filled
        // when parsing threw.
        std::cerr << ForTerminal(programName + ": " + e.what()) << "\n\n"
                  << ForTerminal(ShortUsage(programName, args));
        return 2;
    }
    // Answered before the code page is settled from the INI file. With both options given, help
    // wins.
    if (commandLine.Help || commandLine.Version) {
        std::cout << ForTerminal(commandLine.Help ? UsageText(programName) : VersionText());
        return batch::FlushOutput(std::cout, std::cerr) ? 0 : 1;
    }
    // May replace the contents of commandLine, so values must be taken from it only after this
    // call.
    const std::string codePageWarning = SettleCodePage(commandLine, args);
    // The command-line test run needs no window; QtNetwork (brimlet.nntp) needs the event
    // loop of a QCoreApplication, which needs no display.
    if (commandLine.BatchMode) {
        // Has to live until RunBatch returns. Qt allows one application object at a time, which
        // holds because this block returns before the other is constructed.
        QCoreApplication core(argc, argv);
        // A reference, so the values set below land in commandLine.Batch itself.
        batch::BatchOptions& batchOptions = commandLine.Batch;
        const appcore::StartOptions start = StartOptionsFor(commandLine, appcore::ExecutablePath());
        batchOptions.iniFileName = start.IniFileName;
        batchOptions.progId = start.ProgId;
        batchOptions.progress = batch::StandardErrorIsTerminal();
        if (!codePageWarning.empty()) std::cerr << ForTerminal(codePageWarning) << '\n';
        NewsServerPaths paths = NewsServerPathsFor(commandLine, start.IniFileName);
        // The listing of the groups needs no score file; why it cannot be read is said.
        if (!batchOptions.group && !batchOptions.Analysis()) {
            // Set before the NNTP configuration and the registration below, as both are made from
            // paths.
            paths.ListWithoutScores = true;
            if (std::optional<std::string> problem = brimlet::ScoreFileProblem(
                    brimlet::Config{paths.SpoolDir, paths.ScoreFile, paths.ScoreFormat}))
                std::cerr << ForTerminal("Warnung: " + *problem) << "\n";
        }
        std::vector<std::string> warnings;
        const brimlet::NntpConfig nntp =
            NntpConfigFor(commandLine, start.IniFileName, paths, &warnings);
        // Both classes are registered in any case, but a bad NNTP setting is only reported to a
        // run that uses that class.
        if (UsesNntpClass(commandLine, start.IniFileName)) {
            for (const std::string& warning : warnings)
                std::cerr << batch::ToShownUtf8(warning) << '\n';
        }
        RegisterNewsServer(paths);
        brimlet::RegisterNntpClass(nntp);
        return batch::RunBatch(batchOptions, BatchServerSetup(paths, nntp), std::cout, std::cerr);
    }

    app::Application app(argc, argv);
    app::Application::LoadQtTranslations();
    appcore::StartOptions options = StartOptionsFor(commandLine, appcore::ExecutablePath());
    options.CodePageWarning = codePageWarning;
    // The lambda fills options by reference for RunForms below, while paths and nntp end with it;
    // the callbacks therefore hold their own copies.
    app::Guarded([&] {
        NewsServerPaths paths = NewsServerPathsFor(commandLine, options.IniFileName);
        // The window lists the groups and shows the score file's problem as a score line.
        paths.ListWithoutScores = true;
        std::vector<std::string> warnings;
        const brimlet::NntpConfig nntp =
            NntpConfigFor(commandLine, options.IniFileName, paths, &warnings);
        RegisterNewsServer(paths);
        brimlet::RegisterNntpClass(nntp);
        // Shown as one box for all warnings, with no parent because main has created no form yet.
        if (!warnings.empty() && UsesNntpClass(commandLine, options.IniFileName))
            app::MessageBox::Critical(nullptr, "Warnung", JoinLines(warnings));
        // The window re-tests when these files are saved.
        options.ScoreFile = paths.ScoreFile;
        // With no score file named, the callback is not set here. Otherwise the list of files is
        // determined anew at each call.
        if (!paths.ScoreFile.empty())
            options.ScoreFiles = [file = paths.ScoreFile] { return brimlet::ScoreFilesOf(file); };
        options.Settings = SettingsInUse(commandLine, options.IniFileName, paths);
        // The shared pointer starts with the values just registered, and copies of this callback
        // refer to the same Registered object instead of each carrying its own.
        options.MakeServer = [ini = options.IniFileName,
                              current = std::make_shared<Registered>(Registered{paths, nntp})](
                                 const appcore::ServerSettings& settings) {
            return MakeServerFor(settings, ini, *current);
        };
        // The netrc file is consulted when the callback is called, not at startup, so the answer
        // for a host is not fixed here.
        options.LoginState = [](const std::string& host) {
            return NetrcState(brimlet::DefaultNetrcFile(), host);
        };
    });
    return RunForms(options, CreateOtherForms);
}
