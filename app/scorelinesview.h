#pragma once
// How the windows show score lines as the server lists them: error and warning lines stand
// out by colour, in the score-line pane and in the tool tips of a row's score.

#include <QString>
#include <QSyntaxHighlighter>
#include <string_view>

class QColor;
class QTextDocument;
class QWidget;

namespace app {

// The tool tip for the score lines that hit an article (CR LF after each line, as in a row's
// data): rich text, one line each, error and warning lines coloured; "Keine Scorezeile
// getroffen" when there are none. Very many or very long lines are cut.
QString MatchedLinesToolTip(std::string_view lines);

// The contrast ratio of two colours (1 to 21), as accessibility guidelines measure it.
double Contrast(const QColor& a, const QColor& b);
// The wanted colour, lightened or darkened until it has a contrast of at least 4.5 to base.
QColor ReadableOn(const QColor& wanted, const QColor& base);

// Colours the error and warning lines of the score-line pane, readable on the view's base
// colour (the application's when view is null).
class ScoreLinesHighlighter : public QSyntaxHighlighter {
  public:
    ScoreLinesHighlighter(QTextDocument* document, const QWidget* view);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    const QWidget* m_view;
};

}  // namespace app
