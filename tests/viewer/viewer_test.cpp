/*
 * Drives the article window and the colour dialog against the fake news server and checks
 * settings, rendering, colours, limits, errors, keys and layout. A typical test puts an article on
 * the server, builds a result row that names it, renders the row and compares the text in Infos,
 * its character formats and the server's call log. Modal windows are answered by timers queued
 * before the blocking call, the font and colour pickers by static hooks. The server state and the
 * hooks outlive a harness, so init and cleanup reset them around every test.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/core/profilefile.h"
#include "decode/codepage.h"
#include "server/automation.h"
#include "tests/appcore/nearlyfulldisk.h"
#include "tests/viewer/harness.h"
#include "tests/viewercore/localcodepage.h"
#include "tests/viewercore/multipartfixture.h"
#include "viewer/core/articletext.h"

namespace {

// The row's text without its hit flag: group, number with a blank before it, score lines.
std::string RowText(std::string_view group, std::int32_t number) {
    // RowText("de.test", 1) starts with "de.test: 1" and ends with "Score: 5" and an empty line.
    // The window shows this text ahead of the article, so expected texts are put together from it.
    return std::string(group) + ": " + std::to_string(number) +
           "\r\n\r\n1: +5 Subject: \"x\"\r\nScore: 5\r\n\r\n";
}

// The flag is for the program and is not displayed: rendersRawWithColouredSections expects RowText
// without it.
appcore::ResultRow RowFor(std::string_view group, std::int32_t number) {
    appcore::ResultRow row;
    row.cells[0] = "Betreff";
    std::string data = "1";  // hit flag
    data += RowText(group, number);
    row.rowData = std::move(data);
    return row;
}

// A position at a line's end or in an empty line belongs to no fragment; there the block's own
// character format is the answer.
QTextCharFormat FormatAt(const QTextEdit* edit, int position) {
    const QTextBlock block = edit->document()->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().contains(position)) return it.fragment().charFormat();
    }
    return block.charFormat();
}

// Where a text first stands in Infos, as a document position.
int PositionOf(const QTextEdit* edit, const char* text) {
    // The index in the plain text serves as document position because a paragraph end counts as
    // one character in both. A text that is not there gives -1, which VerifyLook reports as a
    // failure.
    return static_cast<int>(edit->toPlainText().indexOf(codepage::ToQString(text)));
}

// Expected texts carry CR LF like the articles on the server, toPlainText has single line feeds;
// this brings them to the same form.
QString Shown(const std::string& text) {
    return codepage::ToQString(viewercore::JoinCrLf(text));
}

// The look of one section as the INI file stores it. kind is the front of the key names: "Info"
// leads to InfoFarbe and InfoFett. The four colours differ, so a section styled as another one is
// noticed.
struct KindLook {
    const char* kind;
    // Blue is in the third byte: Header's 0xFF0000 is pure blue, and Body's 0x008080 is equal
    // parts of red and green.
    std::int32_t iniColor;
    bool bold;
};

// Windows colour values: red in the lowest byte.
constexpr KindLook kLooks[] = {
    {"Info", 0x0000FF, true},
    {"Score", 0x00FF00, false},
    {"Header", 0xFF0000, false},
    {"Body", 0x008080, true},
};

const KindLook& LookOf(std::string_view kind) {
    for (const KindLook& look : kLooks) {
        if (kind == look.kind) return look;
    }
    // A misspelt kind ends the test here instead of being compared with some other look.
    throw std::logic_error("unknown kind");
}

}  // namespace

// Each test function, and each data row of one, runs between its own init and cleanup and so has a
// new INI file and new windows.
class ViewerTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<ViewerHarness> h;
    THeaderinfo* view() { return h->headerinfo.get(); }
    FakeNews& news() { return FakeNews::Instance(); }

    // Call it before Render. The windows already exist by then, so the tests that use it also show
    // that the colours are read when an article is rendered, not when the window is created.
    void StoreLooks() {
        for (const KindLook& look : kLooks) {
            Haupt->WriteIniValue("Farben", std::string(look.kind) + "Farbe",
                                 SettingValue::Integer(look.iniColor));
            Haupt->WriteIniValue("Farben", std::string(look.kind) + "Fett",
                                 SettingValue::Boolean(look.bold));
        }
    }

    // A failed check leaves this helper and marks the test as failed, but the calling test runs on
    // to its next line.
    void VerifyLook(int position, std::string_view kind) {
        QVERIFY2(position >= 0, "text not found");
        const KindLook& look = LookOf(kind);
        const QTextCharFormat format = FormatAt(view()->Infos, position);
        QCOMPARE(format.foreground().color(), viewer::ColorFromIni(look.iniColor));
        // Compared as bold or not, since weights above Bold count as bold too.
        QCOMPARE(format.fontWeight() >= QFont::Bold, look.bold);
    }

    // Renders without opening the window. CurrentItem keeps the address of the row, and a later
    // PopupRawClick, font or colour change renders from it again, so the row must live until the
    // last of these. A temporary must not be passed.
    void Render(const appcore::ResultRow& row) {
        view()->CurrentItem = &row;
        view()->RenderArticle();
    }

    // The multipart fixture in the formatted view, with the stored looks.
    const QTextEdit* RenderMultipartFormatted() {
        StoreLooks();
        // Set directly, because PopupRawClick would render as well and add a fetch.
        view()->ShowRaw = false;
        news().groups["de.test"][2] = multipartfixture::Article();
        m_row = RowFor("de.test", 2);
        Render(m_row);
        return view()->Infos;
    }
    // A member and not a local of RenderMultipartFormatted, because CurrentItem still points to it
    // after that function has returned.
    appcore::ResultRow m_row;

  private slots:
    void init() {
        // Has to come before the harness, whose windows are served from this state as soon as they
        // are created.
        FakeNews::Instance().Reset();
        news().groups["de.test"][1] =
            ReadFixtureArticle(std::string(VIEWER_FIXTURE_DIR) + "/spool/de/test/1");
        // An article that exists but has no content, for emptyArticle.
        news().groups["de.leer"][1] = "";
        h = std::make_unique<ViewerHarness>();
        // Drops whatever the start of the windows has logged, so that the tests count their own
        // calls from zero.
        news().calls.clear();
    }

    void cleanup() {
        h.reset();
        // The hooks are static and may capture locals of the finished test by reference; left in
        // place, the next test's dialogs would call into dead variables.
        TFarbendialog::SetColorPickerHook(nullptr);
        THeaderinfo::SetFontPickerHook(nullptr);
    }

    // The INI file holds just the news server setting here, so these values are the program's
    // defaults. No message box may complain about the missing keys.
    void freshIniGivesDefaultsAndChecks() {
        QVERIFY(view()->ShowRaw);
        QVERIFY(!view()->WrapLines);
        QVERIFY(view()->PopupRaw->isChecked());
        QVERIFY(!view()->PopupWrap->isChecked());
        QCOMPARE(view()->Infos->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(view()->Infos->font().family(), QStringLiteral("Courier New"));
        QCOMPARE(view()->Infos->font().pointSize(), 12);
        QVERIFY(!view()->Infos->font().italic());
        QVERIFY(h->boxes.empty());
    }

    // Each setting is moved away from its default, raw from on to off and wrap from off to on.
    // Otherwise a window that stored nothing would pass as well.
    void settingsSurviveTheNextStart() {
        view()->PopupRawClick();
        view()->PopupWrapClick();
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSize(15);
        font.setItalic(true);
        THeaderinfo::SetFontPickerHook([&](const QFont&, QWidget*) { return font; });
        view()->Schriftart1Click();
        // The old window writes its settings while being destroyed and the new one reads them. The
        // main window stays, so Haupt can still be asked below.
        h->RecreateWindows();

        // The fallbacks differ from the expected values, true against false and 0 against 15, so a
        // missing key cannot pass.
        QCOMPARE(Haupt->ReadIniValue("Einstellungen", "RawNachricht", SettingValue::Boolean(true)),
                 SettingValue::Boolean(false));
        // Key names are Windows-1252 bytes: F6 is the o umlaut. The escape ends before the h,
        // which is no hex digit.
        QCOMPARE(Haupt->ReadIniValue("Einstellungen", "Zeichenh\xF6he", SettingValue::Integer(0)),
                 SettingValue::Integer(15));
        QVERIFY(!view()->ShowRaw);
        QVERIFY(view()->WrapLines);
        QVERIFY(!view()->PopupRaw->isChecked());
        QVERIFY(view()->PopupWrap->isChecked());
        QCOMPARE(view()->Infos->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(view()->Infos->font().family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(view()->Infos->font().pointSize(), 15);
        QVERIFY(view()->Infos->font().italic());
    }

    // The program end: the main window closes, then the article window is destroyed. Both
    // windows' settings reach the INI file in one replacement.
    void programEndStoresBothWindowsInOneReplacement() {
        view()->PopupWrapClick();
        // Room enough for the INI file, in contrast to the 0 of the next test. Created after the
        // click, so it watches the program end alone.
        NearlyFullDisk disk(1 << 20);
        // The main window is closed but not destroyed: its object is still there when the article
        // window goes and both sets of settings are written.
        QVERIFY(h->haupt->close());
        h->farbendialog.reset();
        h->headerinfo.reset();
        // Two would mean that each window had replaced the file on its own.
        QCOMPARE(disk.replacements, 1);
        QVERIFY(h->boxes.empty());
        // Read through a new ProfileFile and not through Haupt, so the values really have to be in
        // the file.
        QCOMPARE(appcore::ProfileFile(h->IniFile()).ReadString("Einstellungen", "Zeilenumbruch"),
                 "1");
        QCOMPARE(appcore::ProfileFile(h->IniFile()).ReadString("Infofenster", "Links"), "200");
        QCOMPARE(appcore::ProfileFile(h->IniFile()).ReadString("Nachrichten", "Spalte0"), "50");
    }

    // A full disk at program end: nothing of either window is stored, and one box says so.
    void programEndOnFullDiskStoresNothingAndShowsOneBox() {
        // Gives the program end a changed setting to store; without one an unchanged file would
        // prove little.
        view()->PopupWrapClick();
        auto bytes = [this] {
            std::ifstream in(h->IniFile(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // Taken before the disk is full. The whole file is compared byte by byte, so a
        // half-written or truncated file is noticed too.
        const std::string before = bytes();
        NearlyFullDisk disk(0);
        QVERIFY(h->haupt->close());
        h->farbendialog.reset();
        h->headerinfo.reset();
        // Three windows are taken down, yet the failure may be reported once only.
        QCOMPARE(h->boxes.size(), std::size_t{1});
        QCOMPARE(bytes(), before);
    }

    void rendersRawWithColouredSections() {
        StoreLooks();
        const appcore::ResultRow row = RowFor("de.test", 1);
        Render(row);
        const std::string article = news().groups["de.test"][1];
        // Raw means the article exactly as fetched, header and transfer encoding included, right
        // behind the row's text.
        QCOMPARE(view()->Infos->toPlainText(), Shown(RowText("de.test", 1) + article));
        VerifyLook(0, "Info");
        VerifyLook(PositionOf(view()->Infos, "Score: 5"), "Score");
        VerifyLook(PositionOf(view()->Infos, "From: Tester"), "Header");
        VerifyLook(PositionOf(view()->Infos, "Content-Transfer"), "Header");
        // Still quoted-printable: the raw view does not decode the body.
        VerifyLook(PositionOf(view()->Infos, "Sch=F6ne"), "Body");
        // The last character as well, so that the Body look is known to reach the end of the text.
        VerifyLook(view()->Infos->toPlainText().size() - 1, "Body");
        // Styling works on the editor's selection, see applyKindStyleKeepsWhatIsNotStored; none of
        // it may remain, and the reader starts at the top.
        QCOMPARE(view()->Infos->textCursor().position(), 0);
        QVERIFY(!view()->Infos->textCursor().hasSelection());
        // The complete log in order: one render opens the group, fetches once and closes the group
        // again.
        const std::vector<std::string> expected = {"NewsGrpOpen de.test", "NewsArtText 1 1",
                                                   "NewsGrpClose 1"};
        QCOMPARE(news().calls, expected);
    }

    void rendersFormattedWithColouredSections() {
        StoreLooks();
        view()->ShowRaw = false;
        const appcore::ResultRow row = RowFor("de.test", 1);
        Render(row);
        const QString text = view()->Infos->toPlainText();
        // The literals are split behind DF because the e that follows is a hex digit and would be
        // read as part of the escape.
        QVERIFY(
            text.contains(codepage::ToQString("Subject: Gr\xFC\xDF"
                                              "e aus dem Test")));
        // Exactly one empty line stands between header and body, and the quoted-printable bytes of
        // the raw view are now letters.
        QVERIFY(
            text.endsWith(codepage::ToQString("\n\nSch\xF6ne Gr\xFC\xDF"
                                              "e\nzweite Zeile\n")));
        VerifyLook(PositionOf(view()->Infos, "de.test"), "Info");
        VerifyLook(PositionOf(view()->Infos, "1: +5"), "Score");
        VerifyLook(PositionOf(view()->Infos, "Subject: Gr"), "Header");
        VerifyLook(PositionOf(view()->Infos, "zweite"), "Body");
    }

    // The header lines of each part in the Header colour, the parts' content in the Body
    // colour; the four sections as in every article.
    void rendersMultipartPartHeadersAsHeader() {
        // The parts are taken apart in UTF-8 mode; the next test renders the same fixture in the
        // other mode.
        const LocalCodePageScope scope(codepage::CodePage::Utf8);
        const QTextEdit* infos = RenderMultipartFormatted();
        VerifyLook(PositionOf(infos, "de.test"), "Info");
        VerifyLook(PositionOf(infos, "1: +5"), "Score");
        VerifyLook(PositionOf(infos, "From: Tester"), "Header");
        VerifyLook(PositionOf(infos, "boundary="), "Header");
        VerifyLook(PositionOf(infos, "Content-Transfer-Encoding: quoted"), "Header");
        // "quoted-printable" has 16 characters, so 15 further on is its last e: the Header look
        // covers the line to its end.
        VerifyLook(PositionOf(infos, "quoted-printable") + 15, "Header");
        VerifyLook(PositionOf(infos, "eine sehr lange"), "Body");
        VerifyLook(PositionOf(infos, "charset=ISO-8859-1"), "Header");
        VerifyLook(PositionOf(infos, "vom Rhein"), "Body");
        VerifyLook(PositionOf(infos, "Content-Type: image/png"), "Header");
        VerifyLook(PositionOf(infos, "filename="), "Header");
        // The image appears as a line of text in its place, which counts as content and not as a
        // part header.
        VerifyLook(PositionOf(infos, "[Anhang: image/png"), "Body");
        VerifyLook(infos->toPlainText().size() - 1, "Body");
        // What follows the closing boundary is left out.
        QVERIFY(!infos->toPlainText().contains(QStringLiteral("Epilog")));
    }

    // The Windows-1252 mode shows a multipart body as fetched, all of it in the Body colour.
    void rendersMultipartAsFetchedInWindows1252Mode() {
        const LocalCodePageScope scope(codepage::CodePage::Windows1252);
        const QTextEdit* infos = RenderMultipartFormatted();
        // Closing boundary and epilogue are visible here, unlike in the test above.
        QVERIFY(infos->toPlainText().contains(QStringLiteral("--=_Teil_0815--\n\nEpilog")));
        // This line belongs to the article's own header, so it keeps the Header look although the
        // part headers below lose it.
        VerifyLook(PositionOf(infos, "boundary="), "Header");
        VerifyLook(PositionOf(infos, "Dies ist"), "Body");
        VerifyLook(PositionOf(infos, "Content-Transfer-Encoding: quoted"), "Body");
        VerifyLook(PositionOf(infos, "Content-Type: image/png"), "Body");
    }

    // Runs without StoreLooks, so there is no colour or bold key for any of the four sections, and
    // one text from each is checked.
    void missingColourKeysLeaveTheText() {
        const appcore::ResultRow row = RowFor("de.test", 1);
        Render(row);
        const QColor plain = view()->Infos->palette().color(QPalette::Text);
        for (const char* text : {"de.test", "Score: 5", "From: Tester", "zweite"}) {
            const QTextCharFormat format = FormatAt(view()->Infos, PositionOf(view()->Infos, text));
            QCOMPARE(format.foreground().color(), plain);
            QVERIFY(format.fontWeight() < QFont::Bold);
        }
    }

    // The two sides of the limit: with 0 extra bytes the article still fits, with 1 it is cut.
    void cutsBeyondMaxMinusReserve_data() {
        QTest::addColumn<int>("extra");
        QTest::newRow("exactly M - 1000") << 0;
        QTest::newRow("one more") << 1;
    }

    void cutsBeyondMaxMinusReserve() {
        QFETCH(int, extra);
        StoreLooks();
        // M in the row names. With the reserve of 1000 the limit is 9000 bytes of article.
        Haupt->MaxArticleLength = 10000;
        const std::string head = "From: a\r\n\r\n";
        // head has 11 bytes and the tail 5, so 8984 times b makes exactly 9000. One extra d gives
        // 9001 and the last line "cccd"; the expected text drops these 4 bytes and keeps the line
        // end before them.
        std::string article = head + std::string(9000 - head.size() - 5, 'b') + "\r\nccc";
        article += std::string(extra, 'd');
        QCOMPARE(article.size(), std::size_t(9000 + extra));
        news().groups["de.test"][2] = article;
        const appcore::ResultRow row = RowFor("de.test", 2);
        Render(row);
        const QString text = view()->Infos->toPlainText();
        const std::string rowText = RowText("de.test", 2);
        if (extra == 0) {
            QCOMPARE(text, Shown(rowText + article));
        } else {
            // The notice leads and is Info; the last (cut) line is emptied.
            QCOMPARE(text, Shown(std::string(viewercore::kCutNotice) + rowText +
                                 article.substr(0, article.size() - 4)));
            // The notice pushes the row's text down, so the sections must be found by their
            // shifted positions: Info now covers the notice and the group line.
            VerifyLook(0, "Info");
            VerifyLook(PositionOf(view()->Infos, "de.test"), "Info");
            VerifyLook(PositionOf(view()->Infos, "Score"), "Score");
        }
    }

    // The error text takes the place of the article and has the Header look. Since the group was
    // not opened, there is nothing to fetch and nothing to close.
    void refusedGroupShowsErrorWithoutClose() {
        StoreLooks();
        news().refusedGroups.insert("de.test");
        const appcore::ResultRow row = RowFor("de.test", 1);
        Render(row);
        QCOMPARE(view()->Infos->toPlainText(),
                 Shown(RowText("de.test", 1) + "Fehler beim Zugriff auf de.test"));
        VerifyLook(PositionOf(view()->Infos, "Fehler beim"), "Header");
        QCOMPARE(news().Count("NewsGrpOpen"), 1);
        QCOMPARE(news().Count("NewsArtText"), 0);
        QCOMPARE(news().Count("NewsGrpClose"), 0);
    }

    // The same empty article ends differently: the raw view says that it could not be loaded, the
    // formatted view adds just a line end.
    void emptyArticle_data() {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QString>("tail");
        QTest::newRow("raw") << true << QStringLiteral("Artikel konnte nicht geladen werden");
        QTest::newRow("formatted") << false << QStringLiteral("\n");
    }

    void emptyArticle() {
        QFETCH(bool, raw);
        QFETCH(QString, tail);
        StoreLooks();
        view()->ShowRaw = raw;
        const appcore::ResultRow row = RowFor("de.leer", 1);
        Render(row);
        QCOMPARE(view()->Infos->toPlainText(), Shown(RowText("de.leer", 1)) + tail);
        // Checked for raw alone, as the formatted view has no such text to find.
        if (raw) VerifyLook(PositionOf(view()->Infos, "Artikel konnte"), "Header");
        // The group was opened before the article turned out empty, so it has to be closed.
        QCOMPARE(news().Count("NewsGrpClose"), 1);
    }

    // Fetches add up to 3: one for Render and one for each of the two raw switches. The two wrap
    // switches leave the count at 3 and return to the starting mode.
    void rawSwitchFetchesWrapSwitchDoesNot() {
        const appcore::ResultRow row = RowFor("de.test", 1);
        Render(row);
        view()->PopupRawClick();
        QVERIFY(!view()->ShowRaw);
        QVERIFY(!view()->PopupRaw->isChecked());
        view()->PopupRawClick();
        QVERIFY(view()->PopupRaw->isChecked());
        QCOMPARE(news().Count("NewsArtText"), 3);
        view()->PopupWrapClick();
        view()->PopupWrapClick();
        QCOMPARE(news().Count("NewsArtText"), 3);
        QVERIFY(!view()->PopupWrap->isChecked());
        QCOMPARE(view()->Infos->lineWrapMode(), QTextEdit::NoWrap);
    }

    void fontChoiceRendersAgainCancelDoesNothing() {
        const appcore::ResultRow row = RowFor("de.test", 1);
        Render(row);
        // Empty stands for Cancel. The hook captures it by reference, so the same hook cancels
        // first and returns a font once answer is set.
        std::optional<QFont> answer;
        QFont offered;
        THeaderinfo::SetFontPickerHook([&](const QFont& initial, QWidget*) {
            offered = initial;
            return answer;
        });
        view()->Schriftart1Click();
        // Still the fetch of Render: a cancelled dialog does not render again.
        QCOMPARE(news().Count("NewsArtText"), 1);
        // The dialog opens on the family really shown; "Courier New" may not exist here.
        QCOMPARE(offered.family(), QFontInfo(view()->Infos->font()).family());
        QCOMPARE(offered.pointSize(), 12);
        answer = QFont(QStringLiteral("DejaVu Sans Mono"), 10);
        view()->Schriftart1Click();
        QCOMPARE(news().Count("NewsArtText"), 2);
        QCOMPARE(view()->Infos->font().pointSize(), 10);
    }

    void showArticleOpensModalAndEnterCloses() {
        const appcore::ResultRow row = RowFor("de.test", 1);
        bool wasVisible = false;
        QString shownText;
        // ShowArticle blocks while the window is open, so the look at the window and the closing
        // key come from a timer queued before it.
        QTimer::singleShot(0, [&] {
            wasVisible = view()->isVisible();
            shownText = view()->Infos->toPlainText();
            // Sent to the text and not to the button: Enter has to close the window from there
            // too.
            QTest::keyClick(view()->Infos, Qt::Key_Return);
        });
        view()->ShowArticle(row);
        QVERIFY(wasVisible);
        // The article is already rendered when the window appears, and the hit flag is not in
        // front of the group.
        QVERIFY(shownText.startsWith(QStringLiteral("de.test: 1\n")));
        QVERIFY(!view()->isVisible());
        // The row is borrowed from the caller; once closed, the window must not keep its address.
        QVERIFY(view()->CurrentItem == nullptr);
    }

    void escapeCloses() {
        const appcore::ResultRow row = RowFor("de.test", 1);
        QTimer::singleShot(0, [&] { QTest::keyClick(view(), Qt::Key_Escape); });
        view()->ShowArticle(row);
        QVERIFY(!view()->isVisible());
    }

    // The key goes to Button1, so the text's menu has to open even when the key does not reach the
    // text itself.
    void menuKeyAndShiftF10OpenTheTextsMenu() {
        const appcore::ResultRow row = RowFor("de.test", 1);
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
            QWidget* shownPopup = nullptr;
            QTimer::singleShot(0, [&] {
                view()->activateWindow();
                if (QTest::qWaitForWindowActive(view()))
                    QTest::keyClick(view()->Button1, key, modifiers);
                view()->reject();
            });
            // Notes an open popup and closes it. With none open shownPopup stays null and the
            // comparison after ShowArticle fails.
            QTimer::singleShot(50, [&] {
                shownPopup = QApplication::activePopupWidget();
                if (shownPopup) shownPopup->close();
            });
            view()->ShowArticle(row);
            QCOMPARE(shownPopup, static_cast<QWidget*>(view()->MessagePopup));
        }
    }

    void rowWithoutRowDataOpensNothing() {
        appcore::ResultRow errorRow;
        errorRow.cells[0] = "Fehler!";
        // Marks a row that stands for an error and has no article behind it.
        errorRow.hasSubItems = false;
        bool opened = false;
        QTimer guard;
        // Interval 0 fires on every pass of an event loop. If ShowArticle opened the window after
        // all, the guard would note it and close it, so that the test fails instead of hanging.
        guard.setInterval(0);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (view()->isVisible()) {
                opened = true;
                view()->reject();
            }
        });
        guard.start();
        view()->ShowArticle(errorRow);
        guard.stop();
        QVERIFY(!opened);
        // The row is turned away before the server is asked.
        QVERIFY(news().calls.empty());
    }

    // Enters through the main window's callback instead of calling ShowArticle. The click that
    // closes view() and the single fetch show that the call arrives in this window.
    void handlerReachesTheWindow() {
        QVERIFY(Haupt->ShowArticleHandler);
        const appcore::ResultRow row = RowFor("de.test", 1);
        QTimer::singleShot(0, [&] { view()->Button1->click(); });
        Haupt->ShowArticleHandler(row);
        QCOMPARE(news().Count("NewsArtText"), 1);
    }

    void serverErrorKeepsTextAndWindowClosed() {
        const appcore::ResultRow good = RowFor("de.test", 1);
        Render(good);
        const QString before = view()->Infos->toPlainText();
        news().failingArticles.insert(7);
        // Number 7 needs no article on the server: failingArticles alone makes its fetch fail.
        const appcore::ResultRow bad = RowFor("de.test", 7);
        QVERIFY_THROWS_EXCEPTION(server::AutomationError, Render(bad));
        // The old text is still there, so the fetch must come before Infos is changed.
        QCOMPARE(view()->Infos->toPlainText(), before);
        // The exception passes through ShowArticle to the caller, and the window does not open.
        QVERIFY_THROWS_EXCEPTION(server::AutomationError, view()->ShowArticle(bad));
        QVERIFY(!view()->isVisible());
        // The group opened for the failed fetch is closed all the same.
        QCOMPARE(news().Count("NewsGrpOpen"), 3);
        QCOMPARE(news().Count("NewsGrpClose"), 3);
        // No wait cursor may be left behind when the exception ends the call.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void colourDialogOkWritesEightKeys() {
        h->farbendialog->show();
        for (QLabel* label : {h->farbendialog->lInfo, h->farbendialog->lBody}) {
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
            QVERIFY(!label->font().bold());
        }
        TFarbendialog::SetColorPickerHook(
            [](const QColor&, QWidget*) { return std::optional<QColor>(QColor(1, 2, 3)); });
        h->farbendialog->cHeader->click();
        // Near the left edge, where the box itself is drawn. The middle of a wide check box can
        // lie beyond its text, and a click there would not count.
        QTest::mouseClick(h->farbendialog->fScore, Qt::LeftButton, {},
                          QPoint(4, h->farbendialog->fScore->height() / 2));
        // The label shows the choice at once, before OK stores it.
        QVERIFY(h->farbendialog->lScore->font().bold());
        h->farbendialog->bbOk->click();
        QVERIFY(!h->farbendialog->isVisible());
        QCOMPARE(h->farbendialog->result(), int(QDialog::Accepted));
        // OK writes the untouched kinds too, with black as 0. The picked colour 1, 2, 3 becomes 1
        // + 512 + 196608 = 197121, red in the lowest byte.
        const std::pair<const char*, SettingValue> expected[] = {
            {"InfoFarbe", SettingValue::Integer(0)},
            {"InfoFett", SettingValue::Boolean(false)},
            {"ScoreFarbe", SettingValue::Integer(0)},
            {"ScoreFett", SettingValue::Boolean(true)},
            {"HeaderFarbe", SettingValue::Integer(1 | 2 << 8 | 3 << 16)},
            {"HeaderFett", SettingValue::Boolean(false)},
            {"BodyFarbe", SettingValue::Integer(0)},
            {"BodyFett", SettingValue::Boolean(false)},
        };
        for (const auto& [key, value] : expected) {
            // A fallback that differs from the expected value, -1 or the opposite flag, so a key
            // that was not written fails the comparison.
            const SettingValue missing = value.kind() == SettingValue::Kind::Integer
                                             ? SettingValue::Integer(-1)
                                             : SettingValue::Boolean(!value.asBool());
            QCOMPARE(Haupt->ReadIniValue("Farben", key, missing), value);
        }
    }

    void colourDialogCancelWritesNothing() {
        h->farbendialog->show();
        TFarbendialog::SetColorPickerHook(
            [](const QColor&, QWidget*) { return std::optional<QColor>(QColor(9, 9, 9)); });
        h->farbendialog->cBody->click();
        h->farbendialog->fBody->click();
        // The preview has changed, so there is something that Cancel has to discard.
        QVERIFY(h->farbendialog->lBody->font().bold());
        h->farbendialog->bbAbbruch->click();
        QCOMPARE(h->farbendialog->result(), int(QDialog::Rejected));
        // Getting the -1 back means that the key does not exist, not merely that it holds the old
        // value.
        QCOMPARE(Haupt->ReadIniValue("Farben", "BodyFarbe", SettingValue::Integer(-1)),
                 SettingValue::Integer(-1));
        QCOMPARE(Haupt->ReadIniValue("Farben", "BodyFett", SettingValue::Integer(-1)),
                 SettingValue::Integer(-1));
        // The next opening shows the stored state again.
        h->farbendialog->show();
        QVERIFY(!h->farbendialog->fBody->isChecked());
        QVERIFY(!h->farbendialog->lBody->font().bold());
        QCOMPARE(h->farbendialog->lBody->palette().color(QPalette::WindowText), QColor(Qt::black));
        h->farbendialog->reject();
    }

    void colourPickerCancelKeepsLabel() {
        // Written after the dialog was created and before it is shown: the dialog reads its
        // colours when it opens.
        Haupt->WriteIniValue("Farben", "InfoFarbe", SettingValue::Integer(0x00FF00));
        h->farbendialog->show();
        QColor offered;
        TFarbendialog::SetColorPickerHook([&](const QColor& initial, QWidget*) {
            offered = initial;
            // An empty result is the picker's Cancel; the label must keep the stored green.
            return std::optional<QColor>();
        });
        h->farbendialog->cInfo->click();
        QCOMPARE(offered, QColor(0, 255, 0));
        QCOMPARE(h->farbendialog->lInfo->palette().color(QPalette::WindowText), QColor(0, 255, 0));
        h->farbendialog->reject();
    }

    void colourDialogOkRendersAgainWithNewColour() {
        const appcore::ResultRow row = RowFor("de.test", 1);
        Render(row);
        TFarbendialog::SetColorPickerHook(
            [](const QColor&, QWidget*) { return std::optional<QColor>(QColor(200, 10, 20)); });
        // Farbe1Click blocks while the colour dialog is open, so the clicks are queued first.
        QTimer::singleShot(0, [&] {
            h->farbendialog->cHeader->click();
            h->farbendialog->bbOk->click();
        });
        view()->Farbe1Click();
        // One fetch for Render and one for the new rendering after OK.
        QCOMPARE(news().Count("NewsArtText"), 2);
        const int header = PositionOf(view()->Infos, "From: Tester");
        QCOMPARE(FormatAt(view()->Infos, header).foreground().color(), QColor(200, 10, 20));

        // Cancel renders nothing, so the count stays at 2.
        QTimer::singleShot(0, [&] { h->farbendialog->bbAbbruch->click(); });
        view()->Farbe1Click();
        QCOMPARE(news().Count("NewsArtText"), 2);
    }

    // Calls ApplyKindStyle on a bare editor. Positions 1 to 4 select "bcd"; position 2 is probed
    // inside the selection and position 0 outside it.
    void applyKindStyleKeepsWhatIsNotStored() {
        QTextEdit edit;
        edit.setPlainText(QStringLiteral("abcdef"));
        QTextCursor selection(edit.document());
        selection.setPosition(1);
        selection.setPosition(4, QTextCursor::KeepAnchor);
        QTextCharFormat look;
        look.setForeground(QColor(10, 20, 30));
        look.setFontWeight(QFont::Bold);
        look.setFontItalic(true);
        selection.mergeCharFormat(look);
        // Hands the selection to the editor, which is where ApplyKindStyle finds it; a cursor held
        // here alone would not be seen.
        edit.setTextCursor(selection);

        ApplyKindStyle(&edit, "Body");  // no keys stored
        QCOMPARE(FormatAt(&edit, 2).foreground().color(), QColor(10, 20, 30));
        QCOMPARE(FormatAt(&edit, 2).fontWeight(), int(QFont::Bold));

        Haupt->WriteIniValue("Farben", "BodyFarbe", SettingValue::Integer(0x0000FF));
        Haupt->WriteIniValue("Farben", "BodyFett", SettingValue::Boolean(false));
        ApplyKindStyle(&edit, "Body");
        // Just the stored attributes are replaced: 0x0000FF turns the text red and bold goes,
        // while the italic set above stays.
        QCOMPARE(FormatAt(&edit, 2).foreground().color(), QColor(255, 0, 0));
        QVERIFY(FormatAt(&edit, 2).fontWeight() < QFont::Bold);
        QVERIFY(FormatAt(&edit, 2).fontItalic());
        // Text outside the selection has not been given a colour at all.
        QVERIFY(!FormatAt(&edit, 0).hasProperty(QTextFormat::ForegroundBrush));
    }

    void colourDialogLayout() {
        TFarbendialog* dialog = h->farbendialog.get();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Farbeinstellung"));
        QCOMPARE(dialog->size(), QSize(289, 130));
        QVERIFY(dialog->bbOk->isDefault());
        // The expected Tab order: four colour buttons, four check boxes, then OK and Cancel. Body
        // comes before Header here, unlike in kLooks.
        const QWidget* order[] = {dialog->cInfo, dialog->cScore,   dialog->cBody, dialog->cHeader,
                                  dialog->fInfo, dialog->fScore,   dialog->fBody, dialog->fHeader,
                                  dialog->bbOk,  dialog->bbAbbruch};
        // Ten widgets make nine neighbouring pairs. Widgets that take no focus are in Qt's chain
        // as well and are stepped over before comparing.
        for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
            const QWidget* next = order[i]->nextInFocusChain();
            while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
            QCOMPARE(next, order[i + 1]);
        }
    }

    void badInputStaysWithinLimits() {
        // With the limit at ten million the first two articles are far below it and the third is
        // far above.
        Haupt->MaxArticleLength = 10000000;
        std::string binary = "From: a\r\n\r\n";
        // Every byte value once, then three more zero bytes: a NUL must not end the text early.
        for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
        binary.append(std::string(3, '\0'));
        news().groups["de.test"][3] = binary;
        std::string hugeHeader = "From: a\r\nSubject: " + std::string(200000, 'x') + "\r\n\r\nbody";
        news().groups["de.test"][4] = hugeHeader;
        std::string huge = "From: a\r\n\r\n";
        // 60 MiB are 62914560 bytes, about six times the limit.
        huge.append(60u * 1024 * 1024, 'z');
        news().groups["de.test"][5] = std::move(huge);
        StoreLooks();

        for (bool raw : {true, false}) {
            view()->ShowRaw = raw;
            const appcore::ResultRow binaryRow = RowFor("de.test", 3);
            Render(binaryRow);
            QVERIFY(view()->Infos->toPlainText().size() > 256);

            const appcore::ResultRow headerRow = RowFor("de.test", 4);
            Render(headerRow);
            // Behind so long a header the expected look of the last character is Header, not Body.
            VerifyLook(view()->Infos->toPlainText().size() - 1, "Header");

            const appcore::ResultRow hugeRow = RowFor("de.test", 5);
            Render(hugeRow);
            QVERIFY(view()->Infos->toPlainText().startsWith(
                codepage::ToQString(viewercore::kCutNotice.substr(0, 9))));
            // characterCount includes the document's final paragraph end, so the limit holds for
            // the notice, the row's text and the article together.
            QVERIFY(view()->Infos->document()->characterCount() <= 10000000);
        }
    }

    void windowLayout() {
        QCOMPARE(view()->windowTitle(), QStringLiteral("Nachricht"));
        QCOMPARE(view()->minimumSize(), QSize(300, 200));
        QCOMPARE(view()->Button1->size(), QSize(75, 25));
        QVERIFY(view()->Button1->isDefault());
        // Tab must not stop at the text.
        QCOMPARE(view()->Infos->focusPolicy() & Qt::TabFocus, 0);
        QVERIFY(view()->Infos->isReadOnly());
        const QList<QAction*> items = view()->MessagePopup->actions();
        // The separator is an action too and counts as one of the eight.
        QCOMPARE(items.size(), 8);
        QCOMPARE(items[0], view()->PopupRaw);
        QCOMPARE(items[1], view()->PopupWrap);
        QCOMPARE(items[2]->text(), QStringLiteral("Farbeinstellung..."));
        QCOMPARE(items[3]->text(), QStringLiteral("Schriftart..."));
        // Then the reader's work, with their keys.
        QVERIFY(items[4]->isSeparator());
        QCOMPARE(items[5], view()->Kopieren);
        QCOMPARE(items[6], view()->AllesMarkieren);
        QCOMPARE(items[7], view()->Suchen);
        // 85 is the ellipsis as one Windows-1252 character, whereas the two entries checked above
        // end in three dots.
        QCOMPARE(codepage::FromQString(items[7]->text()), "&Suchen\x85");
        QCOMPARE(items[7]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here.
QTEST_MAIN(ViewerTest)
#include "viewer_test.moc"
