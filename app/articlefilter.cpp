/*
 * Narrows a result view to a chosen set of articles and tells how many rows are left. Set and
 * Clear change only the stored filter; the view and the labels follow at the next Apply. The
 * button merely calls ShowAll, so the filter stays until Clear and Apply have run.
 */
#include "app/articlefilter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "app/resultmodel.h"
#include "app/rulefigures.h"
#include "decode/codepage.h"

namespace app {

ArticleFilterBar::ArticleFilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Filterleiste"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 1, 3, 1);
    Mark = new QLabel(this);
    Mark->setObjectName(QStringLiteral("FilterMarke"));
    Mark->setTextFormat(Qt::PlainText);
    Mark->setStyleSheet(
        QStringLiteral("QLabel{background:#fff2a8;padding:0 4px;font-weight:bold}"));
    Count = new QLabel(this);
    Count->setObjectName(QStringLiteral("Anzeigezahl"));
    Count->setTextFormat(Qt::PlainText);
    ShowAllButton = new QPushButton(codepage::ToQString("&Alle anzeigen"), this);
    ShowAllButton->setObjectName(QStringLiteral("AlleAnzeigen"));
    layout->addWidget(Mark);
    layout->addWidget(Count, 1);
    layout->addWidget(ShowAllButton);
    connect(ShowAllButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a click without a callback does nothing.
        if (ShowAll) ShowAll();
    });
    setVisible(false);
}

void ArticleFilterBar::Set(std::string what, std::unordered_set<std::int32_t> articles) {
    m_what = std::move(what);
    m_articles = std::move(articles);
}

void ArticleFilterBar::Clear() {
    m_what.clear();
    m_articles.reset();
}

void ArticleFilterBar::Apply(QTreeView& view, const ResultModel& model, std::int64_t total) {
    std::int64_t shown = 0;
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        bool hide = false;
        // Without a filter hide stays false, so an Apply after Clear brings hidden rows back.
        if (m_articles) {
            const std::optional<std::string>& data = model.Row(row).rowData;
            const std::optional<std::int32_t> number = data ? ArticleNumberOf(*data) : std::nullopt;
            // A row without data or article number matches no set and is hidden.
            hide = !number || !m_articles->count(*number);
        }
        if (view.isRowHidden(row, QModelIndex()) != hide)
            view.setRowHidden(row, QModelIndex(), hide);
        shown += hide ? 0 : 1;
    }
    // Keeps shown from exceeding total: 8 rows with a total of 5 count as 8.
    total = std::max<std::int64_t>(total, rows);
    Mark->setVisible(m_articles.has_value());
    Mark->setText(codepage::ToQString("Filter: " + m_what));
    ShowAllButton->setVisible(m_articles.has_value());
    Count->setText(codepage::ToQString(std::to_string(shown) + " von " + std::to_string(total) +
                                       " Artikeln angezeigt"));
    // Also visible without a filter when the model holds fewer rows than the run, such as 100 of
    // 250.
    setVisible(m_articles.has_value() || shown < total);
}

}  // namespace app
