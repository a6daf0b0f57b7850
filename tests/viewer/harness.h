#pragma once
// The three windows of the program on a fresh INI file in a temporary folder, with the
// fake news server behind "Brimletname". Message boxes go to a list instead of the screen.

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/uHaupt.h"
#include "tests/viewer/fakenews.h"
#include "viewer/uFarben.h"
#include "viewer/uHeader.h"

class ViewerHarness {
  public:
    // iniLines: extra lines of the INI file (after the news server setting).
    explicit ViewerHarness(const std::string& iniLines = {});
    ~ViewerHarness();

    std::string IniFile() const;
    // Destroys and re-creates the article window and the colour dialog, which reads and
    // writes their settings as a program end and start would.
    void RecreateWindows();

    std::vector<std::string> boxes;  // "caption: text" of every message box shown
    std::unique_ptr<THaupt> haupt;
    std::unique_ptr<THeaderinfo> headerinfo;
    std::unique_ptr<TFarbendialog> farbendialog;

  private:
    QTemporaryDir m_dir;
};
