// The settings dialog as the program sets it up: TLS, Kompression and Codepage shown as the
// start reads them and written so that the start reads them back; a server that is only tried
// leaves the running configuration as it was.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/core/startup.h"
#include "app/settingsdialog.h"
#include "decode/codepage.h"
#include "program/cmdline.h"
#include "program/serversetup.h"
#include "tests/app/testsupport.h"

namespace {

const std::string kFixtures = APP_TEST_DIR;

// A window started as the program starts it, with the settings dialog's hooks.
std::unique_ptr<THaupt> OpenAsTheProgram(TestEnv& env) {
    const program::CommandLine none;
    appcore::StartOptions options;
    options.IniFileName = env.iniPath;
    program::NewsServerPaths paths = program::NewsServerPathsFor(none, env.iniPath);
    paths.ListWithoutScores = true;
    const brimlet::NntpConfig nntp = program::NntpConfigFor(none, env.iniPath, paths);
    program::Register(program::Registered{paths, nntp});
    program::SetUpSettingsDialog(options, none, paths, nntp);
    return env.Open(options);
}

// Opens the dialog of window and runs body on it; the dialog is closed afterwards.
void OnDialog(THaupt& window, std::function<void(app::SettingsDialog&)> body) {
    QTimer::singleShot(0, [body = std::move(body)] {
        auto* dialog = dynamic_cast<app::SettingsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        body(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    QTest::mouseClick(window.bEinstellungen, Qt::LeftButton);
}

std::string Shown(const QComboBox* box) {
    return codepage::FromQString(box->currentText());
}

// The code page that a start without the key would not choose.
std::string NotTheLocalesCodePage() {
    return std::string(codepage::CodePageName(appcore::LocaleCodePage() == codepage::CodePage::Utf8
                                                  ? codepage::CodePage::Windows1252
                                                  : codepage::CodePage::Utf8));
}

}  // namespace

class TestHauptSettings : public QObject {
    Q_OBJECT

  private slots:
    void badValuesShowWhatTheStartReads();
    void savedValuesAreReadBackByTheStart();
    void aFailedTryLeavesTheRunningConfiguration();
};

void TestHauptSettings::badValuesShowWhatTheStartReads() {
    TestEnv env("test.unused");
    env.WriteIni({"[Brimlet]", "Spool=" + kFixtures + "/spool",
                  "Scorefile=" + kFixtures + "/fixture.score", "TLS=quatsch",
                  "Kompression=vielleicht", "[Einstellungen]", "Codepage=KOI8-R"});
    auto w = OpenAsTheProgram(env);
    bool shown = false;
    OnDialog(*w, [&](app::SettingsDialog& d) {
        shown = true;
        // TLS as the start uses a value it cannot read: required.
        QCOMPARE(Shown(d.cTls), "starttls");
        QCOMPARE(Shown(d.cKompression), "auto");
        QCOMPARE(Shown(d.cCodepage), codepage::CodePageName(appcore::LocaleCodePage()));
        // Only the readers' words are offered, and every score-file format they read.
        QCOMPARE(d.cTls->count(), 4);
        QCOMPARE(d.cKompression->count(), 3);
        QCOMPARE(d.cScoreformat->count(),
                 int(program::SettingChoicesOfReaders().scoreFormats.size()));
        QVERIFY(d.cScoreformat->findText(QStringLiteral("pan")) >= 0);
    });
    QVERIFY(shown);
}

void TestHauptSettings::savedValuesAreReadBackByTheStart() {
    TestEnv env("test.unused");
    env.WriteIni({"[Brimlet]", "Spool=" + kFixtures + "/spool",
                  "Scorefile=" + kFixtures + "/fixture.score", "NNTPS=1"});
    auto w = OpenAsTheProgram(env);
    const std::string other = NotTheLocalesCodePage();
    OnDialog(*w, [&](app::SettingsDialog& d) {
        QCOMPARE(Shown(d.cTls), "tls");  // the older key, as the start reads it
        d.cTls->setCurrentText(QStringLiteral("aus"));
        d.cKompression->setCurrentText(QStringLiteral("0"));
        d.cCodepage->setCurrentText(codepage::ToQString(other));
        QTest::mouseClick(d.bOk, Qt::LeftButton);
        QVERIFY2(!d.isVisible(), qPrintable(d.lMeldung->text()));
    });
    QCOMPARE(env.IniValue("Brimlet", "TLS").value_or(""), "aus");
    QCOMPARE(env.IniValue("Brimlet", "Kompression").value_or(""), "0");
    QCOMPARE(env.IniValue("Einstellungen", "Codepage").value_or(""), other);

    // The start reads them back as they were chosen.
    const program::CommandLine none;
    std::vector<std::string> warnings;
    const brimlet::NntpConfig nntp = program::NntpConfigFor(
        none, env.iniPath, program::NewsServerPathsFor(none, env.iniPath), &warnings);
    QVERIFY2(warnings.empty(), warnings.empty() ? "" : warnings[0].c_str());
    QCOMPARE(int(nntp.tls), int(brimlet::TlsMode::Off));
    QCOMPARE(int(nntp.compression), int(brimlet::Compression::Off));
    const appcore::CodePageChoice page = appcore::ChooseCodePage(std::nullopt, env.iniPath);
    QCOMPARE(codepage::CodePageName(page.page), other);
    QCOMPARE(page.warning, "");

    // A new window shows them again.
    w.reset();
    auto again = OpenAsTheProgram(env);
    OnDialog(*again, [&](app::SettingsDialog& d) {
        QCOMPARE(Shown(d.cTls), "aus");
        QCOMPARE(Shown(d.cKompression), "0");
        QCOMPARE(Shown(d.cCodepage), other);
    });
}

void TestHauptSettings::aFailedTryLeavesTheRunningConfiguration() {
    TestEnv env("test.unused");
    env.WriteIni({"[Brimlet]", "Spool=" + kFixtures + "/spool",
                  "Scorefile=" + kFixtures + "/fixture.score"});
    auto w = OpenAsTheProgram(env);
    const int groups = w->Gruppen->count();
    QVERIFY(groups > 1);
    const std::string before = env.IniBytes();
    OnDialog(*w, [&](app::SettingsDialog& d) {
        d.rNntp->setChecked(true);
        d.eHost->setText(QStringLiteral("127.0.0.1"));
        d.ePort->setValue(1);  // nothing listens there
        d.eTimeout->setValue(2);
        QTest::mouseClick(d.bTesten, Qt::LeftButton);
        QVERIFY(d.isVisible());
        QVERIFY(d.lMeldung->property("error").toBool());
        QTest::mouseClick(d.bOk, Qt::LeftButton);
        QVERIFY(d.isVisible());
    });
    QCOMPARE(env.IniBytes(), before);
    // Both classes as the start registered them.
    QCOMPARE(server::NewsServer::Create("brimlet.app")->NewsGrpCount(), groups);
    try {
        server::NewsServer::Create("brimlet.nntp")->NewsGrpCount();
        QFAIL("no NNTP server is configured");
    } catch (const std::exception& e) {
        QVERIFY2(std::string(e.what()).find("Kein NNTP-Server eingestellt") != std::string::npos,
                 e.what());
    }
    QCOMPARE(w->Gruppen->count(), groups);
    QVERIFY(env.boxes.empty());
}

QTEST_MAIN(TestHauptSettings)
#include "tst_hauptsettings.moc"
