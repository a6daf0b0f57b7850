// The reader's work in the article window: copy, select all, find with F3 and "nicht
// gefunden", and the next and previous row of the result list without closing the window.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>

#include "app/resultmodel.h"
#include "app/resultview.h"
#include "decode/codepage.h"
#include "tests/viewer/harness.h"
#include "viewer/findbar.h"

namespace {

// RowFor(2) gives "1de.test: 2", an empty line, "Score: 0" and another empty line. The leading 1
// is the hit flag and not part of the group, which has to match the "de.test" that init puts on
// the server.
appcore::ResultRow RowFor(std::int32_t number) {
    appcore::ResultRow row;
    row.cells[0] = "Betreff " + std::to_string(number);
    row.rowData = "1de.test: " + std::to_string(number) + "\r\n\r\nScore: 0\r\n\r\n";
    return row;
}

// The empty line after From ends the header; body brings its own CR LF.
std::string Article(std::int32_t number, const std::string& body) {
    return "Subject: Betreff " + std::to_string(number) + "\r\nFrom: a@example.org\r\n\r\n" + body;
}

// Back to the program's byte strings, so that the tests can search with plain literals.
std::string Shown(const QTextEdit* edit) {
    return codepage::FromQString(edit->toPlainText());
}

}  // namespace

// ShowArticle does not return while the window is open, so the steps of a test are handed to
// WhileShown and run from inside that call.
class TestArticleWork : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<ViewerHarness> h;
    THeaderinfo* view() { return h->headerinfo.get(); }
    // Needs the ResultModel itself as the list's model; with a proxy between them the cast would
    // give null.
    app::ResultModel& Model() {
        return *dynamic_cast<app::ResultModel*>(Haupt->Nachrichten->model());
    }
    int SelectedRow() {
        const QModelIndexList rows = Haupt->Nachrichten->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // Opens the window on the list's row and runs the steps while it is shown.
    void WhileShown(int row, const std::function<void()>& steps) {
        // The list must stand on the same row as the window, since SelectedRow and the steps to a
        // neighbour are checked against it.
        Haupt->Nachrichten->selectionModel()->setCurrentIndex(
            Model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        bool ran = false;
        // Queued before ShowArticle blocks, so it fires in the window's own event loop. The
        // captured references hold because that call returns after reject.
        QTimer::singleShot(0, [&] {
            view()->activateWindow();
            if (QTest::qWaitForWindowActive(view())) {
                steps();
                ran = true;
            }
            // Runs on failure too: a failed check in steps leaves that function alone, and an
            // inactive window skips it. Without this the modal call would not return.
            view()->reject();
        });
        view()->ShowArticle(Model().Row(row));
        // Keeps a window that never became active from passing as success.
        QVERIFY(ran);
    }

  private slots:
    void init() {
        FakeNews::Instance().Reset();
        auto& group = FakeNews::Instance().groups["de.test"];
        group[1] = Article(1, "Erster Text mit Apfel\r\nund Birne\r\n");
        group[2] = Article(2, "Zweiter Text: Apfel, Apfel\r\n");
        group[3] = Article(3, "Dritter Text\r\n");
        h = std::make_unique<ViewerHarness>();
        // Row index is article number less one: row 0 shows article 1.
        Model().SetRows({RowFor(1), RowFor(2), RowFor(3)});
    }

    // Done here and not by the next assignment in init, which would build the new harness first;
    // the old destructor would then remove the message box hook just set.
    void cleanup() { h.reset(); }

    void copyAndSelectAll() {
        WhileShown(0, [&] {
            QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
            // Lengths are compared, not texts: a selection separates paragraphs with U+2029 where
            // toPlainText has a line feed, one character each.
            QCOMPARE(view()->Infos->textCursor().selectedText().size(),
                     view()->Infos->toPlainText().size());
            QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
            QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("mit Apfel")));
            // From the menu, a part.
            QTextCursor cursor = view()->Infos->document()->find(QStringLiteral("Birne"));
            view()->Infos->setTextCursor(cursor);
            view()->Kopieren->trigger();
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Birne"));
            view()->AllesMarkieren->trigger();
            QVERIFY(view()->Infos->textCursor().hasSelection());
        });
    }

    // The word stands twice in article 2 and not in its header or row text, so Enter finds the
    // first, F3 the second and another F3 wraps round.
    void findWithF3AndNotFound() {
        WhileShown(1, [&] {
            viewer::FindBar* bar = view()->FindBar;
            QVERIFY(!bar->isVisible());
            QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier);
            QVERIFY(bar->isVisible() && bar->Edit->hasFocus());
            QTest::keyClicks(bar->Edit, QStringLiteral("apfel"));
            // Enter finds and does not close the window.
            QTest::keyClick(bar->Edit, Qt::Key_Return);
            QVERIFY(view()->isVisible());
            const int first = view()->Infos->textCursor().selectionStart();
            QCOMPARE(view()->Infos->textCursor().selectedText(), QStringLiteral("Apfel"));
            QTest::keyClick(view(), Qt::Key_F3);
            const int second = view()->Infos->textCursor().selectionStart();
            QVERIFY(second > first);
            // After the last hit, from the top again.
            QTest::keyClick(view(), Qt::Key_F3);
            QCOMPARE(view()->Infos->textCursor().selectionStart(), first);
            QVERIFY(bar->Note->text().isEmpty());
            bar->Edit->setText(QStringLiteral("Zitrone"));
            QVERIFY(!bar->FindNext());
            QCOMPARE(codepage::FromQString(bar->Note->text()), "nicht gefunden");
            QCOMPARE(view()->Infos->textCursor().selectionStart(), first);
            // Escape in the bar hides it and leaves the window open.
            bar->Edit->setFocus();
            QTest::keyClick(bar->Edit, Qt::Key_Escape);
            QVERIFY(!bar->isVisible() && view()->isVisible());
        });
    }

    // Rows go 0, 1, 2 by N and Ctrl+PageDown, stay at the end, then return by P and Ctrl+PageUp to
    // 0.
    void nextAndPreviousRowsFollowedByTheList() {
        WhileShown(0, [&] {
            QVERIFY(Shown(view()->Infos).find("Erster Text") != std::string::npos);
            QTest::keyClick(view(), Qt::Key_N);
            QVERIFY(Shown(view()->Infos).find("Zweiter Text") != std::string::npos);
            QCOMPARE(SelectedRow(), 1);
            QTest::keyClick(view(), Qt::Key_PageDown, Qt::ControlModifier);
            QVERIFY(Shown(view()->Infos).find("Dritter Text") != std::string::npos);
            QCOMPARE(SelectedRow(), 2);
            // At the end: it stays.
            QVERIFY(!view()->ShowNeighbourRow(1));
            QCOMPARE(SelectedRow(), 2);
            QTest::keyClick(view(), Qt::Key_P);
            QCOMPARE(SelectedRow(), 1);
            QTest::keyClick(view(), Qt::Key_PageUp, Qt::ControlModifier);
            QCOMPARE(SelectedRow(), 0);
            QVERIFY(Shown(view()->Infos).find("Erster Text") != std::string::npos);
            QVERIFY(view()->isVisible());
        });
        // A row the list hides (a filter) is passed over; the window forgets the row at close.
        Haupt->Nachrichten->setRowHidden(1, {}, true);
        WhileShown(0, [&] {
            // Row 1 is hidden, so one step from row 0 lands on 2.
            QVERIFY(view()->ShowNeighbourRow(1));
            QCOMPARE(SelectedRow(), 2);
        });
        QVERIFY(view()->CurrentItem == nullptr);
        // N typed into the find bar is text, not the next row.
        WhileShown(0, [&] {
            view()->Suchen->trigger();
            QTest::keyClick(view()->FindBar->Edit, Qt::Key_N);
            QCOMPARE(view()->FindBar->Edit->text(), QStringLiteral("n"));
            QCOMPARE(SelectedRow(), 0);
        });
    }
};

QTEST_MAIN(TestArticleWork)
#include "tst_articlework.moc"
