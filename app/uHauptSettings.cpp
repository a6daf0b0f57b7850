// The settings operations of the main window, which the other windows use too.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "app/messagebox.h"
#include "app/placement.h"
#include "app/uHaupt.h"

namespace {

// Window state as stored: 0 normal, 1 minimised, 2 maximised.
int StoredState(const QWidget* form) {
    if (form->isMinimized()) return 1;
    if (form->isMaximized()) return 2;
    return 0;
}

Qt::WindowStates WithStoredState(Qt::WindowStates states, int stored) {
    states &= ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (stored == 1) states |= Qt::WindowMinimized;
    if (stored == 2) states |= Qt::WindowMaximized;
    return states;
}

// The available areas of every screen.
QList<QRect> AvailableAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    return areas;
}

// What the window manager's frame adds around the window; before a window has been shown,
// what it adds around the main window, when that is on screen.
QMargins FrameMargins(const QWidget* form) {
    for (const QWidget* shown : {form, static_cast<const QWidget*>(Haupt)}) {
        if (!shown || !shown->isVisible()) continue;
        const QRect outer = shown->frameGeometry();
        const QRect inner = shown->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    return {};
}

// The bounds of the normal (not maximised, not minimised) window.
QRect NormalBounds(const QWidget* form) {
    QRect bounds = form->normalGeometry();
    return bounds.isValid() ? bounds : form->geometry();
}

}  // namespace

SettingValue THaupt::ReadIniValue(std::string_view section, std::string_view key,
                                  const SettingValue& def) {
    appcore::SettingsStore store(IniFileName, [this](const std::string& text) { ShowError(text); });
    return store.ReadIniValue(section, key, def);
}

void THaupt::WriteIniValue(std::string_view section, std::string_view key,
                           const SettingValue& value) {
    appcore::SettingsStore store(IniFileName, [this](const std::string& text) { ShowError(text); });
    store.CollectWrites(m_closingWrites);
    store.WriteIniValue(section, key, value);
}

void THaupt::ReportIniFileProblem() {
    // Every value then reads as its default; the user is told once, here, why.
    if (std::optional<std::string> problem = appcore::ProfileFile(IniFileName).Problem()) {
        ShowError(*problem);
        m_iniProblemShown = true;
    }
}

void THaupt::ShowError(const std::string& text) {
    app::MessageBox::Critical(nullptr, "Fehler", text);
}

void THaupt::RestoreFormPlacement(QWidget* form, std::string_view section) {
    QRect bounds = NormalBounds(form);
    bounds.moveLeft(ReadIniValue(section, "Links", SettingValue::Integer(bounds.left())).asInt());
    bounds.moveTop(ReadIniValue(section, "Oben", SettingValue::Integer(bounds.top())).asInt());
    bounds.setWidth(ReadIniValue(section, "Breite", SettingValue::Integer(bounds.width())).asInt());
    bounds.setHeight(
        ReadIniValue(section, "H\xF6he", SettingValue::Integer(bounds.height())).asInt());
    int state = ReadIniValue(section, "Status", SettingValue::Integer(StoredState(form))).asInt();
    // Stored values may come from another screen setup or scale: the window must be reachable.
    bounds = app::FitOnScreen(bounds, form->minimumSize(), AvailableAreas(), FrameMargins(form));
    // Bounds first, so that a maximised window keeps them for when it is restored. A window
    // closed while minimised opens normal: a start that shows nothing looks like a failure.
    form->setWindowState(WithStoredState(form->windowState(), 0));
    form->setGeometry(bounds);
    if (state == 2) form->setWindowState(WithStoredState(form->windowState(), state));
    QCoreApplication::processEvents();
}

void THaupt::SaveFormPlacement(QWidget* form, std::string_view section) {
    int state = StoredState(form);
    QRect bounds = NormalBounds(form);
    WriteIniValue(section, "Status", SettingValue::Integer(state));
    if (state != 0) {
        form->setWindowState(WithStoredState(form->windowState(), 0));
        QCoreApplication::processEvents();
    }
    WriteIniValue(section, "Links", SettingValue::Integer(bounds.left()));
    WriteIniValue(section, "Oben", SettingValue::Integer(bounds.top()));
    WriteIniValue(section, "Breite", SettingValue::Integer(bounds.width()));
    WriteIniValue(section, "H\xF6he", SettingValue::Integer(bounds.height()));
}
