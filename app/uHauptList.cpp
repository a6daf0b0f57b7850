// The result list's behaviour: ordering by column clicks, the popup options, the score of the
// selected row and opening a row's article.

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <cstdlib>
#include <optional>

#include "app/application.h"
#include "app/core/testrun.h"
#include "app/resultmodel.h"
#include "app/resultview.h"
#include "app/scorelinesview.h"
#include "app/uHaupt.h"
#include "app/windowanalysis.h"
#include "decode/codepage.h"

void THaupt::NachrichtenColumnClick(int column) {
    app::Guarded([&] {
        // Columns count from 1 here because 0 has no sign to carry the direction. Clicking column
        // index 2 gives 3, ascending; a second click gives -3, descending, and a third 3 again.
        // Another column starts ascending.
        int clicked = column + 1;
        SortCode = clicked == std::abs(SortCode) ? -SortCode : clicked;
        SortList();
    });
}

void THaupt::SortList() {
    // The list keeps the selected row selected through the new order.
    int selected = SelectedRow();
    // The outer optional tells whether a row was selected, the inner one is the row's own data,
    // which the "Fehler!" row lacks. The data is copied because row numbers change with the sort.
    std::optional<std::optional<std::string>> selectedData;
    if (selected >= 0) selectedData = m_model->Row(selected).rowData;
    ShowSortProgress([this] { m_model->Sort(SortCode, NumericScoreSort); });
    UpdateSortIndicator();
    Analysis->RowsChanged();
    if (!selectedData) return;
    const auto& rows = m_model->Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The row is found by its data; among rows with equal data the first is selected.
        if (rows[i].rowData == *selectedData) {
            SelectRow(static_cast<int>(i));
            Nachrichten->scrollTo(m_model->index(static_cast<int>(i), 0));
            break;
        }
    }
}

void THaupt::UpdateSortIndicator() {
    QHeaderView* header = Nachrichten->header();
    // A SortCode of -3 marks column index 2 as descending. 0 gives -1, which, like a number beyond
    // the last column, removes the arrow.
    int column = std::abs(SortCode) - 1;
    if (column < 0 || column >= app::ResultModel::kColumnCount) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(column, SortCode > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void THaupt::NachrichtenSelectItem(int row) {
    // Rows losing the selection are reported too, and their numbers may no longer exist in the
    // model.
    if (row < 0 || row >= m_model->rowCount()) return;
    const appcore::ResultRow& r = m_model->Row(row);
    // The cells start with the second column, so a column's cell is found one place lower.
    std::string score = r.hasSubItems ? r.cells[appcore::kScoreColumn - 1] : std::string();
    m_statusScore = "Score: " + score;
    m_statusLines =
        r.rowData ? app::MatchedLinesToolTip(appcore::ScoreLinesOf(*r.rowData)) : QString();
    ShowStatus();
    Analysis->RowSelected(row);
}

void THaupt::ShowStatus() {
    // The parts are joined by dashes: score, note on a stopped run, Pan note. Notes are escaped
    // because the tool tip is built as HTML.
    std::string text = m_statusScore;
    QString tip = m_statusLines;
    if (!m_partialNote.empty()) {
        // A stopped run looks complete otherwise.
        text += (text.empty() ? "" : "  -  ") + m_partialNote;
        tip = QStringLiteral("<p>") +
              codepage::ToQString(
                  "Der Testlauf endete vorzeitig; die Liste zeigt nur die "
                  "Artikel bis dahin.")
                  .toHtmlEscaped() +
              QStringLiteral("</p>") + tip;
    }
    if (!m_panNote.empty()) {
        text += (text.empty() ? "" : "  -  ") + m_panNote;
        tip += QStringLiteral("<p>") + codepage::ToQString(m_panNote).toHtmlEscaped() +
               QStringLiteral("</p>");
    }
    Status->setText(codepage::ToQString(text));
    Status->setToolTip(tip);
}

void THaupt::NachrichtenDblClick() {
    app::Guarded([this] {
        int row = SelectedRow();
        // The "Fehler!" row has no article to show.
        if (row < 0 || !ShowArticleHandler || !m_model->Row(row).rowData) {
            QApplication::beep();
            return;
        }
        ShowArticleHandler(m_model->Row(row));
    });
}

void THaupt::PopupRawClick() {
    app::Guarded([this] {
        RawList = !RawList;
        UpdatePopupChecks();
        RunTest();
    });
}

void THaupt::PopupNumClick() {
    app::Guarded([this] {
        NumericScoreSort = !NumericScoreSort;
        UpdatePopupChecks();
        // The option affects only the score column, so a list ordered by another column keeps its
        // order; abs covers both directions.
        if (std::abs(SortCode) == appcore::kScoreColumn) SortList();
    });
}

void THaupt::PopupNullClick() {
    app::Guarded([this] {
        HideUnscored = !HideUnscored;
        UpdatePopupChecks();
        // Hiding removes rows from the model for good, so showing them again takes a new run.
        if (!HideUnscored) {
            RunTest();
            return;
        }
        m_model->RemoveUnscored();
        Analysis->RowsChanged();
        FocusFirstRow();
        Nachrichten->setFocus();
    });
}

int THaupt::SelectedRow() const {
    QModelIndexList rows = Nachrichten->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void THaupt::SelectRow(int row) {
    // The changed selection leads to NachrichtenSelectItem, which updates the status; callers need
    // not do so.
    Nachrichten->selectionModel()->setCurrentIndex(
        m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void THaupt::FocusFirstRow() {
    if (m_model->rowCount() > 0) {
        SelectRow(0);
        Nachrichten->scrollToTop();
    } else {
        Nachrichten->selectionModel()->clear();
    }
}
