#pragma once
// How the windows show score lines as the server lists them: error and warning lines stand
// out by colour, in the score-line pane and in the tool tips of a row's score.

#include <QString>
#include <QSyntaxHighlighter>
#include <functional>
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

// How a line of the score-line pane looks besides its mark, after a run.
struct PaneLineLook {
    bool dead = false;      // a rule without hits: grey
    bool hitsRow = false;   // hit the selected article
    bool filtered = false;  // the list shows only its articles
};

// Colours the error and warning lines of the score-line pane, and after a run the dead lines,
// the lines that hit the selected article and the line the list is filtered by; every text
// colour readable on the view's base colour (the application's when view is null) or on the
// line's background.
class ScoreLinesHighlighter : public QSyntaxHighlighter {
  public:
    ScoreLinesHighlighter(QTextDocument* document, const QWidget* view);

    // The look of a line by its number; unset: every line plain.
    std::function<PaneLineLook(int line)> Look;

  protected:
    void highlightBlock(const QString& text) override;

  private:
    const QWidget* m_view;
};

}  // namespace app
