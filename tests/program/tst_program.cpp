// The program as a whole: its command line, and exceptions that leave an event handler.

#include <QProcess>
#include <QTest>
#include <algorithm>

#include "app/application.h"
#include "app/messagebox.h"
#include "program/program.h"
#include "tests/app/testsupport.h"

namespace {

// An exitCode of -1 with empty texts marks a program that did not start or did not finish in time.
struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the built program as a process of its own. After 30 seconds it is killed, and the second
// wait lets it end before the QProcess is destroyed. The -1 matches no exit code expected here, so
// a hanging program fails the test and does not block it.
Result RunProgram(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(APP_EXECUTABLE), args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, {}};
    }
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// Throws from its event handler.
class Thrower : public QObject {
  public:
    std::string message;
    // Only a User event throws; other events take the normal path through QObject.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error(message);
        return QObject::event(event);
    }
};

}  // namespace

// The tests of the command line start the executable and judge its exit code and output. The other
// two run program code inside this process, where message boxes are recorded as caption and text.
class TestProgram : public QObject {
    Q_OBJECT

  private slots:
    void answersHelpAndVersion();
    void badOptionsGiveUsageAndExitCode2_data();
    void badOptionsGiveUsageAndExitCode2();
    void exceptionLeavingHandlerIsShown();
    void noGroupsEndsProgramUntouched();
};

void TestProgram::answersHelpAndVersion() {
    Result help = RunProgram({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.starts_with("Aufruf: brimlet-scoretest [OPTIONEN]\n"), help.out.c_str());
    for (const char* option : {"--ini DATEI", "--spool ORDNER", "--scorefile DATEI", "--version"})
        QVERIFY2(help.out.find(option) != std::string::npos, option);
    QCOMPARE(help.err, "");
    Result version = RunProgram({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, "brimlet-scoretest 1.1.8\n");
}

// Qt Test calls this first and then runs the test of the same name once for each row. The column
// names have to match the names given to QFETCH.
void TestProgram::badOptionsGiveUsageAndExitCode2_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::addRow("unknown") << QStringList{QStringLiteral("--gibtsnicht")}
                             << QByteArray("Unbekannte Option '--gibtsnicht'");
    QTest::addRow("missing value")
        << QStringList{QStringLiteral("--spool")} << QByteArray("Option '--spool' erwartet ORDNER");
    QTest::addRow("stray argument")
        << QStringList{QStringLiteral("de.test")} << QByteArray("Unerwartetes Argument 'de.test'");
}

void TestProgram::badOptionsGiveUsageAndExitCode2() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    Result result = RunProgram(args);
    QCOMPARE(result.exitCode, 2);
    // Both the message and the usage text belong on the error stream, so standard output stays
    // empty.
    QCOMPARE(result.out, "");
    QVERIFY2(result.err.starts_with("brimlet-scoretest: " + message.toStdString() + "\n"),
             result.err.c_str());
    QVERIFY(result.err.find("Aufruf: brimlet-scoretest") != std::string::npos);
}

void TestProgram::exceptionLeavingHandlerIsShown() {
    std::vector<Box> boxes;
    app::MessageBox::SetTestHook([&](const std::string& caption, const std::string& text) {
        boxes.push_back({caption, text});
    });
    Thrower thrower;
    for (const char* message : {"Datei kaputt", "Schon mit Punkt.", ""}) {
        thrower.message = message;
        QEvent event(QEvent::User);
        // A result of false shows that the exception was caught on the way and the event counts as
        // not handled; otherwise it would leave this test function.
        QVERIFY(!QCoreApplication::sendEvent(&thrower, &event));
    }
    // A posted event that throws is reported as well; the loop goes on.
    thrower.message = "Nachher";
    // The event queue takes ownership of a posted event, so this one is made with new, while the
    // sent one above can live on the stack.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // The hook refers to the local boxes, so it is removed before the comparisons, which leave the
    // function at the first failure.
    app::MessageBox::SetTestHook({});
    QCOMPARE(boxes.size(), std::size_t{4});
    for (const Box& box : boxes) QCOMPARE(box.caption, "Testen des Brimlet-Scorefiles");
    // A full stop is added where it is missing, not doubled where present, and an empty message
    // stays empty.
    QCOMPARE(boxes[0].text, "Datei kaputt.");
    QCOMPARE(boxes[1].text, "Schon mit Punkt.");
    QCOMPARE(boxes[2].text, "");
    QCOMPARE(boxes[3].text, "Nachher.");
}

void TestProgram::noGroupsEndsProgramUntouched() {
    TestEnv env;
    // Settings that the program might rewrite on a normal exit; comparing the bytes below shows
    // that the file was left alone.
    env.AddIniLines({"Zeitraum=12", "[Hauptfenster]", "Links=5"});
    const std::string before = env.IniBytes();
    bool otherFormsMade = false;
    appcore::StartOptions options;
    options.IniFileName = env.iniPath;
    // The callback would make the remaining windows. It must not be called when the start ends for
    // lack of groups.
    int exitCode = program::RunForms(options, [&] {
        otherFormsMade = true;
        return std::vector<std::unique_ptr<QWidget>>{};
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(!otherFormsMade);
    QCOMPARE(env.boxes.size(), std::size_t{1});
    QCOMPARE(env.boxes[0].caption, "Fehler");
    QCOMPARE(env.boxes[0].text, "Keine Gruppen im Brimlet gefunden");
    QCOMPARE(env.IniBytes(), before);
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().begin(),
                         QApplication::topLevelWidgets().end(),
                         [](QWidget* w) { return w->isVisible(); }));
}

// Written out because QTEST_MAIN would create a plain QApplication, while the exception test needs
// app::Application.
int main(int argc, char** argv) {
    app::Application app(argc, argv);
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
