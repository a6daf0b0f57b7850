#pragma once
// What the window tests share: a temporary INI file, the fake news server behind the ProgID
// the INI file names, the message boxes caught through the hook, and helpers for dates.

#include <QColor>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/resultmodel.h"
#include "app/resultview.h"
#include "app/uHaupt.h"

class QLabel;
class QLineEdit;
#include "tests/app/fakenewsserver.h"

struct Box {
    std::string caption;
    std::string text;
};

class TestEnv {
  public:
    // progId: the fake's ProgID, written to the INI file as "Brimletname" unless it is the
    // default "brimlet.app".
    explicit TestEnv(std::string progId = "test.fake");
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    std::shared_ptr<FakeServerData> data = std::make_shared<FakeServerData>();
    std::vector<Box> boxes;
    std::string iniPath;

    // Appends raw lines (CR LF added) to the INI file.
    void AddIniLines(const std::vector<std::string>& lines);
    // Replaces the INI file by these lines.
    void WriteIni(const std::vector<std::string>& lines);
    std::string IniBytes() const;
    bool IniExists() const;
    // A value of the INI file, nullopt when missing.
    std::optional<std::string> IniValue(std::string_view section, std::string_view key) const;

    // A new main window over this INI file (options' INI file name is set to it).
    std::unique_ptr<THaupt> Open(appcore::StartOptions options = {});

    // The text of the one error box shown so far; else what was shown instead, so that a
    // comparison fails with it.
    std::string OnlyErrorBox() const;

  private:
    QTemporaryDir m_dir;
    std::string m_progId;
};

// "Date: " value for a moment so many days before now (UTC, RFC 822).
std::string DateDaysAgo(double days);

// A plain article with the given subject, date and body.
std::string SimpleArticle(const std::string& subject, const std::string& extraHeader = {},
                          const std::string& body = "Text\r\n");

// The text of the box after a run that passed articles over: the group, then one line each.
std::string ArticleProblemsText(std::string_view group, const std::vector<std::string>& lines);

// The local text a label or an edit shows.
std::string Text(const QLabel* label);
std::string Text(const QLineEdit* edit);

// Foreground colour of the first character of a line of the score-line pane; invalid when
// the line is plain.
QColor PaneColour(const THaupt& w, int line);

// The main window's result list.
const app::ResultModel& Results(const THaupt& window);

// Cells of a row as one text, joined by "|", for compact comparisons.
std::string Joined(const appcore::ResultRow& row);
// The Subject cells of all rows, joined by "|".
std::string Subjects(const THaupt& window);
// The Score cells of all rows, joined by ",".
std::string Scores(const THaupt& window);

// Failure messages show std::string values with bytes outside printable ASCII escaped.
template <>
inline char* QTest::toString(const std::string& text) {
    QByteArray shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            shown += static_cast<char>(c);
        else
            shown += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return qstrdup(shown.constData());
}
