// What the main window does with files it cannot use: an INI file that is no usable INI file
// (told once at start-up), a close on a nearly full disk (all settings in one replacement, at
// most one box).

#include <QHeaderView>
#include <QListWidget>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/core/profilefile.h"
#include "app/resultmodel.h"
#include "app/resultview.h"
#include "tests/app/testsupport.h"

namespace {

void AddGroups(FakeServerData& data) {
    FakeGroup& test = data.AddGroup("de.test");
    test.articles[1] = SimpleArticle("Hallo");
    test.articles[2] = SimpleArticle("Welt");
    data.AddGroup("de.test.eins").articles[7] = SimpleArticle("Eins");
}

// Replacements of the INI file: counted, and refused with ENOSPC once larger than room.
class NearlyFullDisk {
  public:
    explicit NearlyFullDisk(std::size_t room) {
        ProfileFile::SetWriteFailureHook([this, room](const std::string&, std::string_view text) {
            ++replacements;
            return text.size() > room ? ENOSPC : 0;
        });
    }
    ~NearlyFullDisk() { ProfileFile::SetWriteFailureHook(nullptr); }
    NearlyFullDisk(const NearlyFullDisk&) = delete;
    NearlyFullDisk& operator=(const NearlyFullDisk&) = delete;
    int replacements = 0;
};

// What the article window stores at close, written through the main window as it does.
void SaveArticleWindowSettings() {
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
};

void TestHauptFiles::unusableIniFileToldOnceAtStart_data() {
    QTest::addColumn<QByteArray>("content");  // "<folder>": a folder in the file's place
    QTest::addColumn<QByteArray>("reason");
    QTest::addRow("folder") << QByteArray("<folder>") << QByteArray("ist ein Ordner");
    const char binary[] =
        "\x7F"
        "ELF\x02\x01\x01\0\0\0[Einstellungen]\nZeitraum=9\n";
    QTest::addRow("binary") << QByteArray(binary, sizeof binary - 1) << QByteArray("Nullbytes");
    QTest::addRow("no section") << QByteArray("\x89PNG\r\n\x1A\n garbage only\n")
                                << QByteArray("keinen Abschnitt");
}

void TestHauptFiles::unusableIniFileToldOnceAtStart() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, reason);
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
    QCOMPARE(w->Results().rowCount(), 2);
    QCOMPARE(env.boxes.size(), std::size_t{1});
}

void TestHauptFiles::closeStoresEverythingInOneReplacement() {
    TestEnv env;
    AddGroups(*env.data);
    auto w = env.Open();
    w->SaveOtherSettingsAtClose = SaveArticleWindowSettings;
    w->TestDays = 21;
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
    NearlyFullDisk disk(before.size() + 60);
    QVERIFY(w->close());
    QVERIFY(!w->Server);
    QCOMPARE(env.IniBytes(), before);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Testen des Brimlet-Scorefiles");
    QVERIFY2(env.boxes[0].text.find(env.iniPath) != std::string::npos, env.boxes[0].text.c_str());
    QVERIFY2(env.boxes[0].text.find("No space left") != std::string::npos ||
                 env.boxes[0].text.find("Kein Platz") != std::string::npos,
             env.boxes[0].text.c_str());
}

QTEST_MAIN(TestHauptFiles)
#include "tst_hauptfiles.moc"
