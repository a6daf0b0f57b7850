#pragma once
// The find bar of the article window: "Suchen:" and the text to find; Enter and F3 select the
// next hit after the cursor (from the top again after the last), "nicht gefunden" when there is
// none. Escape in the bar hides it.

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextEdit;

namespace viewer {

class FindBar : public QWidget {
  public:
    FindBar(QTextEdit& text, QWidget* parent);

    // Shows the bar with the focus in its edit, its text selected.
    void Open();
    // Selects the next hit; false (and "nicht gefunden") when the text holds none. An empty
    // text to find opens the bar instead.
    bool FindNext();

    QLineEdit* Edit = nullptr;
    QLabel* Note = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTextEdit& m_text;
};

}  // namespace viewer
