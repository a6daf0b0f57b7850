// The texts of the analysis in the window: a row's article number, a rule's figures and what a
// re-test changed.

#include <QTest>

#include "app/rulefigures.h"

class TestRuleFigures : public QObject {
    Q_OBJECT

  private slots:
    void articleNumberOfRowData();
    void figuresText();
    void retestText();
};

void TestRuleFigures::articleNumberOfRowData() {
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"1de.test:17\r\n\r\nScore: 5\r\n\r\n", 17},
        {"0a.b:c:4\r\n\r\n", 4},  // the last colon before the line end
        {"1de.test:\r\n", std::nullopt},
        {"1de.test:12x\r\n", std::nullopt},
        {"1de.test:99999999999\r\n", std::nullopt},
        {"1de.test:17", std::nullopt},  // no line end
        {"", std::nullopt},
    };
    for (const auto& [data, number] : cases) QCOMPARE(app::ArticleNumberOf(data), number);
}

void TestRuleFigures::figuresText() {
    analysis::RuleFigures rule;
    rule.hits = 32000;
    rule.points = -96000;
    QCOMPARE(app::FiguresText(rule), "32.000 Treffer, -96000 Punkte");
    rule.points = 50;
    rule.cutArticles = 2;  // reports cut short that did not list the line: lower bounds
    QCOMPARE(app::FiguresText(rule), "mind. 32.000 Treffer, mind. +50 Punkte");
    rule.cutArticles = 0;
    rule.pointsKnown = false;
    QCOMPARE(app::FiguresText(rule), "32.000 Treffer, Punkte unbekannt");
}

void TestRuleFigures::retestText() {
    app::RetestSummary summary;
    summary.newlyHit = 3;
    summary.noLongerHit = 1;
    summary.otherScore = 12;
    QCOMPARE(app::RetestText(summary),
             "3 Artikel neu getroffen, 1 nicht mehr, 12 mit anderem Score");
}

QTEST_GUILESS_MAIN(TestRuleFigures)
#include "tst_rulefigures.moc"
