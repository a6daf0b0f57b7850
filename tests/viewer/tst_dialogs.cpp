// The system's dialogs of the article window as a user meets them: the font dialog opens on
// the font really shown, takes only family, size and italic, and leaves the colour settings'
// bold in force; the standard dialogs speak German.

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/application.h"
#include "decode/codepage.h"
#include "tests/viewer/harness.h"

namespace {

appcore::ResultRow RowFor(std::string_view group, std::int32_t number) {
    appcore::ResultRow row;
    row.cells[0] = "Betreff";
    std::string data = "1";  // hit flag
    data.append(group).append(":").append(std::to_string(number));
    data += "\r\n\r\n1: +5 Subject: \"x\"\r\nScore: 5\r\n\r\n";
    row.rowData = std::move(data);
    return row;
}

// Once a visible dialog of class D shows, answer gets it and closes it. A dialog the answer
// left open is rejected, and so is any modal window still open after ten seconds, so that no
// test waits for a person.
template <typename D>
void AnswerDialog(std::function<void(D&)> answer) {
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, answer] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<D*>(window);
            if (!dialog || !dialog->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            answer(*dialog);
            if (dialog->isVisible()) dialog->reject();
            return;
        }
        if (clock->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
        }
    });
    timer->start(10);
}

QPushButton* ButtonOf(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// The text of the current entry of the font dialog's style list.
QString SelectedStyle(QFontDialog& dialog) {
    for (QListView* list : dialog.findChildren<QListView*>()) {
        const QModelIndex current = list->currentIndex();
        const QString text = current.data().toString();
        if (text == QFontInfo(dialog.currentFont()).styleName()) return text;
    }
    return {};
}

// The font a stretch of text is drawn in: its own attributes over the document's font.
QFont DrawnFont(const QTextEdit* edit, int position) {
    const QTextBlock block = edit->document()->findBlock(position);
    QTextCharFormat format = block.charFormat();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().contains(position)) format = it.fragment().charFormat();
    }
    return format.font().resolve(edit->document()->defaultFont());
}

// Whether a font is drawn in its family's bold face. A style name on the font picks its own
// face whatever the weight asks for (the font engine may then only smear the glyphs).
bool DrawnInBoldFace(const QFont& drawn) {
    QFont bold(drawn.family(), drawn.pointSize(), QFont::Bold);
    bold.setItalic(drawn.italic());
    return drawn.weight() >= QFont::Bold &&
           QFontInfo(drawn).styleName() == QFontInfo(bold).styleName();
}

int PositionOf(const QTextEdit* edit, const char* text) {
    return static_cast<int>(edit->toPlainText().indexOf(codepage::ToQString(text)));
}

// What the font dialog showed when it opened.
struct Offered {
    bool seen = false;
    QString family;
    QString style;
    int pointSize = 0;
    bool italic = false;
    bool effectsVisible = false;
    bool sampleVisible = false;
};

Offered Inspect(QFontDialog& dialog) {
    Offered offered;
    offered.seen = true;
    const QFontInfo shown(dialog.currentFont());
    offered.family = shown.family();
    offered.style = SelectedStyle(dialog);
    offered.pointSize = dialog.currentFont().pointSize();
    offered.italic = shown.italic();
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        offered.effectsVisible = offered.effectsVisible || box->isVisibleTo(&dialog);
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        if (edit->objectName() == QStringLiteral("qt_fontDialog_sampleEdit"))
            offered.sampleVisible = edit->height() >= edit->fontMetrics().height();
    }
    return offered;
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<ViewerHarness> h;
    THeaderinfo* view() { return h->headerinfo.get(); }

  private slots:
    void initTestCase() { QVERIFY(app::Application::LoadQtTranslations()); }

    void init() {
        FakeNews::Instance().Reset();
        FakeNews::Instance().groups["de.test"][1] =
            "From: Tester <t@example.invalid>\r\nSubject: Probe\r\n\r\nText des Artikels\r\n";
    }

    void cleanup() {
        h.reset();
        THeaderinfo::SetFontPickerHook(nullptr);
        TFarbendialog::SetColorPickerHook(nullptr);
    }

    void fontDialogOpensOnShownFontAndOkChangesNothing_data() {
        QTest::addColumn<QString>("iniLines");
        QTest::addColumn<QString>("family");  // as stored
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("italic");
        QTest::addRow("fresh INI file")
            << QString() << QStringLiteral("Courier New") << 12 << false;
        QTest::addRow("stored italic")
            << QStringLiteral(
                   "Zeichensatz=DejaVu Sans Mono\r\nZeichenh\u00F6he=15\r\n"
                   "ZeichenKursiv=1\r\n")
            << QStringLiteral("DejaVu Sans Mono") << 15 << true;
    }

    void fontDialogOpensOnShownFontAndOkChangesNothing() {
        QFETCH(QString, iniLines);
        QFETCH(QString, family);
        QFETCH(int, size);
        QFETCH(bool, italic);
        h = std::make_unique<ViewerHarness>(codepage::FromQString(iniLines));
        const appcore::ResultRow row = RowFor("de.test", 1);
        view()->CurrentItem = &row;
        view()->RenderArticle();
        const QFontInfo shown(view()->Infos->font());
        QCOMPARE(shown.italic(), italic);

        Offered offered;
        AnswerDialog<QFontDialog>([&](QFontDialog& dialog) {
            offered = Inspect(dialog);
            ButtonOf(dialog, QDialogButtonBox::Ok)->click();
        });
        view()->Schriftart1Click();

        QVERIFY(offered.seen);
        QCOMPARE(offered.family, shown.family());
        QCOMPARE(offered.style, shown.styleName());
        QCOMPARE(offered.pointSize, size);
        QCOMPARE(offered.italic, italic);
        QVERIFY2(!offered.effectsVisible, "underline and strike-out are not kept, so not offered");
        QVERIFY2(offered.sampleVisible, "the sample keeps its room");
        // OK without a change: the same font, the stored family name included.
        const QFont after = view()->Infos->font();
        QCOMPARE(after.family(), family);
        QCOMPARE(after.pointSize(), size);
        QCOMPARE(after.italic(), italic);
        QVERIFY(after.styleName().isEmpty());
        h->RecreateWindows();
        QCOMPARE(view()->Infos->font().family(), family);
        QCOMPARE(view()->Infos->font().italic(), italic);
    }

    void anotherFamilyKeepsTheStyle() {
        // Liberation Mono lists Regular, DejaVu Sans Mono lists Oblique first and calls its
        // upright style Book: a click on the other family must not make the text slanted.
        h = std::make_unique<ViewerHarness>("Zeichensatz=Liberation Mono\r\n");
        QCOMPARE(QFontInfo(view()->Infos->font()).family(), QStringLiteral("Liberation Mono"));
        Offered switched;
        AnswerDialog<QFontDialog>([&](QFontDialog& dialog) {
            for (QListView* list : dialog.findChildren<QListView*>()) {
                const QModelIndexList rows =
                    list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                         QStringLiteral("DejaVu Sans Mono"), 1, Qt::MatchExactly);
                if (!rows.isEmpty())
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualRect(rows.first()).center());
            }
            QTest::qWait(50);  // the dialog settles its style after the click
            switched = Inspect(dialog);
            ButtonOf(dialog, QDialogButtonBox::Ok)->click();
        });
        view()->Schriftart1Click();
        QCOMPARE(switched.family, QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(switched.style, QStringLiteral("Book"));
        QCOMPARE(view()->Infos->font().family(), QStringLiteral("DejaVu Sans Mono"));
        QVERIFY(!view()->Infos->font().italic());
    }

    void fontDialogCancelChangesNothing() {
        h = std::make_unique<ViewerHarness>();
        const QFont before = view()->Infos->font();
        AnswerDialog<QFontDialog>([](QFontDialog& dialog) {
            dialog.setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 20));
            ButtonOf(dialog, QDialogButtonBox::Cancel)->click();
        });
        view()->Schriftart1Click();
        QCOMPARE(view()->Infos->font(), before);
    }

    void boldOfColourSettingsStaysAfterFontChange() {
        h = std::make_unique<ViewerHarness>(
            "[Farben]\r\nHeaderFett=1\r\nHeaderFarbe=255\r\nBodyFett=0\r\n");
        const appcore::ResultRow row = RowFor("de.test", 1);
        view()->CurrentItem = &row;
        view()->RenderArticle();
        const int header = PositionOf(view()->Infos, "Subject: Probe");
        const int body = PositionOf(view()->Infos, "Text des");
        QVERIFY(DrawnInBoldFace(DrawnFont(view()->Infos, header)));

        // Another family and size, picked in the dialog as a user would.
        AnswerDialog<QFontDialog>([](QFontDialog& dialog) {
            dialog.setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
            ButtonOf(dialog, QDialogButtonBox::Ok)->click();
        });
        view()->Schriftart1Click();
        QCOMPARE(view()->Infos->font().family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(view()->Infos->font().pointSize(), 10);
        QVERIFY(DrawnInBoldFace(DrawnFont(view()->Infos, header)));
        QVERIFY(!DrawnInBoldFace(DrawnFont(view()->Infos, body)));
        QCOMPARE(DrawnFont(view()->Infos, header).pointSize(), 10);

        // And on every later render of the session.
        view()->PopupRawClick();
        QVERIFY(DrawnInBoldFace(DrawnFont(view()->Infos, PositionOf(view()->Infos, "Probe"))));
    }

    void onlyFamilySizeAndItalicAreTaken() {
        h = std::make_unique<ViewerHarness>();
        QFont chosen(QStringLiteral("DejaVu Sans Mono"), 14);
        chosen.setStyleName(QStringLiteral("Bold Oblique"));
        chosen.setBold(true);
        chosen.setItalic(true);
        chosen.setUnderline(true);
        chosen.setStrikeOut(true);
        THeaderinfo::SetFontPickerHook([&](const QFont&, QWidget*) { return chosen; });
        view()->Schriftart1Click();
        const QFont font = view()->Infos->font();
        QCOMPARE(font.family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(font.pointSize(), 14);
        QVERIFY(font.italic());
        QVERIFY(!font.bold());
        QVERIFY(!font.underline());
        QVERIFY(!font.strikeOut());
        QVERIFY(font.styleName().isEmpty());
    }

    void standardDialogsSpeakGerman() {
        h = std::make_unique<ViewerHarness>();
        QString fontCancel;
        AnswerDialog<QFontDialog>([&](QFontDialog& dialog) {
            fontCancel = ButtonOf(dialog, QDialogButtonBox::Cancel)->text();
            dialog.reject();
        });
        view()->Schriftart1Click();
        QCOMPARE(fontCancel, QStringLiteral("Abbrechen"));

        QString colourCancel;
        AnswerDialog<QColorDialog>([&](QColorDialog& dialog) {
            colourCancel = ButtonOf(dialog, QDialogButtonBox::Cancel)->text();
            dialog.reject();
        });
        h->farbendialog->show();
        h->farbendialog->cInfoClick();
        h->farbendialog->reject();
        QCOMPARE(colourCancel, QStringLiteral("Abbrechen"));
        QVERIFY(h->boxes.empty());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
