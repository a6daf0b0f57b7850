#pragma once
// The article window: one result row's text followed by its article, fetched anew from the
// news server, raw or formatted, coloured by kind of text.

#include <QDialog>
#include <QFont>
#include <memory>

#include "app/core/resultorder.h"
#include "viewer/dialoghook.h"

class QAction;
class QFrame;
class QMenu;
class QPushButton;
class QTextDocument;
class QTextEdit;
namespace viewer {
class FindBar;
}
namespace viewercore {
struct ShownText;
}

class THeaderinfo : public QDialog {
  public:
    explicit THeaderinfo(QWidget* parent = nullptr);
    ~THeaderinfo() override;

    // Answers the font dialog (opened on the family and style really shown). Tests set it; an
    // empty function restores the system's font dialog.
    using FontPicker = viewer::DialogAnswer<QFont>;
    static void SetFontPickerHook(FontPicker hook);

    QTextEdit* Infos = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* Button1 = nullptr;
    QMenu* MessagePopup = nullptr;
    QAction* PopupRaw = nullptr;
    QAction* PopupWrap = nullptr;
    QAction* Farbe1 = nullptr;
    QAction* Schriftart1 = nullptr;
    QAction* Kopieren = nullptr;
    QAction* AllesMarkieren = nullptr;
    QAction* Suchen = nullptr;
    viewer::FindBar* FindBar = nullptr;

    // The row being shown; it belongs to the result list.
    const appcore::ResultRow* CurrentItem = nullptr;
    bool ShowRaw = true;
    bool WrapLines = false;

    // Shows the row's article modally. A row without row data (the error row of a test run
    // whose group failed to open) only beeps. A server error leaves the window closed and
    // reaches the caller.
    void ShowArticle(const appcore::ResultRow& row);
    // Fetches CurrentItem's article and fills Infos. A server error reaches the caller and
    // leaves Infos as it was.
    void RenderArticle();
    void UpdateMenuChecks();
    // Shows the next (step 1) or previous (-1) row that the result list shows, which selects
    // it; false, with a beep, at the end of the list. A server error reaches the caller and
    // leaves the window on its row.
    bool ShowNeighbourRow(int step);

    // Event handlers.
    void Button1Click();
    void PopupRawClick();
    void PopupWrapClick();
    void Farbe1Click();
    void Schriftart1Click();

  private:
    void CreateControls();
    void CreatePopup();
    void CreateWorkItems();
    void FormCreate();
    void FormDestroy();
    void ApplyWrap();
    viewercore::ShownText FetchShownText() const;
    std::unique_ptr<QTextDocument> BuildDocument(const viewercore::ShownText& shown) const;
    void ShowDocument(std::unique_ptr<QTextDocument> document);
    void ColourSections(QTextDocument& document, const viewercore::ShownText& shown) const;

    QTextDocument* m_document = nullptr;  // the document Infos shows, once one was rendered
    bool m_settingsSaved = false;         // by the main window's close
};

extern THeaderinfo* Headerinfo;
