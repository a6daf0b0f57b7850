// What a reader does in the article window besides reading: copy, select all, find, and move
// to the next or previous row of the result list without closing the window.

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QShortcut>
#include <QTextEdit>

#include "app/resultmodel.h"
#include "app/resultview.h"
#include "app/uHaupt.h"
#include "decode/codepage.h"
#include "viewer/findbar.h"
#include "viewer/uHeader.h"

// Runs after CreateControls and CreatePopup, since it needs Infos, the window's layout and
// MessagePopup to exist already.
void THeaderinfo::CreateWorkItems() {
    FindBar = new viewer::FindBar(*Infos, this);
    // Index 1 puts the bar between the text area (0) and the button panel, which moves from 1 to
    // 2.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(1, FindBar);

    auto addItem = [this](const char* name, std::string_view caption, const QKeySequence& keys) {
        QAction* action = MessagePopup->addAction(codepage::ToQString(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);  // the keys work without the menu
        return action;
    };
    MessagePopup->addSeparator();
    Kopieren = addItem("Kopieren", "&Kopieren", QKeySequence(Qt::CTRL | Qt::Key_C));
    AllesMarkieren =
        addItem("AllesMarkieren", "&Alles markieren", QKeySequence(Qt::CTRL | Qt::Key_A));
    Suchen = addItem("Suchen", "&Suchen\x85", QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(Kopieren, &QAction::triggered, this, [this] { Infos->copy(); });
    connect(AllesMarkieren, &QAction::triggered, this, [this] { Infos->selectAll(); });
    connect(Suchen, &QAction::triggered, this, [this] { FindBar->Open(); });

    auto addKeys = [this](const QKeySequence& keys, auto handler) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    addKeys(QKeySequence(Qt::Key_F3), [this] { FindBar->FindNext(); });
    addKeys(QKeySequence(Qt::Key_N), [this] { ShowNeighbourRow(1); });
    addKeys(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { ShowNeighbourRow(1); });
    addKeys(QKeySequence(Qt::Key_P), [this] { ShowNeighbourRow(-1); });
    addKeys(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { ShowNeighbourRow(-1); });
}

// Starts from the list's selection, not from CurrentItem, so the selection has to follow each
// successful move. Any step above 0 goes down, any other value goes up.
bool THeaderinfo::ShowNeighbourRow(int step) {
    if (!Haupt || !Haupt->Nachrichten) return false;
    QTreeView& list = *Haupt->Nachrichten;
    const auto* model = dynamic_cast<const app::ResultModel*>(list.model());
    const QModelIndexList selected = list.selectionModel()->selectedRows();
    if (!model || selected.isEmpty()) {
        QApplication::beep();
        return false;
    }
    // The rows the list shows, in its order; the error row has no article.
    QModelIndex next = selected.first();
    // Steps at least once, then on past rows without row data: from row 4 with step 1, an empty
    // row 5 leads to row 6. Validity is tested first because past the end there is no row to look
    // up.
    do {
        next = step > 0 ? list.indexBelow(next) : list.indexAbove(next);
    } while (next.isValid() && !model->Row(next.row()).rowData);
    if (!next.isValid()) {
        QApplication::beep();
        return false;
    }
    const appcore::ResultRow* previous = CurrentItem;
    // Set before rendering because FetchShownText reads the row from here. ShowArticle clears this
    // same member when the window closes, whichever row it then points to.
    CurrentItem = &model->Row(next.row());
    try {
        RenderArticle();
    } catch (...) {
        // Infos still shows the old article, so a later re-render, such as the raw switch, must
        // fetch that one again.
        CurrentItem = previous;
        throw;
    }
    // Only after a successful render, so a failed fetch leaves list and window on the same row.
    // Whole rows are selected because selectedRows() reports no partly selected ones.
    list.selectionModel()->setCurrentIndex(
        next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list.scrollTo(next);
    return true;
}
