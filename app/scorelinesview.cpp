#include "app/scorelinesview.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>

#include "decode/codepage.h"
#include "news/scorelines.h"

namespace app {
namespace {

// A tool tip is no place for a whole listing: servers cut their reports, others may not.
constexpr int kMaxToolTipLines = 40;
constexpr std::size_t kMaxToolTipLineLength = 240;

QColor ErrorColor() {
    return QColor(0xB0, 0x00, 0x00);
}

QColor WarningColor() {
    return QColor(0x9A, 0x5B, 0x00);
}

QColor DeadColor() {
    return QColor(0x90, 0x90, 0x90);
}

QColor HitColor() {
    return QColor(0xCF, 0xE4, 0xFF);
}

QColor FilterColor() {
    return QColor(0xFF, 0xF2, 0xA8);
}

// Colour of a listed line; invalid for a plain one.
QColor MarkColor(std::string_view line) {
    const std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(line);
    if (!listed) return {};
    if (listed->mark == scorelines::Mark::Error) return ErrorColor();
    if (listed->mark == scorelines::Mark::Warning) return WarningColor();
    return {};
}

QString HtmlLine(std::string_view line) {
    QString html;
    if (line.size() > kMaxToolTipLineLength) {
        html = codepage::ToQString(
                   line.substr(0, codepage::CharacterBoundary(line, kMaxToolTipLineLength)))
                   .toHtmlEscaped() +
               QStringLiteral(" ...");
    } else {
        html = codepage::ToQString(line).toHtmlEscaped();
    }
    if (scorelines::ParseMoreMatched(line))
        return QStringLiteral("<i>") + html + QStringLiteral("</i>");
    const QColor color = MarkColor(line);
    if (color.isValid())
        return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), html);
    return html;
}

}  // namespace

QString MatchedLinesToolTip(std::string_view lines) {
    QString body;
    int count = 0;
    int left = 0;
    scorelines::ForEachLine(lines, [&](std::string_view line) {
        if (line.empty()) return;
        if (count == kMaxToolTipLines) {
            ++left;
            return;
        }
        if (count > 0) body += QStringLiteral("<br>");
        body += HtmlLine(line);
        ++count;
    });
    if (count == 0) return QStringLiteral("<p>Keine Scorezeile getroffen</p>");
    if (left > 0) body += QStringLiteral("<br><i>(%1 weitere im Artikelfenster)</i>").arg(left);
    return QStringLiteral("<p style=\"white-space:pre\">") + body + QStringLiteral("</p>");
}

ScoreLinesHighlighter::ScoreLinesHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document) {}

void ScoreLinesHighlighter::highlightBlock(const QString& text) {
    const PaneLineLook look = Look ? Look(currentBlock().blockNumber()) : PaneLineLook();
    QColor color = MarkColor(codepage::FromQString(text));
    if (!color.isValid() && look.dead) color = DeadColor();
    if (!color.isValid() && !look.hitsRow && !look.filtered) return;
    QTextCharFormat format;
    if (color.isValid()) format.setForeground(color);
    if (look.hitsRow) format.setBackground(HitColor());
    if (look.filtered) {
        format.setFontWeight(QFont::Bold);
        format.setBackground(FilterColor());
    }
    setFormat(0, static_cast<int>(text.size()), format);
}

}  // namespace app
