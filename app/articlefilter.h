#pragma once
// The bar above the result list that says when the list shows only some rows: the filter by a
// score line with its one action to show all rows again, and "n von m Artikeln angezeigt".

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

class QLabel;
class QPushButton;
class QTreeView;

namespace app {

class ResultModel;

class ArticleFilterBar : public QWidget {
  public:
    explicit ArticleFilterBar(QWidget* parent = nullptr);

    // Shows only the rows of these articles; what: the line's description (local text).
    void Set(std::string what, std::unordered_set<std::int32_t> articles);
    void Clear();
    bool Active() const { return m_articles.has_value(); }
    const std::string& What() const { return m_what; }
    // Hides the rows the filter leaves out (again after the rows changed) and shows the bar
    // when rows are hidden: total is the rows of the run (m).
    void Apply(QTreeView& view, const ResultModel& model, std::int64_t total);

    // Called by "Alle anzeigen".
    std::function<void()> ShowAll;

    QLabel* Mark = nullptr;
    QLabel* Count = nullptr;
    QPushButton* ShowAllButton = nullptr;

  private:
    std::string m_what;
    std::optional<std::unordered_set<std::int32_t>> m_articles;
};

}  // namespace app
