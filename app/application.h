#pragma once
// The application object: an exception that leaves an event handler is shown in the
// application's standard error box and ends that handler, never the program.

#include <QApplication>
#include <QFont>
#include <exception>
#include <string>

namespace app {

class Application : public QApplication {
  public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error box: the message with a full stop added when it lacks one, the
    // application title as caption, the error icon.
    static void ReportException(const std::exception& error);
    // The same for whatever is in flight inside a catch block.
    static void ReportCurrentException();

    // Installs Qt's German translations (qtbase_de.qm from Qt's translations folder), so that
    // the standard dialogs and buttons read German like the rest of the program. False when
    // they are not installed; the dialogs then stay English.
    static bool LoadQtTranslations();

    // The application title: taskbar text and caption of the standard error box.
    static const std::string& Title();
    static void SetTitle(std::string title);
};

// A font of the family the windows name, or where the system lacks that family its font of
// the same kind (QFont::SansSerif, QFont::TypeWriter); characters that font lacks come from
// Qt's fallback fonts.
QFont FontOfKind(const QString& family, int pointSize, QFont::StyleHint kind);

// Runs an event handler's body; an exception ends it in the standard error box.
template <typename Body>
void Guarded(Body&& body) {
    try {
        body();
    } catch (...) {
        Application::ReportCurrentException();
    }
}

}  // namespace app
