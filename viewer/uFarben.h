#pragma once
// The colour dialog: colour and boldness of the article window's four kinds of text
// (Info, Score, Header, Body), stored in section "Farben" of the INI file, and
// ApplyKindStyle, which gives a stretch of article text the stored look of its kind.

#include <QColor>
#include <QDialog>
#include <cstdint>
#include <string_view>

#include "viewer/dialoghook.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTextCursor;
class QTextEdit;

namespace viewer {

// The INI colour value of a colour: red in the lowest byte, then green, then blue.
std::int32_t ColorToIni(const QColor& color);
// The colour of an INI colour value; the byte above blue (system colour flags) is ignored.
QColor ColorFromIni(std::int32_t value);

}  // namespace viewer

// Gives the selection of the cursor the stored colour and boldness of the kind; a missing
// key keeps the selection's current colour (plainColor where the text has none of its own)
// or boldness. Other character attributes stay.
void ApplyKindStyle(QTextCursor& selection, std::string_view kind, const QColor& plainColor);
// The same for the current selection of a text area.
void ApplyKindStyle(QTextEdit* edit, std::string_view kind);

class TFarbendialog : public QDialog {
  public:
    explicit TFarbendialog(QWidget* parent = nullptr);
    ~TFarbendialog() override;

    // Answers the colour dialog (opened on the preselected colour). Tests set it; an empty
    // function restores the system's colour dialog.
    using ColorPicker = viewer::DialogAnswer<QColor>;
    static void SetColorPickerHook(ColorPicker hook);

    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* lInfo = nullptr;
    QLabel* lScore = nullptr;
    QLabel* lHeader = nullptr;
    QLabel* lBody = nullptr;
    QPushButton* cInfo = nullptr;
    QPushButton* cScore = nullptr;
    QPushButton* cHeader = nullptr;
    QPushButton* cBody = nullptr;
    QCheckBox* fInfo = nullptr;
    QCheckBox* fScore = nullptr;
    QCheckBox* fHeader = nullptr;
    QCheckBox* fBody = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbAbbruch = nullptr;

    void LoadKindRow(std::string_view kind, QLabel* label, QCheckBox* box);
    void SaveKindRow(std::string_view kind, QLabel* label);
    void PickLabelColor(QLabel* label);
    void ApplyBoldCheck(QLabel* label, QCheckBox* box);
    void FormActivate();

    // Event handlers.
    void cInfoClick() { PickLabelColor(lInfo); }
    void cScoreClick() { PickLabelColor(lScore); }
    void cHeaderClick() { PickLabelColor(lHeader); }
    void cBodyClick() { PickLabelColor(lBody); }
    void fInfoClick() { ApplyBoldCheck(lInfo, fInfo); }
    void fScoreClick() { ApplyBoldCheck(lScore, fScore); }
    void fHeaderClick() { ApplyBoldCheck(lHeader, fHeader); }
    void fBodyClick() { ApplyBoldCheck(lBody, fBody); }
    void bbOkClick();
    void bbAbbruchClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void CreateControls();
    void CreateRow(int top, const char* caption, QLabel*& label, QPushButton*& colorButton,
                   QCheckBox*& boldBox, const char* labelName, const char* buttonName,
                   const char* boxName);
    void ConnectHandlers();
    void SetTabOrder();
};

extern TFarbendialog* Farbendialog;
