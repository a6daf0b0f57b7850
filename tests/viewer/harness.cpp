/*
 * Starts the program's windows against the fake news server and takes them down in reverse. The
 * constructor writes the INI file and redirects message boxes before it creates a window, so that
 * a window already finds its settings and a box raised during start lands in the list.
 */
#include "tests/viewer/harness.h"

#include <fstream>
#include <stdexcept>

#include "app/messagebox.h"

ViewerHarness::ViewerHarness(const std::string& iniLines) {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder");
    FakeNews::Register();
    {
        std::ofstream ini(IniFile(), std::ios::binary);
        ini << "[Einstellungen]\r\nBrimletname=" << FakeNews::kProgId << "\r\n" << iniLines;
    }
    app::MessageBox::SetTestHook([this](const std::string& caption, const std::string& text) {
        boxes.push_back(caption + ": " + text);
    });
    appcore::StartOptions options;
    options.IniFileName = IniFile();
    haupt = std::make_unique<THaupt>(options);
    headerinfo = std::make_unique<THeaderinfo>();
    farbendialog = std::make_unique<TFarbendialog>();
}

ViewerHarness::~ViewerHarness() {
    farbendialog.reset();
    headerinfo.reset();
    haupt.reset();
    // The hook captures this, so it goes before boxes is destroyed.
    app::MessageBox::SetTestHook(nullptr);
}

std::string ViewerHarness::IniFile() const {
    return m_dir.filePath(QStringLiteral("test.INI")).toStdString();
}

void ViewerHarness::RecreateWindows() {
    farbendialog.reset();
    headerinfo.reset();
    headerinfo = std::make_unique<THeaderinfo>();
    farbendialog = std::make_unique<TFarbendialog>();
}
