// The settings dialog: every field shows the settings and gives them back as typed; "OK"
// connects first and writes the keys only then, in one replacement; a failed connection or a
// server without groups keeps the dialog open with the values typed; the main window lists the
// new server's groups at once.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/core/serversettings.h"
#include "app/settingsdialog.h"
#include "app/statusstrip.h"
#include "decode/codepage.h"
#include "server/automation.h"
#include "tests/app/testsupport.h"

namespace {

// The spool path is filled although NNTP is chosen, so showsEveryField can see that the side not
// chosen keeps its value.
appcore::ServerSettings NntpSettings() {
    appcore::ServerSettings s;
    s.progId = appcore::kNntpProgId;
    s.spool = "/var/spool/news";
    s.scoreFile = "/home/u/brimlet.score";
    s.scoreFormat = "slrn";
    s.nntp = "news.example.org:563";
    s.groups = "de.*,!de.alt.*";
    s.timeout = 45;
    s.allowPlainLogin = true;
    return s;
}

// Runs body on the modal dialog once it is open.
void OnDialog(std::function<void(app::SettingsDialog&)> body) {
    // The dialog blocks the click that opens it, so this has to be queued beforehand; the zero
    // timer fires once the dialog's own event loop runs. The body is moved into the lambda because
    // OnDialog has returned by then.
    QTimer::singleShot(0, [body = std::move(body)] {
        auto* dialog = dynamic_cast<app::SettingsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        body(*dialog);
        // If the body leaves the dialog open, for example after a failed check, closing it here
        // lets the blocked click return.
        if (dialog->isVisible()) dialog->reject();
    });
}

}  // namespace

// Up to serverWithoutGroupsIsSaid the tests build the dialog directly from settings, an INI path
// and two callbacks, one that makes the server and one that gives the login line; an empty
// callback is passed where a test does not need it. The last two go through the main window,
// because they check what it does with the dialog's result and that it locks the button during a
// run.
class TestSettingsDialog : public QObject {
    Q_OBJECT

  private slots:
    void showsEveryField();
    void valuesAsTyped_data();
    void valuesAsTyped();
    void spoolChoiceDisablesNntpFields();
    void loginLineForTheHost();
    void testConnectionStaysOpen();
    void failedConnectionKeepsValuesAndWritesNothing();
    void serverWithoutGroupsIsSaid();
    void okWritesKeysAndFillsGroups();
    void buttonDisabledDuringRun();
};

// The stored news.example.org:563 is split into host and port for the two fields, and Values() has
// to join them again, so that settings nobody touched come back equal.
void TestSettingsDialog::showsEveryField() {
    app::SettingsDialog d(NntpSettings(), "/tmp/x.INI", {}, {});
    QVERIFY(d.rNntp->isChecked() && !d.rSpool->isChecked());
    QCOMPARE(d.eSpool->text(), QStringLiteral("/var/spool/news"));
    QCOMPARE(d.eHost->text(), QStringLiteral("news.example.org"));
    QCOMPARE(d.ePort->value(), 563);
    QCOMPARE(d.eGruppen->text(), QStringLiteral("de.*,!de.alt.*"));
    QCOMPARE(d.eTimeout->value(), 45);
    QVERIFY(d.cKlartext->isChecked());
    QCOMPARE(d.eScorefile->text(), QStringLiteral("/home/u/brimlet.score"));
    QCOMPARE(d.cScoreformat->currentText(), QStringLiteral("slrn"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(d.Values(), NntpSettings());
}

// Port 0 stands for no port, so nothing is appended. A bare IPv6 address gets brackets before the
// port, since ::1:1119 would read as an address; blanks are trimmed, and a port without a host is
// dropped.
void TestSettingsDialog::valuesAsTyped_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("stored");
    QTest::addRow("host alone") << "news.example.org" << 0 << "news.example.org";
    QTest::addRow("host and port") << " news.example.org " << 119 << "news.example.org:119";
    QTest::addRow("IPv6 with port") << "::1" << 1119 << "[::1]:1119";
    QTest::addRow("IPv6 in brackets") << "[::1]" << 0 << "[::1]";
    QTest::addRow("no host") << "" << 119 << "";
}

void TestSettingsDialog::valuesAsTyped() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, stored);
    app::SettingsDialog d(NntpSettings(), "/tmp/x.INI", {}, {});
    d.eHost->setText(host);
    d.ePort->setValue(port);
    QCOMPARE(d.Values().nntp, stored.toStdString());
    // What is stored comes back as it was.
    appcore::ServerSettings again = d.Values();
    // A second dialog checks the way back: [::1]:1119 must be taken apart and joined to the same
    // text, without doubled brackets.
    app::SettingsDialog d2(again, "/tmp/x.INI", {}, {});
    QCOMPARE(d2.Values().nntp, stored.toStdString());
}

void TestSettingsDialog::spoolChoiceDisablesNntpFields() {
    app::SettingsDialog d(NntpSettings(), "/tmp/x.INI", {}, {});
    d.rSpool->setChecked(true);
    QVERIFY(d.eSpool->isEnabled() && d.bSpool->isEnabled());
    QVERIFY(!d.eHost->isEnabled() && !d.ePort->isEnabled() && !d.eGruppen->isEnabled() &&
            !d.eTimeout->isEnabled() && !d.cKlartext->isEnabled());
    QCOMPARE(d.Values().progId, std::string(appcore::kSpoolProgId));
    // An unknown format read from the file stays as it was.
    appcore::ServerSettings other = NntpSettings();
    other.scoreFormat = "anders";
    QCOMPARE(app::SettingsDialog(other, "/tmp/x.INI", {}, {}).Values().scoreFormat, "anders");
}

// The callback is asked for the bare host, without :563, when the dialog is built and again when
// the host edit is finished. setText does not emit editingFinished, so the test does. With the
// spool chosen the login line is empty.
void TestSettingsDialog::loginLineForTheHost() {
    std::vector<std::string> asked;
    app::SettingsDialog d(NntpSettings(), "/tmp/x.INI", {}, [&](const std::string& host) {
        asked.push_back(host);
        return ".netrc: kein Eintrag f\xFCr " + host;
    });
    QCOMPARE(codepage::FromQString(d.lLogin->text()),
             ".netrc: kein Eintrag f\xFCr news.example.org");
    d.eHost->setText(QStringLiteral("other.example"));
    emit d.eHost->editingFinished();
    QCOMPARE(asked.back(), "other.example");
    d.rSpool->setChecked(true);
    QCOMPARE(d.lLogin->text(), QString());
}

void TestSettingsDialog::testConnectionStaysOpen() {
    TestEnv env;
    env.data->AddGroup("de.a");
    env.data->AddGroup("de.b");
    appcore::ServerSettings seen;
    // Keeps a copy of the settings it is given, to show that the connection is tried with the
    // values typed, not with those the dialog was opened with.
    app::SettingsDialog d(NntpSettings(), env.iniPath,
                          [&](const appcore::ServerSettings& s) {
                              seen = s;
                              return server::NewsServer::Create("test.fake");
                          },
                          {});
    d.show();
    d.eGruppen->setText(QStringLiteral("de.*"));
    QTest::mouseClick(d.bTesten, Qt::LeftButton);
    QCOMPARE(seen.groups, "de.*");
    QCOMPARE(codepage::FromQString(d.lMeldung->text()), "Verbindung gelungen: 2 Gruppen");
    QVERIFY(d.isVisible());
    QVERIFY(!env.IniValue("Brimlet", "Gruppen"));
}

// The connection is tried before anything is written, so an exception from it leaves INI file and
// fields untouched. Its text is shown in the dialog, and TakeServer() has nothing to hand over.
void TestSettingsDialog::failedConnectionKeepsValuesAndWritesNothing() {
    TestEnv env;
    const std::string before = env.IniBytes();
    app::SettingsDialog d(
        NntpSettings(), env.iniPath,
        [](const appcore::ServerSettings&) -> std::unique_ptr<server::NewsServer> {
            throw server::AutomationError(
                "Keine Verbindung zum NNTP-Server news.example.org:563: Zeit abgelaufen");
        },
        {});
    d.show();
    d.eTimeout->setValue(12);
    QTest::mouseClick(d.bOk, Qt::LeftButton);
    QVERIFY(d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(codepage::FromQString(d.lMeldung->text()),
             "Keine Verbindung zum NNTP-Server news.example.org:563: Zeit abgelaufen");
    QCOMPARE(d.eTimeout->value(), 12);
    QCOMPARE(d.eHost->text(), QStringLiteral("news.example.org"));
    QCOMPARE(env.IniBytes(), before);
    QVERIFY(!d.TakeServer());
}

// Making the server succeeds, but no group was added to the fake. OK treats that like a failed
// connection: a message with the group pattern, the dialog still open, no key written.
void TestSettingsDialog::serverWithoutGroupsIsSaid() {
    TestEnv env;
    app::SettingsDialog d(
        NntpSettings(), env.iniPath,
        [](const appcore::ServerSettings&) { return server::NewsServer::Create("test.fake"); }, {});
    d.show();
    QTest::mouseClick(d.bOk, Qt::LeftButton);
    QVERIFY(d.isVisible());
    QCOMPARE(codepage::FromQString(d.lMeldung->text()),
             "Der Server nennt keine Gruppen zum Muster \"de.*,!de.alt.*\"");
    QVERIFY(!env.IniValue("Brimlet", "NNTP"));
}

// Follows the settings from the dialog into the main window: OK writes the keys, and the window
// takes the new server, lists its groups and drops the results of the run before.
void TestSettingsDialog::okWritesKeysAndFillsGroups() {
    TestEnv env;
    env.data->AddGroup("de.alt").articles[1] = SimpleArticle("Alt");
    // The new server: another fake with other groups.
    auto other = std::make_shared<FakeServerData>();
    other->AddGroup("de.neu.eins").articles[1] = SimpleArticle("Eins");
    other->AddGroup("de.neu.zwei");
    RegisterFakeServer("test.other", other);
    env.AddIniLines({"[Brimlet]", "Pipeline=16"});
    appcore::StartOptions options;
    options.IniFileName = env.iniPath;
    // Whatever settings are passed, the class test.other is made, so the spool path typed below
    // need not exist.
    options.MakeServer = [](const appcore::ServerSettings&) {
        return server::NewsServer::Create("test.other");
    };
    auto w = std::make_unique<THaupt>(options);
    w->bStartClick();
    // A row has to be there first, or the empty list checked later would prove nothing.
    QCOMPARE(Results(*w).rowCount(), 1);
    const std::string folder = QFileInfo(QString::fromStdString(env.iniPath)).path().toStdString();

    OnDialog([&](app::SettingsDialog& d) {
        d.rSpool->setChecked(true);
        // This path lies below the INI file's folder, so the file gets spool alone; the status
        // strip still shows it in full.
        d.eSpool->setText(QString::fromStdString(folder + "/spool"));
        d.eScorefile->setText(QStringLiteral("/etc/brimlet/brimlet.score"));
        d.cScoreformat->setCurrentText(QStringLiteral("brimlet"));
        d.eHost->clear();
        QTest::mouseClick(d.bOk, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    QTest::mouseClick(w->bEinstellungen, Qt::LeftButton);

    // The keys the command line reads, paths below the INI file's folder relative to it.
    const std::pair<const char*, const char*> keys[] = {{"Spool", "spool"},
                                                        {"Scorefile", "/etc/brimlet/brimlet.score"},
                                                        {"Scoreformat", "brimlet"},
                                                        {"NNTP", ""},
                                                        {"Gruppen", ""},
                                                        {"Timeout", "30"},
                                                        {"ErlaubeKlartext", "0"},
                                                        {"Pipeline", "16"}};
    // Pipeline was put into the file before and must still be 16: OK replaces its own keys, not
    // the whole section.
    for (const auto& [key, value] : keys)
        QCOMPARE(env.IniValue("Brimlet", key).value_or("<fehlt>"), std::string(value));
    // The class name follows the choice of the spool button, not test.other, which the callback
    // made.
    QCOMPARE(env.IniValue("Einstellungen", "Brimletname").value_or(""), "brimlet.app");
    QVERIFY(env.IniBytes().find("\r\n") != std::string::npos);

    // The new server's groups, the old list gone, the strip told.
    QCOMPARE(w->Gruppen->count(), 2);
    QCOMPARE(w->Gruppen->item(0)->text(), QStringLiteral("de.neu.eins"));
    QCOMPARE(Text(w->lInfo), "1 Nachricht");
    QCOMPARE(Results(*w).rowCount(), 0);
    QCOMPARE(Text(w->StatusFields->ServerField), "Spool: " + folder + "/spool");
    QCOMPARE(Text(w->StatusFields->ScoreFileField), "Scorefile: /etc/brimlet/brimlet.score");
    QCOMPARE(Text(w->StatusFields->MessageField), "Einstellungen gespeichert");
    w->bStartClick();
    QCOMPARE(Subjects(*w), "Eins");
    QVERIFY(env.boxes.empty());
    server::UnregisterClass("test.other");
}

// The check has to happen while articles are being read, so it sits in the hook; checked proves
// that the hook was called at all.
void TestSettingsDialog::buttonDisabledDuringRun() {
    TestEnv env;
    FakeGroup& g = env.data->AddGroup("de.test");
    for (int i = 1; i <= 3; ++i) g.articles[i] = SimpleArticle("A");
    auto w = env.Open();
    // Byte 85 is the ellipsis in Windows-1252, and & marks the letter for the keyboard shortcut.
    QCOMPARE(w->bEinstellungen->text(), codepage::ToQString("E&instellungen\x85"));
    bool checked = false;
    env.data->onArticleText = [&](std::int32_t) {
        checked = true;
        QVERIFY(!w->bEinstellungen->isEnabled());
    };
    w->bStartClick();
    QVERIFY(checked);
    QVERIFY(w->bEinstellungen->isEnabled());
    env.data->onArticleText = nullptr;
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
