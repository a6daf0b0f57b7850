/*
 * Builds the surroundings a window test runs in and turns what a window shows into strings that
 * are easy to compare. A TestEnv puts the fake server behind a ProgID, names that ProgID in a
 * temporary INI file and catches message boxes in a list; the windows it opens read that file. The
 * free functions read a window's list, pane and labels, or make articles and dates to feed the
 * fake. The registration and the hook live outside the object and are undone by its destructor, so
 * a TestEnv has to outlive its windows.
 */
#include "tests/app/testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <fstream>
#include <iterator>

#include "app/core/profilefile.h"
#include "app/messagebox.h"
#include "app/resultmodel.h"
#include "decode/codepage.h"

TestEnv::TestEnv(std::string progId) : m_progId(std::move(progId)) {
    iniPath = m_dir.filePath(QStringLiteral("test.INI")).toStdString();
    RegisterFakeServer(m_progId, data);
    app::MessageBox::SetTestHook([this](const std::string& caption, const std::string& text) {
        boxes.push_back({caption, text});
    });
    // Leaves [Einstellungen] as the last section, so a bare "Zeitraum=3" added later belongs to
    // it. For "brimlet.app" nothing is written, and the INI file does not exist yet.
    if (m_progId != "brimlet.app") AddIniLines({"[Einstellungen]", "Brimletname=" + m_progId});
}

TestEnv::~TestEnv() {
    // The hook holds this; left in place, the next box would write into a destroyed object.
    app::MessageBox::SetTestHook({});
    server::UnregisterClass(m_progId);
}

void TestEnv::AddIniLines(const std::vector<std::string>& lines) {
    // Binary mode keeps the CR LF pairs exact; text mode on Windows would make CR CR LF of them.
    std::ofstream out(iniPath, std::ios::binary | std::ios::app);
    for (const std::string& line : lines) out << line << "\r\n";
}

void TestEnv::WriteIni(const std::vector<std::string>& lines) {
    std::ofstream(iniPath, std::ios::binary | std::ios::trunc).close();
    AddIniLines(lines);
}

std::string TestEnv::IniBytes() const {
    std::ifstream in(iniPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TestEnv::IniExists() const {
    return QFile::exists(QString::fromStdString(iniPath));
}

std::optional<std::string> TestEnv::IniValue(std::string_view section, std::string_view key) const {
    return appcore::ProfileFile(iniPath).ReadString(section, key);
}

std::unique_ptr<THaupt> TestEnv::Open(appcore::StartOptions options) {
    options.IniFileName = iniPath;
    return std::make_unique<THaupt>(options);
}

std::string TestEnv::OnlyErrorBox() const {
    if (boxes.size() != 1) return std::to_string(boxes.size()) + " boxes";
    if (boxes[0].caption != "Fehler") return "a box captioned " + boxes[0].caption;
    return boxes[0].text;
}

QColor PaneColour(const THaupt& w, int line) {
    const QTextBlock block = w.Scorezeilen->document()->findBlockByNumber(line);
    // Looks only at formats laid over the block that start at its first character; a colour
    // beginning further right counts as none.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (range.start == 0 && range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color();
    return {};
}

const app::ResultModel& Results(const THaupt& window) {
    return *static_cast<const app::ResultModel*>(window.Nachrichten->model());
}

std::string ArticleProblemsText(std::string_view group, const std::vector<std::string>& lines) {
    std::string text = "Nicht alle Artikel von " + std::string(group) +
                       " lie\xDF"
                       "en sich lesen:";
    for (const std::string& line : lines) text += "\r\n" + line;
    return text;
}

std::string DateDaysAgo(double days) {
    // Fractions work: 0.5 becomes -43200 seconds. A negative count gives a moment in the future.
    QDateTime moment = QDateTime::currentDateTimeUtc().addSecs(static_cast<qint64>(-days * 86400));
    return QLocale::c()
        .toString(moment, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000"))
        .toStdString();
}

std::string SimpleArticle(const std::string& subject, const std::string& extraHeader,
                          const std::string& body) {
    // The Message-ID is made from the subject, so equal subjects give equal IDs. No Date line is
    // written unless extraHeader brings one.
    std::string text = "From: Tester <t@example.invalid>\r\nSubject: " + subject +
                       "\r\nMessage-ID: <" + subject + "@example.invalid>\r\n";
    if (!extraHeader.empty()) text += extraHeader + "\r\n";
    return text + "\r\n" + body;
}

std::string Text(const QLabel* label) {
    return codepage::FromQString(label->text());
}

std::string Text(const QLineEdit* edit) {
    return codepage::FromQString(edit->text());
}

std::string Joined(const appcore::ResultRow& row) {
    std::string text;
    for (std::size_t i = 0; i < row.cells.size(); ++i) text += (i ? "|" : "") + row.cells[i];
    return text;
}

namespace {

std::string Column(const THaupt& window, std::size_t column, const char* separator) {
    std::string text;
    const auto& rows = Results(window).Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        text += (i ? separator : "") + rows[i].cells[column];
    return text;
}

}  // namespace

std::string Subjects(const THaupt& window) {
    return Column(window, 0, "|");
}

std::string Scores(const THaupt& window) {
    return Column(window, 9, ",");
}
