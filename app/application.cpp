/*
 * Sets up the Qt application and sends exceptions to one error box. Qt delivers events through
 * notify(), so a handler's exception is caught there and passed by ReportCurrentException() to
 * ReportException(), which shows it under the shared title.
 */
#include "app/application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <stdexcept>

#include "app/messagebox.h"

namespace app {
namespace {

// Created on first use, so the title can be set before the Application object exists.
std::string& TitleStorage() {
    static std::string title = "Testen des Brimlet-Scorefiles";
    return title;
}

std::string WithFullStop(std::string message) {
    if (!message.empty() && message.back() != '.') message += '.';
    return message;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    QIcon icon;
    for (int size : {48, 256})
        icon.addFile(QStringLiteral(":/icons/de.brimlet.scoretest-%1.png").arg(size));
    setWindowIcon(icon);
    // Matches the installed .desktop file, so that desktops group the window under it.
    setDesktopFileName(QStringLiteral("de.brimlet.scoretest"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        // The handler did not finish, so the event is reported as not handled.
        return false;
    }
}

void Application::ReportException(const std::exception& error) {
    MessageBox::Critical(QApplication::activeWindow(), Title(), WithFullStop(error.what()));
}

void Application::ReportCurrentException() {
    try {
        // Throws the exception being handled once more to learn its type. Outside a catch block
        // there is none, and this would end the program.
        throw;
    } catch (const std::exception& e) {
        ReportException(e);
    } catch (...) {
        ReportException(std::runtime_error("Unbekannter Fehler"));
    }
}

bool Application::LoadQtTranslations() {
    // qApp owns the translator, since installTranslator() does not take it over; the application
    // object must therefore exist before this call.
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_de"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

const std::string& Application::Title() {
    return TitleStorage();
}

void Application::SetTitle(std::string title) {
    // References returned earlier by Title() see the new text, as they refer to this same string.
    TitleStorage() = std::move(title);
}

QFont FontOfKind(const QString& family, int pointSize, QFont::StyleHint kind) {
    QFont font(family, pointSize);
    font.setStyleHint(kind);
    return font;
}

}  // namespace app
