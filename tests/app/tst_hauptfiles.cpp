// What the main window does with files it cannot use: an INI file that is no usable INI file
// (told once at start-up), a close on a nearly full disk (all settings in one replacement, at
// most one box), articles the server cannot deliver or whose Lines value is no number (the
// run goes on; one box at its end names them).

#include <QHeaderView>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/core/profilefile.h"
#include "app/messagebox.h"
#include "app/resultmodel.h"
#include "app/resultview.h"
#include "tests/app/testsupport.h"
#include "tests/appcore/nearlyfulldisk.h"

namespace {

// de.test holds two articles and de.test.eins one, so a run that lists two rows has read the first
// group alone.
void AddGroups(FakeServerData& data) {
    FakeGroup& test = data.AddGroup("de.test");
    test.articles[1] = SimpleArticle("Hallo");
    test.articles[2] = SimpleArticle("Welt");
    data.AddGroup("de.test.eins").articles[7] = SimpleArticle("Eins");
}

// What the article window stores at close, written through the main window as it does.
void SaveArticleWindowSettings() {
    // Goes through the global Haupt, so it can run only while a main window exists; closing calls
    // it through SaveOtherSettingsAtClose.
    Haupt->WriteIniValue("Infofenster", "Links", SettingValue::Integer(200));
    Haupt->WriteIniValue("Infofenster", "Oben", SettingValue::Integer(122));
    Haupt->WriteIniValue("Einstellungen", "RawNachricht", SettingValue::Boolean(false));
    Haupt->WriteIniValue("Einstellungen", "Zeichenh\xF6he", SettingValue::Integer(12));
}

}  // namespace

class TestHauptFiles : public QObject {
    Q_OBJECT

  private slots:
    void unusableIniFileToldOnceAtStart_data();
    void unusableIniFileToldOnceAtStart();
    void closeStoresEverythingInOneReplacement();
    void closeOnNearlyFullDiskStoresNothingAndShowsOneBox();
    void articleProblemsNamedInOneBoxAfterTheRows();
    void longListOfArticleProblemsIsCut();
    void serverFailureStillEndsTheRun();
};

// The slot ending in _data fills the table for the slot of the same name, which Qt Test runs once
// for each row.
void TestHauptFiles::unusableIniFileToldOnceAtStart_data() {
    QTest::addColumn<QByteArray>("content");  // "<folder>": a folder in the file's place
    QTest::addColumn<QByteArray>("reason");
    QTest::addRow("folder") << QByteArray("<folder>") << QByteArray("ist ein Ordner");
    // Looks like a usable file after its first bytes: had Zeitraum=9 been read, the check for
    // TestDays 0 would fail. The literal is split after \x7F because the E that follows would
    // count as a further hex digit.
    const char binary[] =
        "\x7F"
        "ELF\x02\x01\x01\0\0\0[Einstellungen]\nZeitraum=9\n";
    // The length is passed because the text contains zero bytes; measured as a C string it would
    // end after 7 bytes, before the first of them.
    QTest::addRow("binary") << QByteArray(binary, sizeof binary - 1) << QByteArray("Nullbytes");
    QTest::addRow("no section") << QByteArray("\x89PNG\r\n\x1A\n garbage only\n")
                                << QByteArray("keinen Abschnitt");
}

void TestHauptFiles::unusableIniFileToldOnceAtStart() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, reason);
    // With this ProgID the constructor writes no INI lines, so the file holds nothing but the
    // row's content.
    TestEnv env("brimlet.app");
    AddGroups(*env.data);
    std::filesystem::remove(env.iniPath);
    if (content == "<folder>") {
        std::filesystem::create_directory(env.iniPath);
    } else {
        std::ofstream(env.iniPath, std::ios::binary) << content.toStdString();
    }
    auto w = env.Open();
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Fehler");
    QVERIFY2(env.boxes[0].text.find("\"" + env.iniPath + "\"") != std::string::npos,
             env.boxes[0].text.c_str());
    QVERIFY2(env.boxes[0].text.find(reason.toStdString()) != std::string::npos,
             env.boxes[0].text.c_str());
    // The defaults apply, and the window works on.
    QCOMPARE(w->TestDays, 0);
    QCOMPARE(w->SortCode, -1);
    QCOMPARE(w->Gruppen->count(), 2);
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 2);
    QCOMPARE(env.boxes.size(), std::size_t{1});
}

void TestHauptFiles::closeStoresEverythingInOneReplacement() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    w->SaveOtherSettingsAtClose = SaveArticleWindowSettings;
    w->TestDays = 21;
    // Made after Open, so that the count covers the close. 1 << 20 is 1048576 bytes, room enough
    // for this file.
    NearlyFullDisk disk(1 << 20);
    QVERIFY(w->close());
    QCOMPARE(disk.replacements, 1);
    QVERIFY(env.boxes.empty());
    QCOMPARE(env.IniValue("Einstellungen", "Zeitraum").value_or(""), "21");
    QCOMPARE(env.IniValue("Nachrichten", "Spalte9").value_or(""), "50");
    QCOMPARE(env.IniValue("Infofenster", "Oben").value_or(""), "122");
    QCOMPARE(env.IniValue("Einstellungen", "Zeichenh\xF6he").value_or(""), "12");
}

void TestHauptFiles::closeOnNearlyFullDiskStoresNothingAndShowsOneBox() {
    TestEnv env;
    AddGroups(*env.data);
    env.AddIniLines({"Zeitraum=3"});
    const std::string before = env.IniBytes();
    auto w = env.Open();
    w->SaveOtherSettingsAtClose = SaveArticleWindowSettings;
    w->TestDays = 21;
    w->Nachrichten->header()->resizeSection(0, 99);
    // 60 bytes more than the old file are too few for the column widths, the splitter and the
    // article window's values together.
    NearlyFullDisk disk(before.size() + 60);
    QVERIFY(w->close());
    // A failed save must not keep the window open or the server held.
    QVERIFY(!w->Server);
    QCOMPARE(env.IniBytes(), before);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Testen des Brimlet-Scorefiles");
    QVERIFY2(env.boxes[0].text.find(env.iniPath) != std::string::npos, env.boxes[0].text.c_str());
    QVERIFY2(env.boxes[0].text.find("No space left") != std::string::npos ||
                 env.boxes[0].text.find("Kein Platz") != std::string::npos,
             env.boxes[0].text.c_str());
}

namespace {

// The fake server cannot deliver these articles, as the spool cannot an article over its size
// limit or one it may not read.
void Undeliverable(FakeServerData& data, std::set<std::int32_t> numbers) {
    // The lambda owns the set, which therefore lives as long as the callback. An empty set gives a
    // callback that never throws, which is how a later run is made to succeed.
    data.onArticleText = [numbers = std::move(numbers)](std::int32_t number) {
        if (numbers.count(number))
            throw server::AutomationError(
                "NewsArtText: Artikel de.test/" + std::to_string(number) + " ist zu gro\xDF",
                server::AutomationError::Kind::Undeliverable);
    };
}

}  // namespace

void TestHauptFiles::articleProblemsNamedInOneBoxAfterTheRows() {
    TestEnv env;
    // The reference points into the groups vector, so adding another group while it is in use
    // could invalidate it.
    FakeGroup& g = env.data->AddGroup("de.test");
    for (int i = 1; i <= 5; ++i) g.articles[i] = SimpleArticle("Artikel " + std::to_string(i));
    g.articles[3] = SimpleArticle("Kaputt", "Lines: n/a");
    Undeliverable(*env.data, {2, 4});
    auto w = env.Open();
    // With SortCode 0 the rows stay in the order the run reads them, from the highest number down.
    w->SortCode = 0;
    int rowsWhenBoxShown = -1;
    // Replaces the hook of TestEnv, so it has to fill boxes itself for OnlyErrorBox to work. It
    // also notes the row count at the moment of the box; -1 would mean that none came.
    app::MessageBox::SetTestHook([&](const std::string& caption, const std::string& text) {
        env.boxes.push_back({caption, text});
        rowsWhenBoxShown = Results(*w).rowCount();
    });
    w->bStartClick();
    // 2 and 4 are missing because they were never delivered; 3 was delivered and stays listed with
    // its Lines text as written.
    QCOMPARE(Subjects(*w), "Artikel 5|Kaputt|Artikel 1");
    QCOMPARE(Results(*w).Row(1).cells[6], "n/a");
    QCOMPARE(rowsWhenBoxShown, 3);
    QCOMPARE(
        env.OnlyErrorBox(),
        ArticleProblemsText(
            "de.test", {"Artikel 4 \xFC"
                        "bersprungen: NewsArtText: Artikel de.test/4 ist zu gro\xDF",
                        "Artikel 3: 'n/a' ist kein g\xFCltiger ganzzahliger Wert (Lines-Zeile)",
                        "Artikel 2 \xFC"
                        "bersprungen: NewsArtText: Artikel de.test/2 ist zu gro\xDF"}));
    QVERIFY(w->Idle);
    QCOMPARE(env.data->openHandles, 0);
    // A run without such articles shows no box.
    Undeliverable(*env.data, {});
    g.articles[3] = SimpleArticle("Heil");
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 5);
    QCOMPARE(env.boxes.size(), std::size_t{1});
}

void TestHauptFiles::longListOfArticleProblemsIsCut() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    std::set<std::int32_t> numbers;
    for (int i = 1; i <= 50; ++i) {
        g.articles[i] = SimpleArticle("Artikel " + std::to_string(i));
        // Article 1 stays deliverable, which leaves 49 problems.
        if (i > 1) numbers.insert(i);
    }
    Undeliverable(*env.data, numbers);
    auto w = env.Open();
    w->bStartClick();
    QCOMPARE(Results(*w).rowCount(), 1);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    const std::string& text = env.boxes[0].text;
    // Heading, 20 named articles and the closing line make 22 lines with 21 breaks; 49 - 20 leaves
    // the 29 counted in the last one.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 21);
    QVERIFY2(text.ends_with("\r\n... und 29 weitere Artikel"), text.c_str());
}

// An error of the server itself (not of one article) still ends the run with its message.
void TestHauptFiles::serverFailureStillEndsTheRun() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    for (int i = 1; i <= 4; ++i) g.articles[i] = SimpleArticle("Artikel " + std::to_string(i));
    env.data->onArticleText = [](std::int32_t number) {
        // Thrown without Kind::Undeliverable, unlike in Undeliverable(), and that makes the run
        // stop instead of passing the article over.
        if (number == 2) throw server::AutomationError("NewsArtText: Verbindung verloren");
    };
    auto w = env.Open();
    w->SortCode = 0;
    w->bStartClick();
    // The run goes down from 4 and stops at 2: rows already made stay, article 1 is not read.
    QCOMPARE(Subjects(*w), "Artikel 4|Artikel 3");
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Testen des Brimlet-Scorefiles");
    // The box adds the full stop; the thrown text has none.
    QCOMPARE(env.boxes[0].text, "NewsArtText: Verbindung verloren.");
    QCOMPARE(env.data->openHandles, 0);
}

QTEST_MAIN(TestHauptFiles)
#include "tst_hauptfiles.moc"
