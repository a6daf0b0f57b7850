/*
 * Turns score lines as the server lists them into coloured output: rich text for a tool tip, and
 * character formats for a document. Both take the error or warning colour from MarkColor, which
 * has ReadableOn shift it until it stands out from the given base colour. MatchedLinesToolTip
 * builds its HTML line by line, while ScoreLinesHighlighter also asks Look how the last run left a
 * line and combines that with the mark.
 */
#include "app/scorelinesview.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QToolTip>
#include <cmath>

#include "decode/codepage.h"
#include "news/scorelines.h"

namespace app {
namespace {

// A tool tip is no place for a whole listing: servers cut their reports, others may not.
constexpr int kMaxToolTipLines = 40;
constexpr std::size_t kMaxToolTipLineLength = 240;

// The minimum that WCAG level AA sets for normal-size text.
constexpr double kMinContrast = 4.5;

QColor DeadColor() {
    return QColor(0x90, 0x90, 0x90);
}

QColor HitColor() {
    return QColor(0xCF, 0xE4, 0xFF);
}

QColor FilterColor() {
    return QColor(0xFF, 0xF2, 0xA8);
}

// Colour of a listed line on the base colour; invalid for a plain one.
QColor MarkColor(std::string_view line, const QColor& base) {
    const std::optional<scorelines::ListedLine> listed = scorelines::ParseListed(line);
    if (!listed) return {};
    if (listed->mark == scorelines::Mark::Error) return ReadableOn(QColor(0xB0, 0x00, 0x00), base);
    if (listed->mark == scorelines::Mark::Warning)
        return ReadableOn(QColor(0x9A, 0x5B, 0x00), base);
    return {};
}

// Undoes the sRGB gamma of a channel from 0 to 1, since the weights in Luminance apply to linear
// light: 0x90 (0.565) becomes about 0.28.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& color) {
    return 0.2126 * Linear(color.redF()) + 0.7152 * Linear(color.greenF()) +
           0.0722 * Linear(color.blueF());
}

QString HtmlLine(std::string_view line) {
    QString html;
    // The text is cut before it is escaped, so the cut cannot fall inside an HTML entity.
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
    const QColor color = MarkColor(line, QToolTip::palette().color(QPalette::ToolTipBase));
    if (color.isValid())
        return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), html);
    return html;
}

}  // namespace

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& base) {
    // Same hue, lighter on a dark base and darker on a light one, until it reads.
    const bool lighten = Luminance(base) < 0.18;
    QColor color = wanted;
    for (int step = 0; step < 20 && Contrast(color, base) < kMinContrast; ++step)
        color = lighten ? color.lighter(115) : color.darker(115);
    // lighter() scales the HSV value, so black stays black and the loop can end short. At the 0.18
    // limit white reaches 1.05 / 0.23 = 4.57 and black 0.23 / 0.05 = 4.6, so either fallback meets
    // kMinContrast.
    if (Contrast(color, base) < kMinContrast)
        color = lighten ? QColor(Qt::white) : QColor(Qt::black);
    return color;
}

QString MatchedLinesToolTip(std::string_view lines) {
    QString body;
    int count = 0;
    int left = 0;
    scorelines::ForEachLine(lines, [&](std::string_view line) {
        if (line.empty()) return;
        // Lines past the limit are counted but not rendered: 43 non-empty lines give 40 and "3
        // weitere".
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

ScoreLinesHighlighter::ScoreLinesHighlighter(QTextDocument* document, const QWidget* view)
    : QSyntaxHighlighter(document), m_view(view) {}

// Qt calls this when text changes, not when Look would answer differently, so a new look needs a
// rehighlight().
void ScoreLinesHighlighter::highlightBlock(const QString& text) {
    const QPalette palette = m_view ? m_view->palette() : QApplication::palette();
    const QColor base = palette.color(QPalette::Base);
    const PaneLineLook look = Look ? Look(currentBlock().blockNumber()) : PaneLineLook();
    QColor color = MarkColor(codepage::FromQString(text), base);
    // An error or warning keeps its colour even on a dead line.
    if (!color.isValid() && look.dead) color = DeadColor();
    if (!color.isValid() && !look.hitsRow && !look.filtered) return;
    QTextCharFormat format;
    if (color.isValid()) format.setForeground(color);
    if (look.hitsRow) format.setBackground(HitColor());
    // The filter background replaces the hit one when both apply; the contrast check below picks
    // its background in the same order.
    if (look.filtered) {
        format.setFontWeight(QFont::Bold);
        format.setBackground(FilterColor());
    }
    // The light backgrounds keep their text readable on a dark palette too.
    if (look.hitsRow || look.filtered) {
        const QColor background = look.filtered ? FilterColor() : HitColor();
        const QColor text = color.isValid() ? color : palette.color(QPalette::Text);
        if (Contrast(text, background) < kMinContrast)
            format.setForeground(ReadableOn(text, background));
    }
    setFormat(0, static_cast<int>(text.size()), format);
}

}  // namespace app
