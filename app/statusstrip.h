#pragma once
// The main window's status strip: separate fields for the group the list shows, the server
// and the score file in use, the score of the selected row, and a message; and the button of
// the settings dialog at its end.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace app {

class StatusStrip : public QWidget {
  public:
    explicit StatusStrip(QWidget* parent = nullptr);

    // The fields, named as their objectName. Score is the window's "Status" field.
    QLabel* GroupField = nullptr;
    QLabel* Score = nullptr;
    QLabel* ServerField = nullptr;
    QLabel* ScoreFileField = nullptr;
    QLabel* MessageField = nullptr;
    // Opens the settings dialog ("E&instellungen...").
    QPushButton* SettingsButton = nullptr;

    // Shows the text; the tool tip keeps the whole text, which a narrow field cuts.
    static void SetField(QLabel* field, const QString& text);
};

}  // namespace app
