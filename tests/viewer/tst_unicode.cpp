// Text as its author wrote it, in the windows: in UTF-8 mode the result list and the article
// window show a Polish From and a Cyrillic Subject (KOI8-R) exactly.

#include <QListWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include "app/resultmodel.h"
#include "app/resultview.h"
#include "decode/codepage.h"
#include "tests/viewer/harness.h"

namespace {

// Łódź in UTF-8, Иван Петров in KOI8-R, a Polish body in quoted-printable ISO-8859-2.
const std::string kArticle =
    "From: =?UTF-8?Q?=C5=81=C3=B3d=C5=BA?= <lodz@example.pl>\r\n"
    "Subject: =?KOI8-R?B?6dfBziDwxdTSz9c=?=\r\n"
    "Date: Mon, 14 Dec 2026 10:00:00 +0100\r\n"
    "Message-ID: <1@example.pl>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=ISO-8859-2\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Pozdrowienia z =A3odzi!\r\n";

const QString kLodz = QString::fromUtf8("Łódź");
const QString kIvan = QString::fromUtf8("Иван Петров");

}  // namespace

class TestUnicode : public QObject {
    Q_OBJECT

  private slots:
    void init() { codepage::SetLocalCodePage(codepage::CodePage::Utf8); }
    void cleanup() { codepage::SetLocalCodePage(codepage::CodePage::Windows1252); }
    void listAndArticleWindowShowTheTextAsWritten();
};

void TestUnicode::listAndArticleWindowShowTheTextAsWritten() {
    FakeNews::Instance().Reset();
    FakeNews::Instance().groups["pl.test"][1] = kArticle;
    ViewerHarness h;
    THaupt& w = *h.haupt;
    const auto found = w.Gruppen->findItems(QStringLiteral("pl.test"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    w.Gruppen->setCurrentItem(found[0]);
    w.bStartClick();
    QAbstractItemModel* model = w.Nachrichten->model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, 0)).toString(), kIvan);
    QCOMPARE(model->data(model->index(0, 1)).toString(),
             kLodz + QStringLiteral(" <lodz@example.pl>"));

    THeaderinfo& view = *h.headerinfo;
    if (view.ShowRaw) view.PopupRawClick();  // the formatted article
    const appcore::ResultRow& row = static_cast<const app::ResultModel*>(model)->Row(0);
    view.CurrentItem = &row;
    view.RenderArticle();
    const QString shown = view.Infos->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("From: ") + kLodz), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Subject: ") + kIvan), qPrintable(shown));
    QVERIFY2(shown.contains(QString::fromUtf8("Pozdrowienia z Łodzi!")), qPrintable(shown));
    QVERIFY(h.boxes.empty());
}

QTEST_MAIN(TestUnicode)
#include "tst_unicode.moc"
